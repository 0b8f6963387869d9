#!/usr/bin/env bash
# Quick start: install what is missing, build a release build, grant the
# binary the capture capabilities, and start Kestrune as the calling user.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCH=OFF >/dev/null
cmake --build build/release --target kestrune kestrune-inspect -j"$(nproc)"
SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"
$SUDO setcap cap_net_raw,cap_net_admin=eip build/release/kestrune
exec build/release/kestrune "$@"
