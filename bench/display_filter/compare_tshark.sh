#!/usr/bin/env bash
# Display filter throughput against tshark on the same capture, in one
# invocation: display_filter_bench (best of 3 passes; the frames held in
# memory as the window holds them, and the file read from its start) and
# `tshark -n -r FILE -Y FILTER -T fields -e frame.number` into /dev/null
# (best of 3 runs), each as frames per second, and the ratios.
#   bench/display_filter/compare_tshark.sh [FILE] [FILTER...]   (default: bench-mix.pcap, the four filters)
# KESTRUNE_CORPUS_DIR names the capture corpus (default ../shared/captures).
# KESTRUNE_BENCH_BUILD names the build directory (default build/bench,
# configured and built here when the benchmark is missing).
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
corpus="${KESTRUNE_CORPUS_DIR:-$repo/../shared/captures}"
file="$corpus/bench-mix.pcap"
if [[ $# -gt 0 && "$1" == */* ]]; then file="$1"; shift; fi
build="${KESTRUNE_BENCH_BUILD:-$repo/build/bench}"
bench="$build/bench/display_filter/display_filter_bench"

if [[ ! -x "$bench" ]]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_TESTS=OFF >/dev/null
  cmake --build "$build" -j8 --target display_filter_bench >/dev/null
fi
command -v tshark >/dev/null || { echo "tshark not installed" >&2; exit 1; }

ours="$("$bench" "$file" --runs 3 "$@")"
frames="$(head -n 1 <<<"$ours" | sed -E 's/.*: ([0-9]+) frames.*/\1/')"
echo "$(head -n 1 <<<"$ours")"
printf '%-34s %8s %14s %14s %14s %8s %8s\n' filter matched "held f/s" "file f/s" "tshark f/s" "held/ts" "file/ts"
while IFS=$'\t' read -r filter matched held from_file; do
  [[ "$filter" == \#* ]] && continue
  best=""
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    theirs=$(tshark -n -r "$file" -Y "$filter" -T fields -e frame.number 2>/dev/null | wc -l)
    end=$(date +%s.%N)
    elapsed=$(awk -v s="$start" -v e="$end" 'BEGIN {print e - s}')
    if [[ -z "$best" ]] || awk -v a="$elapsed" -v b="$best" 'BEGIN {exit !(a < b)}'; then best="$elapsed"; fi
  done
  [[ "$theirs" == "$matched" ]] || echo "!! $filter: tshark matched $theirs, kestrune $matched" >&2
  rate=$(awk -v f="$frames" -v s="$best" 'BEGIN {printf "%.0f", f / s}')
  printf '%-34s %8s %14s %14s %14s %7.1fx %7.1fx\n' "$filter" "$matched" "$held" "$from_file" "$rate" \
    "$(awk -v a="$held" -v b="$rate" 'BEGIN {print a / b}')" "$(awk -v a="$from_file" -v b="$rate" 'BEGIN {print a / b}')"
done <<<"$ours"
