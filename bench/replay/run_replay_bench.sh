#!/usr/bin/env bash
# Replays a capture file into a veth pair between two network namespaces made
# for this run, while the capture worker (replay_bench) captures on the other
# end. For each pass it prints tcpreplay's own figures (the peer), the frames
# that reached the capturing interface (its packet counters), and what the
# worker handed over, the kernel dropped and the worker reported. Each pass
# runs twice: with the worker reading the capture helper's stream (as the
# window does) and with the worker capturing in its own process (as the
# window did before the helper), the peer of the comparison.
#
#   bench/replay/run_replay_bench.sh [BUILD_DIR] [CAPTURE_FILE] [topspeed [ROUNDS]]
# With "topspeed", only the file at tcpreplay's top speed, through the helper
# and in process, ROUNDS times each (default 3), beside tcpdump and tshark
# capturing the same replay on the same interface.
# KESTRUNE_CORPUS_DIR names the capture corpus (default ../shared/captures).
#
# Needs root (network namespaces, capture). Nothing leaves the namespaces:
# the frames go into the veth and nowhere else.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build/test}"
corpus="${KESTRUNE_CORPUS_DIR:-$root/../shared/captures}"
pcap="${2:-$corpus/bench-mix.pcap}"
bench="$build/bench/replay/replay_bench"

[[ $EUID -eq 0 ]] || { echo "run as root (network namespaces and capture)" >&2; exit 1; }
[[ -x "$bench" ]] || { echo "no $bench: build the project first" >&2; exit 1; }
[[ -r "$pcap" ]] || { echo "cannot read $pcap" >&2; exit 1; }
command -v tcpreplay >/dev/null || { echo "tcpreplay is not installed" >&2; exit 1; }

cap="kst-replay-cap-$$"
peer="kst-replay-peer-$$"
out="$(mktemp)"
cleanup() {
  [[ -n "${bench_pid:-}" ]] && kill "$bench_pid" 2>/dev/null || true
  ip netns del "$cap" 2>/dev/null || true
  ip netns del "$peer" 2>/dev/null || true
  rm -f "$out"
}
trap cleanup EXIT

ip netns add "$cap"
ip netns add "$peer"
for ns in "$cap" "$peer"; do
  # Silent interfaces: only the replay is captured.
  ip netns exec "$ns" sysctl -q -w net.ipv6.conf.default.router_solicitations=0 \
    net.ipv6.conf.default.addr_gen_mode=1 net.ipv6.conf.default.accept_dad=0
done
ip link add veth-cap netns "$cap" type veth peer name veth-peer netns "$peer"
ip -n "$cap" addr add 198.51.100.1/24 dev veth-cap
ip -n "$peer" addr add 198.51.100.2/24 dev veth-peer
ip -n "$cap" link set veth-cap up
ip -n "$peer" link set veth-peer up
ip -n "$cap" route add default via 198.51.100.2

# Frames the capturing interface saw, both ways.
seen_frames() {
  ip netns exec "$cap" cat /sys/class/net/veth-cap/statistics/rx_packets \
    /sys/class/net/veth-cap/statistics/tx_packets | paste -sd+ | bc
}

start_bench() {
  ip netns exec "$cap" "$bench" --idle-ms 1500 "$@" >"$out" &
  bench_pid=$!
  for _ in $(seq 100); do grep -q '^ready ' "$out" && break; sleep 0.1; done
  grep -q '^ready ' "$out" || { cat "$out"; echo "the capture did not start" >&2; exit 1; }
}

finish_bench() {
  wait "$bench_pid"
  bench_pid=
  echo "-- frames that reached the capturing interface: $(( $(seen_frames) - before ))"
  echo "-- Kestrune capture worker, events taken on another thread"
  grep -v '^ready ' "$out"
}

# One pass: a fresh worker, then the file replayed into the veth.
# run_pass TITLE "TCPREPLAY OPTIONS" [BENCH OPTIONS...]
run_pass() {
  local title="$1" replay="$2"
  shift 2
  echo
  echo "=== $title ==="
  start_bench "$@"
  before=$(seen_frames)
  echo "-- tcpreplay $replay (the peer)"
  # shellcheck disable=SC2086
  ip netns exec "$peer" tcpreplay $replay -i veth-peer "$pcap" 2>&1 |
    grep -E 'Actual|Rated|Successful|Failed packets'
  finish_bench
}

# A peer capturing the replay as the worker does: tcpdump or tshark writing to
# /dev/null, its own count of what it received and what the kernel dropped.
peer_pass() {
  local title="$1"
  shift
  echo
  echo "=== $title: $pcap at tcpreplay's top speed ==="
  ip netns exec "$cap" "$@" >"$out" 2>&1 &
  bench_pid=$!
  sleep 2  # the peers say nothing when their capture is active
  before=$(seen_frames)
  ip netns exec "$peer" tcpreplay --topspeed -i veth-peer "$pcap" 2>&1 | grep -E 'Actual|Rated|Successful'
  sleep 2
  kill -TERM "$bench_pid"  # a background job of a script ignores SIGINT; both peers end in order on TERM
  wait "$bench_pid" || true
  bench_pid=
  echo "-- frames that reached the capturing interface: $(( $(seen_frames) - before ))"
  grep -E 'packets (captured|received|dropped)' "$out" || cat "$out"
}

if [[ "${3:-}" == topspeed ]]; then
  for ((round = 1; round <= ${4:-3}; round++)); do
    run_pass "round $round, --helper: top speed" "--topspeed" --helper
    run_pass "round $round, --in-process: top speed" "--topspeed"
    peer_pass "round $round, tcpdump -w /dev/null" tcpdump -i veth-cap -w /dev/null
    peer_pass "round $round, tshark -w /dev/null" tshark -i veth-cap -w /dev/null
  done
  exit 0
fi

for way in --helper --in-process; do
  opt=()
  [[ $way == --helper ]] && opt=(--helper)
  run_pass "$way: 200,000 frames/s, worker alone (packed blocks, the live setting)" "--pps=200000" "${opt[@]}"
  run_pass "$way: 200,000 frames/s, receiver slowed to 10,000 frames/s (the bound engaged)" "--pps=200000" \
    --receiver-rate 10000 "${opt[@]}"
  run_pass "$way: 300,000 frames offered at 100,000 frames/s, receiver slowed to 10,000 frames/s" \
    "--pps=100000 --loop=3 --limit=300000" --receiver-rate 10000 "${opt[@]}"

  echo
  echo "=== $way: lone frames on an idle link, 200 ms apart, then STOP on the idle link ==="
  start_bench --latency "${opt[@]}"
  before=$(seen_frames)
  for _ in $(seq 20); do
    ip netns exec "$peer" bash -c 'echo -n "KSTLAT $(date +%s%N)" >/dev/udp/198.51.100.1/9'
    sleep 0.2
  done
  finish_bench
done
run_pass "--in-process: 200,000 frames/s, immediate mode (the setting before packed blocks)" "--pps=200000" --immediate
