#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz, makes each target's
# seed corpus from the real-world captures, and runs each target for SECONDS
# (default 60). Exits non-zero on any finding; the crashing input is kept in
# build/fuzz/findings/.
#   scripts/fuzz.sh [SECONDS]
# KESTRUNE_CORPUS_DIR names the capture corpus (default ../shared/captures).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build=build/fuzz
corpus="${KESTRUNE_CORPUS_DIR:-$PWD/../shared/captures}"
captures="$corpus/real"

# The fuzz preset (CMakePresets.json) builds in build/fuzz with clang.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$build/findings"
status=0
for list in "$build"/fuzzers.d/*.txt; do
  read -r fuzzer seeds <"$list"
  name="$(basename "$fuzzer")"
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  if [[ -n "${seeds:-}" ]]; then
    shopt -s nullglob
    files=("$captures"/*)
    shopt -u nullglob
    if ((${#files[@]})); then "$seeds" "$corpus" "${files[@]}"; fi
  fi
  echo "== $name for ${seconds}s"
  if ! "$fuzzer" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/findings/$name-"; then
    echo "!! $name found a fault; input kept in $build/findings/" >&2
    status=1
  fi
done
exit "$status"
