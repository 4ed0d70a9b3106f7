#!/usr/bin/env bash
# The main job on a simulated player: builds kmaflash with the sample UI and font files and runs
# a whole download (format, three images with backup copies, read-back) to a simulated KMA2700
# player, showing its progress. Pass another device string to try others, e.g.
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
