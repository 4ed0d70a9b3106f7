#!/usr/bin/env bash
# Runs every libFuzzer target to at least FUZZ_RUNS (default 1,000,000) executions, one after
# the other on one core, and prints a line of figures per target: executions, seconds, corpus
# size, and the crash file when one was found. Crash files are kept in build/fuzz/crashes/; add
# one to tests/fuzz/corpus/<target>/ (and a test that shows the fault) once it is mended.
# Exit status 1 when any target crashed.
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${FUZZ_RUNS:-1000000}
# target and the longest input it is given, the quickest first
targets=(
  "device_string_fuzz 512"
  "remover_config_fuzz 4096"
  "flash_contents_fuzz 40000"
  "kmaflash_args_fuzz 1024"
  "load_image_fuzz 20000"
)
cmake --preset fuzz -DKMA_WERROR=ON >/dev/null || exit 2
names=()
for entry in "${targets[@]}"; do names+=("${entry%% *}"); done
cmake --build --preset fuzz --target "${names[@]}" || exit 2
crashes=build/fuzz/crashes
mkdir -p "$crashes"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
summary=()
for entry in "${targets[@]}"; do
  read -r name maxLen <<<"$entry"
  mkdir -p "$work/$name"
  log="$work/$name.log"
  start=$(date +%s)
  build/fuzz/tests/fuzz/"$name" -runs="$runs" -max_len="$maxLen" -print_final_stats=1 \
    -artifact_prefix="$crashes/$name-" "$work/$name" "tests/fuzz/corpus/$name" >"$log" 2>&1
  status=$?
  seconds=$(( $(date +%s) - start ))
  executed=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  corpus=$(ls "$work/$name" | wc -l)
  if [ "$status" = 0 ]; then
    result="no crash"
  elif grep -q 'run interrupted' "$log"; then
    result="interrupted, no crash"
  else
    result="CRASH: $(grep -o "$crashes/$name-[^ ]*" "$log" | head -1)"
    failed=1
    tail -40 "$log"
  fi
  line=$(printf '%-22s %10s executions %6s s  %5s new corpus files  %s' "$name" \
    "${executed:-?}" "$seconds" "$corpus" "$result")
  echo "$line"
  summary+=("$line")
done
echo "== summary ($runs runs each)"
printf '%s\n' "${summary[@]}"
exit "$failed"
