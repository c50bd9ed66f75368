#!/usr/bin/env bash
# Draws the icon at 48 and 256 px with ImageMagick (tavo-48.png, tavo-256.png):
# the shapes of tavo.svg, in its 32-unit coordinates scaled to each size.
set -euo pipefail
cd "$(dirname "$0")"
for size in 48 256; do
  scale=$(awk "BEGIN { print $size / 32 }")
  convert -size "${size}x${size}" xc:none -draw "
    affine $scale,0,0,$scale,0,0
    fill '#ffff00' stroke '#008080' stroke-width 2 circle 16,16 16,30.04
    fill '#ff0000' stroke '#800000' stroke-width 0.8
    circle 10.56,10.56 10.56,13.04
    circle 18.56,8.32 18.56,10.16
    circle 9.6,19.84 9.6,21.68
    fill '#0000ff' stroke '#000080' stroke-width 1 rectangle 18.5,18.5 31.5,31.5
    fill '#ffffff' stroke none rectangle 21,24 30,26 rectangle 24,21 26,30
  " -strip "PNG32:tavo-$size.png"
done
