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
#   bench/replay/run_replay_bench.sh [BUILD_DIR] [CAPTURE_FILE] trafgen [FRAMES [ROUNDS [RATE...]]]
# With "topspeed", only the file at tcpreplay's top speed, through the helper
# and in process, ROUNDS times each (default 3), beside tcpdump and tshark
# capturing the same replay on the same interface.
# With "trafgen", no file: trafgen (netsniff-ng, scripts/install-deps.sh
# --bench) sends FRAMES minimum-size UDP frames (default 2,000,000) at each
# RATE in frames a second (default 500000 1000000 1490000), ROUNDS times
# (default 3), to the worker through the helper and then to `tcpdump -w
# /dev/null`, so that the rate where each starts losing shows.
# KESTRUNE_BENCH_ARGS adds options to replay_bench: "--receive direct" takes
# the events on the worker's own thread, the worker's ceiling without the
# queued signal per packet that replay_bench's receiver otherwise costs.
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
conf="$(mktemp --suffix=.cfg)"
cleanup() {
  [[ -n "${bench_pid:-}" ]] && kill "$bench_pid" 2>/dev/null || true
  ip netns del "$cap" 2>/dev/null || true
  ip netns del "$peer" 2>/dev/null || true
  rm -f "$out" "$conf"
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

# One minimum-size Ethernet frame (60 bytes before the FCS) for trafgen: UDP
# between the pair's addresses, to the capturing end's MAC address.
write_trafgen_frame() {
  local mac
  mac="$(ip netns exec "$cap" cat /sys/class/net/veth-cap/address | sed 's/^/0x/; s/:/, 0x/g')"
  printf '{\n  %s,  0x02, 0x00, 0x00, 0x00, 0x0d, 0x02,  0x08, 0x00,\n' "$mac" >"$conf"
  cat >>"$conf" <<'EOF'
  0x45, 0x00, 0x00, 0x2e, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11, 0x00, 0x00,
  198, 51, 100, 2,  198, 51, 100, 1,
  0x30, 0x39, 0x00, 0x09, 0x00, 0x1a, 0x00, 0x00,
  fill(0x4b, 18),
}
EOF
}

trafgen_send() {
  ip netns exec "$peer" trafgen -o veth-peer -c "$conf" -n "$1" -b "${2}pps" -P 1 -q -C 2>&1 | tail -3 || true
}

if [[ "${3:-}" == trafgen ]]; then
  command -v trafgen >/dev/null || { echo "trafgen is not installed (scripts/install-deps.sh --bench)" >&2; exit 1; }
  frames="${4:-2000000}"
  rounds="${5:-3}"
  rates=("${@:6}")
  [[ ${#rates[@]} -gt 0 ]] || rates=(500000 1000000 1490000)
  write_trafgen_frame
  for rate in "${rates[@]}"; do
    for ((round = 1; round <= rounds; round++)); do
      echo
      echo "=== $rate frames/s, round $round: the capture worker through the helper ==="
      # shellcheck disable=SC2086
      start_bench --helper ${KESTRUNE_BENCH_ARGS:-}
      before=$(seen_frames)
      trafgen_send "$frames" "$rate"
      finish_bench

      echo "=== $rate frames/s, round $round: tcpdump -w /dev/null ==="
      ip netns exec "$cap" tcpdump -i veth-cap -w /dev/null >"$out" 2>&1 &
      bench_pid=$!
      for _ in $(seq 100); do grep -q 'listening on' "$out" && break; sleep 0.1; done
      before=$(seen_frames)
      trafgen_send "$frames" "$rate"
      sleep 1  # what tcpdump still has in its buffer
      kill -TERM "$bench_pid"
      wait "$bench_pid" || true
      bench_pid=
      echo "-- frames that reached the capturing interface: $(( $(seen_frames) - before ))"
      grep -E 'packets (captured|dropped)' "$out"
    done
  done
  exit 0
fi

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
