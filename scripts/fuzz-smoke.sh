#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each briefly, as a smoke test: first over its
# seed corpus in tests/fuzz/corpus (where inputs that once crashed are kept, so each is a
# regression test), then on new inputs for FUZZ_SECONDS (default 20) seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
# target and the longest input it is given
targets=(
  "load_image_fuzz 20000"
  "device_string_fuzz 512"
  "flash_contents_fuzz 40000"
  "remover_config_fuzz 4096"
  "kmaflash_args_fuzz 1024"
)
cmake --preset fuzz -DKMA_WERROR=ON >/dev/null
names=()
for entry in "${targets[@]}"; do names+=("${entry%% *}"); done
cmake --build --preset fuzz --target "${names[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for entry in "${targets[@]}"; do
  read -r name maxLen <<<"$entry"
  echo "== $name: ${seconds} s"
  mkdir -p "$work/$name"
  # New inputs go to the first folder; the seeds stay as they are.
  build/fuzz/tests/fuzz/"$name" -max_total_time="$seconds" -max_len="$maxLen" \
    -artifact_prefix="$work/" "$work/$name" "tests/fuzz/corpus/$name"
done
