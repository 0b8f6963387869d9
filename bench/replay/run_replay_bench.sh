#!/usr/bin/env bash
# Replays a capture file as fast as possible (tcpreplay --topspeed) into a
# veth pair between two network namespaces made for this run, while the
# capture worker (replay_bench) captures on the other end. Prints tcpreplay's
# own figures (the peer) and what the worker delivered, with the kernel's
# received and dropped counts.
#
#   bench/replay/run_replay_bench.sh [BUILD_DIR] [CAPTURE_FILE]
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

# One pass: a fresh worker, then the whole file replayed into the veth.
run_pass() {
  local title="$1" rate="$2"
  shift 2
  echo
  echo "=== $title ==="
  ip netns exec "$cap" "$bench" --idle-ms 1500 "$@" >"$out" &
  bench_pid=$!
  for _ in $(seq 100); do grep -q '^ready ' "$out" && break; sleep 0.1; done
  grep -q '^ready ' "$out" || { cat "$out"; echo "the capture did not start" >&2; exit 1; }
  echo "-- tcpreplay $rate (the peer)"
  ip netns exec "$peer" tcpreplay "$rate" -i veth-peer "$pcap" 2>&1 |
    grep -E 'Actual|Rated|Failed packets'
  wait "$bench_pid"
  bench_pid=
  echo "-- Kestrune capture worker, records received on another thread"
  grep -v '^ready ' "$out"
}

run_pass "as fast as possible, live settings (immediate mode)" --topspeed
run_pass "200,000 frames per second, live settings (immediate mode)" --pps=200000
run_pass "200,000 frames per second, packed buffer (immediate mode off)" --pps=200000 --packed
