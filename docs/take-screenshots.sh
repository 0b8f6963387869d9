#!/usr/bin/env bash
# Draws the window in both themes under a virtual X server into
# docs/screenshots/light.png and docs/screenshots/dark.png.
#   docs/take-screenshots.sh [BUILD_DIR]     (default: build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/screenshots}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target window_screenshot
for theme in light dark; do
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" \
    "$build/tests/window/window_screenshot" "$theme" "docs/screenshots/$theme.png"
done
echo "docs/screenshots/light.png docs/screenshots/dark.png"
