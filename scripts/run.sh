#!/usr/bin/env bash
# Quick start: install what is missing, build a release build, grant the
# binary the capture capabilities, and start Kestrune as the calling user.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"
$SUDO setcap cap_net_raw,cap_net_admin=eip build/release/kestrune
exec build/release/kestrune "$@"
