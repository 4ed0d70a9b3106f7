#!/usr/bin/env bash
# station_screenshot.sh PREFIX DOWNLOADER_EXE OUT_DIR
# Runs Downloader.exe --station with four simulated players (two that end done, one that fails
# and one pulled out during its run) in a wine virtual desktop on an Xvfb server, in a Chinese
# locale with a font that has the Chinese characters standing in for the dialog font, and saves
# the window three times in OUT_DIR: station-start.png (the players' runs have begun),
# station-mid.png (some have ended, others still run) and station-end.png (every run has ended).
# The stages are told apart by the result colours on the tiles. Fails when a stage does not come
# within the time limit, or when a picture is not a window of the expected size.
set -euo pipefail
prefix=$1
program=$2
out=$3
if [ "${KMA_IN_XVFB:-}" != 1 ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" env KMA_IN_XVFB=1 "$0" "$@"
fi
# shellcheck source=tests/ui/win32/wine_desktop.sh
source "$(dirname "$0")/wine_desktop.sh"

mkdir -p "$out"
rm -f "$out"/station-{start,mid,end}.png
# The image files are the samples beside the program.
folder="Z:$(dirname "$program" | tr / '\\')"
"$wine" explorer /desktop=shot,1000x640 "$program" --station --folder "$folder" \
  --simulate=sim:chip=0x73,latency-us=3000 \
  --simulate=sim:chip=0xF1,latency-us=3000,fail-after=1500 \
  --simulate=sim:chip=0x76,latency-us=3000,leave-at=40 \
  --simulate=sim:chip=0x79,latency-us=2000 >/dev/null 2>&1 &

# The number of pixels of one colour in a picture.
pixels() {
  convert "$1" -fill black +opaque "$2" -fill white -opaque "$2" \
    -format '%[fx:round(mean*w*h)]' info:
}
readonly running='#BFD9F2' done='#1B7F2A' failed='#C0231C' pulled='#F2A900'

# The window without the screen and the desktop around it.
save() {
  convert "$1" -trim +repage "$work/wine-desktop.png"
  local desktop
  desktop=$(convert "$work/wine-desktop.png" -format '%[pixel:p{w-1,h-1}]' info:)
  convert "$work/wine-desktop.png" -bordercolor "$desktop" -border 1 -trim +repage "$2"
  read -r width height colours < <(identify -format '%w %h %k\n' "$2")
  echo "screenshot: $2 (${width}x${height}, $colours colours)"
  [ "$width" -ge 500 ] && [ "$width" -le 1000 ] || { echo "unexpected width $width" >&2; exit 1; }
  [ "$height" -ge 300 ] && [ "$height" -le 640 ] || { echo "unexpected height $height" >&2; exit 1; }
  [ "$colours" -ge 16 ] || { echo "only $colours colours: a blank picture" >&2; exit 1; }
}

stage=start
previous=""
deadline=$((SECONDS + 180))
while [ "$stage" != finished ]; do
  if [ $SECONDS -gt $deadline ]; then
    echo "the station window did not reach its $stage within the time limit" >&2
    exit 1
  fi
  import -window root "$work/desktop.png" 2>/dev/null || continue
  run=$(pixels "$work/desktop.png" "$running")
  ended=$(($(pixels "$work/desktop.png" "$failed") + $(pixels "$work/desktop.png" "$pulled")))
  finished=$(pixels "$work/desktop.png" "$done")
  sum=$(md5sum <"$work/desktop.png")
  case $stage in
    start)
      if [ "$run" -gt 0 ]; then
        save "$work/desktop.png" "$out/station-start.png"
        stage=mid
      fi
      ;;
    mid)
      if [ "$run" -gt 0 ] && [ "$ended" -gt 0 ]; then
        save "$work/desktop.png" "$out/station-mid.png"
        stage=end
      fi
      ;;
    end)
      # Every run over, and everything painted: two pictures in a row the same.
      if [ "$run" -eq 0 ] && [ "$finished" -gt 0 ] && [ "$sum" = "$previous" ]; then
        save "$work/desktop.png" "$out/station-end.png"
        stage=finished
      fi
      ;;
  esac
  previous=$sum
  sleep 0.2  # the interval between two looks; the limit is the deadline above
done
