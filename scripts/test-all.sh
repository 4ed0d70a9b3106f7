#!/usr/bin/env bash
# Builds and runs every test: natively, then the Windows build under wine. Installs what it
# needs first. Warnings are errors here.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

run_preset() {
  local preset=$1
  echo "== $preset: configure, build, test"
  cmake --preset "$preset" -DKMA_WERROR=ON >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j "$(nproc)"
}

run_preset linux
scripts/package-test.sh build/linux
# Our programs against a real kernel in a QEMU guest (KMA_SKIP_VM=1 skips it, and says so).
scripts/vm-rig.sh
run_preset windows
if [ -x scripts/fuzz-smoke.sh ]; then
  scripts/fuzz-smoke.sh
fi
echo "== all tests passed"
