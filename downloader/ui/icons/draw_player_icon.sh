#!/usr/bin/env bash
# Draws icon 128, the player glyph of the Downloader's windows, with ImageMagick: a player body,
# its screen with a note and its click wheel on a 192-pixel canvas (4 x 48), reduced to the
# sizes the windows use. The desktop's larger sizes (64 to 256 pixels) are reduced from the
# same drawing at four times the scale, so that they stay sharp. The PNGs beside this script
# are its output; run it again after a change.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# draw SCALE OUT: the glyph on a canvas of 192 x SCALE pixels.
draw() {
  local k=$1 size=$((192 * $1))
  convert -size "${size}x${size}" xc:none \
    -fill '#1f3a66' -stroke '#0f1f3a' -strokewidth 4 -draw "scale $k,$k roundrectangle 46,8 146,184 22,22" \
    -fill '#cfeeff' -stroke '#0f1f3a' -strokewidth 3 -draw "scale $k,$k roundrectangle 60,24 132,94 8,8" \
    -fill '#1f3a66' -stroke none -draw "scale $k,$k ellipse 88,78 10,8 0,360" \
    -fill '#1f3a66' -stroke none -draw "scale $k,$k rectangle 94,40 100,78" \
    -fill '#1f3a66' -stroke none -draw "scale $k,$k polygon 94,38 118,46 118,56 100,50" \
    -fill '#e8eef5' -stroke '#0f1f3a' -strokewidth 3 -draw "scale $k,$k circle 96,138 96,108" \
    -fill '#1f3a66' -stroke none -draw "scale $k,$k circle 96,138 96,126" \
    "$2"
}
draw 1 "$work/player.png"
draw 4 "$work/player-large.png"
for size in 16 32 48; do
  convert "$work/player.png" -filter Lanczos -resize "${size}x${size}" -strip \
    "PNG32:player_$size.png"
done
for size in 64 128 256; do
  convert "$work/player-large.png" -filter Lanczos -resize "${size}x${size}" -strip \
    "PNG32:player_$size.png"
done
# The same pictures as one icon file, for the Windows program's resources.
convert player_16.png player_32.png player_48.png player.ico
