#!/bin/sh
# Follow Stream of a 100 MB TCP stream: Kestrune's window over its store
# (follow_stream_bench) beside `tshark -q -z follow,tcp,raw,0` on the same
# frames written as a pcap file.
#
#   bench/follow_stream/compare_tshark.sh BUILD_DIR [MEGABYTES]
set -eu
build=${1:?"usage: compare_tshark.sh BUILD_DIR [MEGABYTES]"}
megabytes=${2:-100}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/bench/follow_stream/follow_stream_bench" --megabytes "$megabytes" --write "$dir/stream.pcap"
start=$(date +%s.%N)
tshark -q -r "$dir/stream.pcap" -z follow,tcp,raw,0 >/dev/null 2>&1
end=$(date +%s.%N)
echo "tshark -q -z follow,tcp,raw,0: $(echo "($end - $start) * 1000" | bc | cut -d. -f1) ms"
