#!/usr/bin/env bash
# Runs the report benchmark and tshark's JSON export with hex (-T json -x) on
# the same capture, one after the other, and prints tshark's time over ours
# (our JSON report built and written).
#   bench/reports/compare_tshark.sh [build-dir] [capture-file]
# KESTRUNE_CORPUS_DIR names the capture corpus (default ../shared/captures).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${1:-$repo/build}"
corpus="${KESTRUNE_CORPUS_DIR:-$repo/../shared/captures}"
capture="${2:-$corpus/bench-mix.pcap}"
bench="$build/bench/reports/report_bench"
[[ -x "$bench" ]] || { echo "no $bench: build the report_bench target first" >&2; exit 1; }
command -v tshark >/dev/null || { echo "tshark is not installed" >&2; exit 1; }

ours_output="$("$bench" "$capture")"
echo "$ours_output"
ours="$(sed -n 's/^json_build_write_s=//p' <<<"$ours_output")"

start=$(date +%s.%N)
tshark -r "$capture" -T json -x >/dev/null
end=$(date +%s.%N)
theirs=$(echo "$end - $start" | bc -l)

printf 'tshark -T json -x: %.3f s\n' "$theirs"
printf 'our JSON report (build + write): %.3f s\n' "$ours"
printf 'ratio (tshark / ours): %.1f\n' "$(echo "$theirs / $ours" | bc -l)"
