#!/usr/bin/env bash
# Redraws resources/splash.png with ImageMagick: a night-blue field, a faint
# grid, a mesh of linked hosts and a traffic trace across the middle. The bands
# where the program writes its name (rows 40-100) and its maker (rows 500-550)
# are kept dark so that the white text stays readable.
set -euo pipefail
out="${1:-$(dirname "$0")/splash.png}"

grid=""
for x in $(seq 0 40 800); do grid+="line $x,0 $x,600 "; done
for y in $(seq 0 40 600); do grid+="line 0,$y 800,$y "; done

# Hosts of the mesh and the links between them.
hosts=(120,200 260,150 420,210 560,160 690,230 180,360 340,330 500,380 640,340 400,450)
links=(0,1 1,2 2,3 3,4 0,5 1,6 2,6 2,7 3,8 4,8 5,6 6,7 7,8 6,9 7,9 5,9)
mesh=""
for l in "${links[@]}"; do
  a=${hosts[${l%,*}]}; b=${hosts[${l#*,}]}
  mesh+="line ${a} ${b} "
done
dots=""
for h in "${hosts[@]}"; do
  x=${h%,*}; y=${h#*,}
  dots+="circle $x,$y $((x + 7)),$y "
done

# A capture trace: quiet line with bursts, like packets over time.
trace="polyline 0,290"
for x in $(seq 10 10 800); do
  case $(( (x / 10) % 17 )) in
    3) y=250 ;; 4) y=320 ;; 5) y=270 ;; 9) y=235 ;; 10) y=335 ;; 11) y=280 ;; 14) y=300 ;;
    *) y=290 ;;
  esac
  trace+=" $x,$y"
done

convert -size 800x600 radial-gradient:'#17324d'-'#05080d' \
  -fill none -stroke '#ffffff10' -strokewidth 1 -draw "$grid" \
  -stroke '#2fa8c855' -strokewidth 2 -draw "$mesh" \
  -stroke '#00cc88' -strokewidth 2 -fill '#0b1a26' -draw "$dots" \
  -fill none -stroke '#00cc88aa' -strokewidth 3 -draw "$trace" \
  \( -size 800x600 xc:none -stroke none -fill '#05080dcc' -draw "rectangle 0,30 800,110" \
     -draw "rectangle 0,492 800,558" -virtual-pixel edge -blur 0x12 \) -composite \
  -depth 8 -strip "PNG24:$out"
