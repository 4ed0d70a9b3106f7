#!/usr/bin/env bash
# The main job on a simulated player: builds kmaflash with the sample UI and font files and runs
# a whole download (format, three images with backup copies, read-back) to a simulated KMA2700
# player, showing its progress, then a station of three simulated players, and ends with what
# was written, where the runs are recorded and what to try next. Pass another device string to
# try others for the download, e.g.
#   scripts/demo.sh sim:chip=0xD3,chips=2,bad=7+900
# KMA_DEMO_TOOL=path/to/kmaflash runs that program as it is, with no setup and no build (tests).
set -euo pipefail
cd "$(dirname "$0")/.."

tool=${KMA_DEMO_TOOL:-}
if [ -z "$tool" ]; then
  scripts/setup.sh
  cmake --preset linux >/dev/null
  cmake --build --preset linux --target kmaflash sample_images
  tool=build/linux/tools/kmaflash/kmaflash
fi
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

# In plain words: what was written, where the record is, what to try next.
store=$("$tool" history --since 10m --json | sed -n 's/^{"store": "\([^"]*\)".*/\1/p')
echo
echo "Written: the simulated player $device, twice (the built-in code image, the sample UI and font files, each with a backup copy, all read back), then three players at a station."
echo "Recorded: every run in ${store:-the history}."
echo "Next: 'kmaflash verify --device DEV' checks a player against the files; 'kmaflash history' lists the runs."
