#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each briefly, as a smoke test.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
cmake --preset fuzz -DKMA_WERROR=ON >/dev/null
cmake --build --preset fuzz --target load_image_fuzz
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
build/fuzz/tests/fuzz/load_image_fuzz -max_total_time="$seconds" -max_len=20000 "$corpus"
