#!/usr/bin/env bash
# 64-byte frames at line rate: trafgen (netsniff-ng) sends FRAMES minimum-size
# UDP frames at each RATE (frames a second) into a veth pair between two
# network namespaces made for this run, while on the other end either the
# capture worker through the capture helper (replay_bench --helper, as the
# window captures) or `tcpdump -w /dev/null` captures, in turn, ROUNDS times.
# For each it prints the frames that reached the capturing interface and
# what was taken in and lost, so that the rate where each starts losing shows.
#
#   bench/replay/run_trafgen_bench.sh [BUILD_DIR] [FRAMES] [ROUNDS] [RATE...]
#   (defaults: build/test, 2000000, 3, 500000 1000000 1490000)
# KESTRUNE_BENCH_ARGS adds options to replay_bench: "--receive direct" takes
# the events on the worker's own thread, the worker's ceiling without the
# queued signal per packet that replay_bench's receiver otherwise costs.
#
# Needs root and trafgen (scripts/install-deps.sh --bench). Nothing leaves
# the namespaces: the frames go into the veth and nowhere else.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build/test}"
frames="${2:-2000000}"
rounds="${3:-3}"
shift $(( $# < 3 ? $# : 3 ))
rates=("$@")
[[ ${#rates[@]} -gt 0 ]] || rates=(500000 1000000 1490000)
bench="$build/bench/replay/replay_bench"

[[ $EUID -eq 0 ]] || { echo "run as root (network namespaces and capture)" >&2; exit 1; }
[[ -x "$bench" ]] || { echo "no $bench: build the project first" >&2; exit 1; }
command -v trafgen >/dev/null || { echo "trafgen is not installed (scripts/install-deps.sh --bench)" >&2; exit 1; }

cap="kst-trafgen-cap-$$"
peer="kst-trafgen-peer-$$"
out="$(mktemp)"
conf="$(mktemp --suffix=.cfg)"
cleanup() {
  [[ -n "${capture_pid:-}" ]] && kill "$capture_pid" 2>/dev/null || true
  ip netns del "$cap" 2>/dev/null || true
  ip netns del "$peer" 2>/dev/null || true
  rm -f "$out" "$conf"
}
trap cleanup EXIT

ip netns add "$cap"
ip netns add "$peer"
ip link add veth-cap netns "$cap" address 02:00:00:00:0d:01 type veth peer name veth-peer netns "$peer"
for ns in "$cap" "$peer"; do
  ip netns exec "$ns" sysctl -q -w net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
done
ip -n "$cap" addr add 198.51.100.1/24 dev veth-cap
ip -n "$peer" addr add 198.51.100.2/24 dev veth-peer
ip -n "$cap" link set veth-cap up
ip -n "$peer" link set veth-peer up
# The worker captures on the default route's interface, as the window does.
ip -n "$cap" route add default via 198.51.100.2

# One minimum-size Ethernet frame (60 bytes before the FCS): UDP between two
# documentation addresses, to the capturing end's MAC address.
cat >"$conf" <<'EOF'
{
  0x02, 0x00, 0x00, 0x00, 0x0d, 0x01,  0x02, 0x00, 0x00, 0x00, 0x0d, 0x02,  0x08, 0x00,
  0x45, 0x00, 0x00, 0x2e, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11, 0x00, 0x00,
  198, 51, 100, 2,  198, 51, 100, 1,
  0x30, 0x39, 0x00, 0x09, 0x00, 0x1a, 0x00, 0x00,
  fill(0x4b, 18),
}
EOF

seen_frames() { ip netns exec "$cap" cat /sys/class/net/veth-cap/statistics/rx_packets; }

send() {
  ip netns exec "$peer" trafgen -o veth-peer -c "$conf" -n "$frames" -b "${1}pps" -P 1 -q -C 2>&1 | tail -3 || true
}

for rate in "${rates[@]}"; do
  for ((round = 1; round <= rounds; round++)); do
    echo
    echo "=== $rate frames/s, round $round: the capture worker through the helper ==="
    ip netns exec "$cap" "$bench" --helper --idle-ms 1500 ${KESTRUNE_BENCH_ARGS:-} >"$out" &
    capture_pid=$!
    for _ in $(seq 100); do grep -q '^ready ' "$out" && break; sleep 0.1; done
    before=$(seen_frames)
    send "$rate"
    wait "$capture_pid"
    capture_pid=
    echo "-- reached the capturing interface: $(( $(seen_frames) - before ))"
    grep -E 'frames handed over|error signal|handed over per second' "$out"

    echo "=== $rate frames/s, round $round: tcpdump -w /dev/null ==="
    ip netns exec "$cap" tcpdump -i veth-cap -w /dev/null >"$out" 2>&1 &
    capture_pid=$!
    for _ in $(seq 100); do grep -q 'listening on' "$out" && break; sleep 0.1; done
    before=$(seen_frames)
    send "$rate"
    sleep 1  # what tcpdump still has in its buffer
    kill -TERM "$capture_pid"
    wait "$capture_pid" || true
    capture_pid=
    echo "-- reached the capturing interface: $(( $(seen_frames) - before ))"
    grep -E 'packets (captured|dropped)' "$out"
  done
done
