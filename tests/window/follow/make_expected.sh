#!/bin/sh
# What tshark follows of the TCP stream in tests/golden/captures/dns_tcp_8053.pcap,
# which window_follow_stream_test.cpp compares the Follow Stream window with:
# the hex dump and the raw bytes, each without tshark's heading and rule lines.
#
#   tests/window/follow/make_expected.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
capture="$here/../../golden/captures/dns_tcp_8053.pcap"
for format in hex raw; do
    tshark -q -r "$capture" -z "follow,tcp,$format,0" 2>/dev/null |
        sed -e '/^=*$/d' -e '/^Follow: /d' -e '/^Filter: /d' -e '/^Node [01]: /d' >"$here/dns_tcp_8053.$format"
done
