#!/bin/sh
# What tshark follows of the TCP stream in tests/golden/captures/dns_tcp_8053.pcap
# (its hex dump and raw bytes) and of the TFTP transfer in tftp.pcap (UDP
# stream 1, raw), which window_follow_stream_test.cpp compares the Follow
# Stream window with, each without tshark's heading and rule lines.
#
#   tests/window/follow/make_expected.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
captures="$here/../../golden/captures"
follow() {  # CAPTURE PROTOCOL,FORMAT,STREAM OUTPUT
    tshark -q -r "$captures/$1" -z "follow,$2" 2>/dev/null |
        sed -e '/^=*$/d' -e '/^Follow: /d' -e '/^Filter: /d' -e '/^Node [01]: /d' >"$here/$3"
}
follow dns_tcp_8053.pcap tcp,hex,0 dns_tcp_8053.hex
follow dns_tcp_8053.pcap tcp,raw,0 dns_tcp_8053.raw
follow tftp.pcap udp,raw,1 tftp.raw
