#!/usr/bin/env bash
# The main job on a simulated player: builds kmaflash with the sample UI and font files and runs
# a whole download (format, three images with backup copies, read-back) to a simulated KMA2700
# player, showing its progress, then a station of three simulated players. Pass another device
# string to try others for the download, e.g.
#   scripts/demo.sh sim:chip=0xD3,chips=2,bad=7+900
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target kmaflash sample_images
tool=build/linux/tools/kmaflash/kmaflash
device=${1:-sim:chip=0x73,bad=5+1000}
"$tool" download --device "$device"
echo
"$tool" download --device "$device" --json

# A station of three simulated players: two at once, the third arriving later; each is pulled
# out once written.
echo
"$tool" station --count 3 --max 2 \
  --simulate sim:chip=0x73,latency-us=100,leave=1 \
  --simulate sim:chip=0xF1,chips=2,latency-us=100,leave=1 \
  --simulate sim:chip=0x76,latency-us=100,arrive-ms=500,leave=1
