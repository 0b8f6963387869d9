#!/usr/bin/env bash
# The .deb's Depends against its programs: every shared library a program in
# it links comes from a package that Depends names, libc6 at least at the
# highest GLIBC symbol version the programs use, and the colour emoji font
# that the window's texts need is recommended.
#   packaging/check-package-depends.sh DEB      (packaging/verify-deb.sh calls this)
set -euo pipefail
deb="${1:?usage: check-package-depends.sh DEB}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "== Depends: $depends"
echo "== Recommends: $recommends"
failed=0
fail() { echo "FAILED: $*" >&2; failed=1; }
# The package names of a relation field, one a line, versions and alternatives' bars dropped.
names() { tr ',|' '\n\n' <<<"$1" | sed -E 's/\(.*\)//; s/^ +//; s/ +$//' | grep -v '^$' || true; }
depend_names=$(names "$depends")

elves=()
while IFS= read -r -d '' f; do
  [[ $(head -c 4 "$f" | od -An -c | tr -d ' ') == '177ELF' ]] && elves+=("$f")
done < <(find "$tmp" -type f -print0)
[[ ${#elves[@]} -gt 0 ]] || fail "no program in $deb"

# The package that holds the file `path` (a library as the loader finds it),
# under either name of a merged /usr.
owner_of() {
  local path=$1 real
  real=$(readlink -f "$path")
  for candidate in "$path" "$real" "${path#/usr}" "${real#/usr}" "/usr$path" "/usr$real"; do
    dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1 && return 0
  done
  return 0
}

glibc_needed=0
for elf in "${elves[@]}"; do
  # Where the loader finds each library the program names (ldd: the
  # program's own, built here), and the package that holds it.
  resolved=$(ldd "$elf")
  for soname in $(objdump -p "$elf" | awk '$1 == "NEEDED" {print $2}'); do
    # "libz.so.1 => /lib/…/libz.so.1 (…)"; the loader itself by its path alone.
    path=$(awk -v s="$soname" '($1 == s && $2 == "=>") {print $3} ($1 ~ "/" s "$") {print $1}' <<<"$resolved")
    owner=""
    [[ -n $path && $path != "not" ]] && owner=$(owner_of "$path")
    if [[ -z $owner ]]; then fail "${elf#"$tmp"} links $soname, which no installed package holds"; continue; fi
    grep -qxF "$owner" <<<"$depend_names" || fail "${elf#"$tmp"} links $soname of $owner, which Depends leaves out"
  done
  version=$(objdump -T "$elf" | grep -oE 'GLIBC_[0-9]+(\.[0-9]+)*' | sed 's/GLIBC_//' | sort -V | tail -n 1)
  if [[ -n $version ]] && dpkg --compare-versions "$version" gt "$glibc_needed"; then glibc_needed=$version; fi
done

libc_bound=$(tr ',' '\n' <<<"$depends" | sed -nE 's/^ *libc6 \(>= ([^)]+)\).*/\1/p' | head -n 1)
if [[ -z $libc_bound ]]; then
  fail "Depends names no lowest libc6, though the programs need GLIBC_$glibc_needed"
elif dpkg --compare-versions "$libc_bound" lt "$glibc_needed"; then
  fail "Depends asks for libc6 (>= $libc_bound), though the programs need GLIBC_$glibc_needed"
fi
names "$recommends, $depends" | grep -qx fonts-noto-color-emoji ||
  fail "neither Depends nor Recommends names fonts-noto-color-emoji: the window's emoji would draw as boxes"

[[ $failed -eq 0 ]] || exit 1
echo "== package dependencies: all checks passed"
