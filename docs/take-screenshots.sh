#!/usr/bin/env bash
# Draws the window in both themes under a virtual X server into
# docs/screenshots/light.png and docs/screenshots/dark.png, the window with
# a capture file opened in it into docs/screenshots/file.png, and the HTML
# report of the same packets, rendered by headless Chromium, into
# docs/screenshots/report.png, and the Statistics menu's four windows over a
# real capture of the corpus into docs/screenshots/statistics-*.png.
#   docs/take-screenshots.sh [BUILD_DIR]     (default: build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/screenshots}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target window_screenshot
report_dir=$(mktemp -d)
trap 'rm -rf "$report_dir"' EXIT
for theme in light dark; do
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" \
    "$build/tests/window/window_screenshot" "$theme" "docs/screenshots/$theme.png" \
    "$([[ $theme == light ]] && echo 1 || echo 2)" "$report_dir/report.html"
done
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" \
  "$build/tests/window/window_screenshot" --file dark docs/screenshots/file.png 1
corpus=${KESTRUNE_CORPUS_DIR:-$PWD/../shared/captures}
for theme in light dark; do
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" \
    "$build/tests/window/window_screenshot" --statistics "$theme" "$corpus/real/geneve.pcap" docs/screenshots
done
sandbox=()
[[ $(id -u) -eq 0 ]] && sandbox=(--no-sandbox)
chromium --headless --disable-gpu "${sandbox[@]}" --disable-background-networking --no-first-run \
  --hide-scrollbars --user-data-dir="$report_dir/profile" --window-size=1280,1500 \
  --screenshot="$PWD/docs/screenshots/report.png" "file://$report_dir/report.html" 2>/dev/null
echo "docs/screenshots/light.png docs/screenshots/dark.png docs/screenshots/file.png docs/screenshots/report.png" \
  docs/screenshots/statistics-*.png
