#!/usr/bin/env bash
# Quick start: install what is missing, build a release build, grant the
# build's capture helper the capture capabilities, and start Kestrune as the
# calling user. Only the helper (a small program that loads nothing from the
# environment) gets them, and only its owner and group may run it; the
# window runs with the user's own rights.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"
helper=build/release/kestrune-capture
chmod 0750 "$helper"
$SUDO setcap cap_net_raw,cap_net_admin=ep "$helper"
exec build/release/kestrune "$@"
