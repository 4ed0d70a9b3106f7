#!/usr/bin/env bash
# downloader_screenshot.sh PREFIX DOWNLOADER_EXE OUT_PNG
# Runs Downloader.exe --simulate in a wine virtual desktop on an Xvfb server, in a Chinese
# locale with a font that has the Chinese characters standing in for the dialog font, and saves
# the window as OUT_PNG. Fails when the window does not show within the time limit, or when the
# picture is not a window of the expected size with the light grey background and its texts.
set -euo pipefail
prefix=$1
program=$2
out=$3
if [ "${KMA_IN_XVFB:-}" != 1 ]; then
  exec xvfb-run -a -s "-screen 0 800x600x24 -dpi 96" env KMA_IN_XVFB=1 "$0" "$@"
fi
# shellcheck source=tests/ui/win32/wine_desktop.sh
source "$(dirname "$0")/wine_desktop.sh"

rm -f "$out"
"$wine" explorer /desktop=shot,640x360 "$program" --simulate >/dev/null 2>&1 &

# The window is there once the picture holds the dialog's light grey over a dialog's area and
# two pictures in a row are the same (everything painted).
grey_pixels() {
  convert "$1" -fill black +opaque '#F0F0F0' -fill white -opaque '#F0F0F0' \
    -format '%[fx:round(mean*w*h)]' info:
}
deadline=$((SECONDS + 120))
previous=""
while :; do
  if [ $SECONDS -gt $deadline ]; then
    echo "the Downloader's window did not show within the time limit" >&2
    exit 1
  fi
  import -window root "$work/desktop.png" 2>/dev/null || continue
  grey=$(grey_pixels "$work/desktop.png")
  sum=$(md5sum <"$work/desktop.png")
  if [ "$grey" -gt 60000 ] && [ "$sum" = "$previous" ]; then
    break
  fi
  previous=$sum
  sleep 0.2  # the interval between two looks; the limit is the deadline above
done

# The screen around wine's desktop goes, then the desktop around the window: a frame of the
# desktop's colour makes it the colour that trimming takes away.
convert "$work/desktop.png" -trim +repage "$work/wine-desktop.png"
desktop=$(convert "$work/wine-desktop.png" -format '%[pixel:p{w-1,h-1}]' info:)
convert "$work/wine-desktop.png" -bordercolor "$desktop" -border 1 -trim +repage "$out"
read -r width height colours < <(identify -format '%w %h %k\n' "$out")
echo "screenshot: $out (${width}x${height}, $colours colours, $grey grey pixels)"
[ "$width" -ge 350 ] && [ "$width" -le 640 ] || { echo "unexpected width $width" >&2; exit 1; }
[ "$height" -ge 180 ] && [ "$height" -le 360 ] || { echo "unexpected height $height" >&2; exit 1; }
# Caption, texts, icon and bar: many colours, not a blank rectangle.
[ "$colours" -ge 16 ] || { echo "only $colours colours: a blank picture" >&2; exit 1; }
