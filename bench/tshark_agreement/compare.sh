#!/usr/bin/env bash
# Agreement of kestrune-inspect with tshark, frame by frame: tshark's view of
# each frame is classified by the frame decoding's own rules and compared
# with the record kestrune-inspect prints (protocol class, addresses, ports,
# ICMP type and code, hardware addresses, length). Frames whose classified
# layers lie inside a protocol the dissector does not decode are counted
# apart. Prints every kind of disagreement with examples, then the figure.
#   bench/tshark_agreement/compare.sh [CAPTURE...]   (default: every file of the shared corpus)
#   bench/tshark_agreement/compare.sh --statistics   the conversations, endpoints and protocol
#     hierarchy against tshark's tables instead, row by row (statistics_summary.py), with the
#     test build in KESTRUNE_TEST_BUILD (default build/test)
# KESTRUNE_INSPECT names the kestrune-inspect binary; otherwise the one in
# KESTRUNE_BENCH_BUILD (default build/bench) is used, built here when missing.
# KESTRUNE_AGREEMENT_JSON, when set, names a file for every disagreement.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
command -v tshark >/dev/null || { echo "tshark not installed" >&2; exit 1; }
if [[ "${1:-}" == --statistics ]]; then
  tests="${KESTRUNE_TEST_BUILD:-$repo/build/test}"
  [[ -x "$tests/tests/statistics/statistics_test" ]] || cmake --build "$tests" -j6 --target statistics_test >/dev/null
  exec python3 "$here/statistics_summary.py" "$tests/tests/statistics/statistics_test"
fi
build="${KESTRUNE_BENCH_BUILD:-$repo/build/bench}"
inspect="${KESTRUNE_INSPECT:-$build/tools/kestrune-inspect}"

if [[ ! -x "$inspect" ]]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target kestrune-inspect >/dev/null
fi

if (($#)); then
  files=("$@")
else
  shopt -s nullglob
  files=("${KESTRUNE_CORPUS_DIR:-$repo/../shared/captures}/real"/*)
  shopt -u nullglob
  ((${#files[@]})) || { echo "no captures in ${KESTRUNE_CORPUS_DIR:-$repo/../shared/captures}/real" >&2; exit 1; }
fi
json=()
[[ -n "${KESTRUNE_AGREEMENT_JSON:-}" ]] && json=(--json "$KESTRUNE_AGREEMENT_JSON")
exec python3 "$here/compare.py" --inspect "$inspect" --jobs 4 "${json[@]}" "${files[@]}"
