#!/usr/bin/env bash
# Decode throughput against tcpdump on the same capture, in one invocation:
# our decode benchmark (best of 3 passes) and `tcpdump -nn -vvv -XX -r FILE`
# into /dev/null (best of 3 runs), both as frames per second, and the ratio.
#   bench/decode/compare_tcpdump.sh [FILE]        (default: bench-mix.pcap)
# KESTRUNE_CORPUS_DIR names the capture corpus (default ../shared/captures).
# KESTRUNE_BENCH_BUILD names the build directory (default build/bench,
# configured and built here when the benchmark is missing).
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
corpus="${KESTRUNE_CORPUS_DIR:-$repo/../shared/captures}"
file="${1:-$corpus/bench-mix.pcap}"
build="${KESTRUNE_BENCH_BUILD:-$repo/build/bench}"
bench="$build/bench/decode/decode_bench"

if [[ ! -x "$bench" ]]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target decode_bench >/dev/null
fi
command -v tcpdump >/dev/null || { echo "tcpdump not installed" >&2; exit 1; }

ours_output="$("$bench" "$file" --runs 3)"
ours_rate="$(tail -n 1 <<<"$ours_output" | awk '{print $1}')"
frames="$(grep '^best:' <<<"$ours_output" | awk '{print $2}')"

best=""
for _ in 1 2 3; do
  start=$(date +%s.%N)
  tcpdump -nn -vvv -XX -r "$file" >/dev/null 2>&1
  end=$(date +%s.%N)
  elapsed=$(awk -v s="$start" -v e="$end" 'BEGIN {print e - s}')
  if [[ -z "$best" ]] || awk -v a="$elapsed" -v b="$best" 'BEGIN {exit !(a < b)}'; then best="$elapsed"; fi
done
tcpdump_rate=$(awk -v f="$frames" -v s="$best" 'BEGIN {printf "%.0f", f / s}')
ratio=$(awk -v a="$ours_rate" -v b="$tcpdump_rate" 'BEGIN {printf "%.1f", a / b}')

echo "file:     $file ($frames frames)"
echo "kestrune: $ours_rate frames/s (dissect, classify, time text, layer dump, hex and ASCII texts)"
echo "tcpdump:  $tcpdump_rate frames/s (-nn -vvv -XX, best of 3: ${best}s)"
echo "ratio:    ${ratio}x"
