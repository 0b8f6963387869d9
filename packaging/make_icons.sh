#!/usr/bin/env bash
# Redraws the application icon (packaging/icons/kestrune-<size>.png) with
# ImageMagick: a night-blue rounded tile with a green traffic trace.
set -euo pipefail
dir="$(dirname "$0")/icons"
mkdir -p "$dir"
convert -size 256x256 xc:none \
  -fill '#0d2236' -stroke '#2fa8c8' -strokewidth 6 -draw "roundrectangle 8,8 247,247 44,44" \
  -fill none -stroke '#00cc88' -strokewidth 14 \
  -draw "stroke-linejoin round stroke-linecap round polyline 34,140 82,140 104,72 134,196 160,108 176,140 222,140" \
  -depth 8 -strip "PNG32:$dir/kestrune-256.png"
for size in 128 64 48 32; do
  convert "$dir/kestrune-256.png" -resize ${size}x${size} -strip "PNG32:$dir/kestrune-$size.png"
done
