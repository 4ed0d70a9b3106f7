#!/usr/bin/env bash
# The main job on a simulated player: builds kmaflash and runs a whole download to a simulated
# KMA2700 player with the sample UI and font files, showing its progress.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target kmaflash
exec build/linux/tools/kmaflash/kmaflash info --device "${1:-sim:chip=0x73,bad=1000}"
