#!/usr/bin/env bash
# A capture stream taken in by the window: CAPTURE_FILE written into a FIFO
# as fast as it goes (cat), the FIFO opened in the window (file_open_bench:
# from asking for it to its "Opened FIFO: N frames" line, every frame taken
# in), and the same written into the same FIFO for `tshark -r -` (its
# one-line summaries to /dev/null), alternately, RUNS times each. Prints
# every figure, the best of each in frames per second, and their ratio.
#   bench/stream_intake/compare_tshark.sh [BUILD_DIR] [CAPTURE_FILE] [RUNS]
# KESTRUNE_CORPUS_DIR names the capture corpus (default ../shared/captures).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build/test}"
corpus="${KESTRUNE_CORPUS_DIR:-$here/../../../shared/captures}"
capture="${2:-$corpus/bench-mix.pcap}"
runs="${3:-3}"
bench="$build/bench/file_open/file_open_bench"
[[ -x "$bench" ]] || { echo "no $bench: build the file_open_bench target first" >&2; exit 1; }
command -v tshark >/dev/null || { echo "tshark is not installed" >&2; exit 1; }
[[ -r "$capture" ]] || { echo "cannot read $capture" >&2; exit 1; }

work="$(mktemp -d)"
writer=""
cleanup() {
  [[ -n "$writer" ]] && kill "$writer" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fifo="$work/stream.pcap"
mkfifo "$fifo"
frames="$(tshark -r "$capture" -T fields -e frame.number 2>/dev/null | wc -l)"

best_ours="" best_theirs=""
for ((i = 1; i <= runs; i++)); do
  cat "$capture" >"$fifo" &
  writer=$!
  output="$(QT_QPA_PLATFORM=offscreen "$bench" "$fifo" 2>/dev/null)"
  wait "$writer" || true
  writer=""
  ours="$(sed -n 's/^open_s=//p' <<<"$output")"
  sed -n 's/^run 1: /kestrune: /p' <<<"$output"

  cat "$capture" >"$fifo" &
  writer=$!
  start=$(date +%s.%N)
  tshark -r - <"$fifo" >/dev/null 2>&1
  end=$(date +%s.%N)
  wait "$writer" || true
  writer=""
  theirs=$(echo "$end - $start" | bc -l)
  printf 'tshark -r -: %.3f s (%.0f frames/s)\n' "$theirs" "$(echo "$frames / $theirs" | bc -l)"

  [[ -z "$best_ours" || $(echo "$ours < $best_ours" | bc -l) -eq 1 ]] && best_ours=$ours
  [[ -z "$best_theirs" || $(echo "$theirs < $best_theirs" | bc -l) -eq 1 ]] && best_theirs=$theirs
done
printf 'best of %d, %d frames through a FIFO: kestrune %.0f frames/s (%.3f s), tshark -r - %.0f frames/s (%.3f s), ratio (kestrune / tshark, frames/s) %.2f\n' \
  "$runs" "$frames" "$(echo "$frames / $best_ours" | bc -l)" "$best_ours" \
  "$(echo "$frames / $best_theirs" | bc -l)" "$best_theirs" "$(echo "$best_theirs / $best_ours" | bc -l)"
