#!/usr/bin/env bash
# The hardening of each PROGRAM, as lintian's hardening tags and devscripts'
# hardening-check look at it: a position-independent executable, relocations
# made read-only (RELRO) and bound at start-up (BIND_NOW), the stack
# protector and libc's fortified functions, except for the programs after
# --no-fortify: the sanitizer build's, and kestrune-filter-check, whose every
# call libc could fortify is one the compiler proves in bounds, which leaves
# none to check at run time (lintian's hardening-no-fortify-functions, an
# information, says so of it too).
#   packaging/check-hardening.sh PROGRAM... [--no-fortify PROGRAM...]
# ctest runs it on the build's programs; verify-deb.sh on the installed ones.
set -euo pipefail
fortify=1
failed=0
for program in "$@"; do
  if [[ $program == --no-fortify ]]; then fortify=0; continue; fi
  problems=()
  dynamic=$(readelf -d -W "$program")
  symbols=$(readelf --dyn-syms -W "$program")
  grep -q 'Flags:.*PIE' <<<"$dynamic" || problems+=("not a position-independent executable")
  readelf -l -W "$program" | grep -q GNU_RELRO || problems+=("no RELRO")
  grep -qE '\(FLAGS\).*BIND_NOW|Flags:.* NOW' <<<"$dynamic" || problems+=("no BIND_NOW")
  grep -q ' __stack_chk_fail' <<<"$symbols" || problems+=("no stack protector")
  if (( fortify )); then
    grep -qE ' __[a-z0-9_]+_chk(@|$)' <<<"$symbols" || problems+=("no fortified libc functions")
  fi
  if (( ${#problems[@]} )); then
    echo "FAIL: $program: $(IFS=';'; echo "${problems[*]}" | sed 's/;/; /g')" >&2
    failed=1
  else
    echo "hardened: $program"
  fi
done
exit "$failed"
