#!/usr/bin/env bash
# Opens a capture file in the window (file_open_bench: from asking for the
# file to its "Opened FILE: N frames" line, every frame taken in) and has
# tshark read the same file (tshark -r FILE, its one-line summaries to
# /dev/null), alternately, RUNS times each, with libpcap's read of the file
# alone (pcap_read_alone: pcap_next_ex over every frame) beside them as the
# floor, and prints every figure, the best and the median of each and the
# ratios.
#   bench/file_open/compare_tshark.sh [BUILD_DIR] [CAPTURE_FILE] [RUNS]
# KESTRUNE_CORPUS_DIR names the capture corpus (default ../shared/captures).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build/test}"
corpus="${KESTRUNE_CORPUS_DIR:-$here/../../../shared/captures}"
capture="${2:-$corpus/bench-mix.pcap}"
runs="${3:-3}"
bench="$build/bench/file_open/file_open_bench"
floor="$build/bench/file_open/pcap_read_alone"
[[ -x "$bench" ]] || { echo "no $bench: build the file_open_bench target first" >&2; exit 1; }
command -v tshark >/dev/null || { echo "tshark is not installed" >&2; exit 1; }
[[ -r "$capture" ]] || { echo "cannot read $capture" >&2; exit 1; }

best_ours="" best_theirs="" best_floor=""
all_ours=() all_theirs=() all_floor=()
for ((i = 1; i <= runs; i++)); do
  floor_s="$("$floor" "$capture" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')"
  printf 'libpcap read alone: %.3f s\n' "$floor_s"
  all_floor+=("$floor_s")
  [[ -z "$best_floor" || $(echo "$floor_s < $best_floor" | bc -l) -eq 1 ]] && best_floor=$floor_s

  output="$(QT_QPA_PLATFORM=offscreen "$bench" "$capture" 2>/dev/null)"
  ours="$(sed -n 's/^open_s=//p' <<<"$output")"
  sed -n 's/^run 1: /kestrune: /p' <<<"$output"

  start=$(date +%s.%N)
  tshark -r "$capture" >/dev/null 2>&1
  end=$(date +%s.%N)
  theirs=$(echo "$end - $start" | bc -l)
  printf 'tshark -r: %.3f s\n' "$theirs"

  all_ours+=("$ours") all_theirs+=("$theirs")
  [[ -z "$best_ours" || $(echo "$ours < $best_ours" | bc -l) -eq 1 ]] && best_ours=$ours
  [[ -z "$best_theirs" || $(echo "$theirs < $best_theirs" | bc -l) -eq 1 ]] && best_theirs=$theirs
done
printf 'best of %d: kestrune %.3f s, tshark -r %.3f s, ratio (kestrune / tshark) %.2f\n' \
  "$runs" "$best_ours" "$best_theirs" "$(echo "$best_ours / $best_theirs" | bc -l)"
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
printf 'median of %d: kestrune %.3f s, tshark -r %.3f s, libpcap alone %.3f s\n' "$runs" \
  "$(median "${all_ours[@]}")" "$(median "${all_theirs[@]}")" "$(median "${all_floor[@]}")"
printf 'best kestrune / best libpcap alone: %.1f\n' "$(echo "$best_ours / $best_floor" | bc -l)"
