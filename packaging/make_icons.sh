#!/usr/bin/env bash
# Renders the application icon's PNG sizes (packaging/icons/kestrune-<size>.png)
# from its source, packaging/icons/kestrune.svg, which is installed as the
# scalable icon. At 16 and 24 px the frame and the trace are drawn bolder, or
# they would thin out to a blur.
set -euo pipefail
dir="$(cd "$(dirname "$0")" && pwd)/icons"
"$dir/../../scripts/install-deps.sh" --icons
svg="$dir/kestrune.svg"
bold=$(mktemp --suffix=.svg)
trap 'rm -f "$bold"' EXIT
render() {  # SOURCE SIZE
  rsvg-convert -w "$2" -h "$2" "$1" | convert - -strip "PNG32:$dir/kestrune-$2.png"
}
for size in 256 128 64 48 32; do render "$svg" $size; done
sed -e 's/stroke-width="14"/stroke-width="24"/' -e 's/stroke-width="6"/stroke-width="16"/' "$svg" >"$bold"
render "$bold" 16
sed -e 's/stroke-width="14"/stroke-width="20"/' -e 's/stroke-width="6"/stroke-width="12"/' "$svg" >"$bold"
render "$bold" 24
