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

# The history, station and job suites under a sanitizer: only the targets those suites need, so
# that both sanitizers fit in the time CI has.
sanitizer_targets=(history_tests history_writer history_pg_tests kmaflash sample_images
                   station_tests station_verify_tests job_tests)
sanitizer_suites='^(history_|kmaflash_history_runs|station_tests|station_verify_tests|kmaflash_station_cases|job_tests)'
# Under the thread sanitizer the walk over every layout's areas (a 1 GB flash among them, one
# thread) takes minutes a case and finds nothing the address sanitizer and the native run do not:
# it is left to those.
run_sanitized() {
  local preset=$1
  local skip=()
  [ "$preset" = linux-tsan ] && skip=(-E 'RoomOnEveryLayout')
  echo "== $preset: the history, station and job suites"
  cmake --preset "$preset" -DKMA_WERROR=ON >/dev/null
  cmake --build --preset "$preset" --target "${sanitizer_targets[@]}"
  ctest --preset "$preset" -j "$(nproc)" -R "$sanitizer_suites" "${skip[@]}"
}

run_preset linux
run_sanitized linux-asan
run_sanitized linux-tsan
scripts/package-test.sh build/linux
# Our programs against a real kernel in a QEMU guest (KMA_SKIP_VM=1 skips it, and says so).
scripts/vm-rig.sh
run_preset windows
if [ -x scripts/fuzz-smoke.sh ]; then
  scripts/fuzz-smoke.sh
fi
echo "== all tests passed"
