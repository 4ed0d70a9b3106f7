#!/bin/bash
# download_cases.sh KMAFLASH SAMPLES: what kmaflash download's runs hold beyond one exit status
# and pattern (those are rows of cli_cases.cmake): every line of --events is one of the five
# reports, and a reader that goes away does not stop the run. Prints each case; fails when any
# case fails.
kmaflash=$1
samples=$2
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/good"
cp "$samples/KMA2700.uit" "$samples/KMA2700.hzk" "$work/good/"

failures=0
sim=sim:chip=0x73

# Every line of --events is one of the five reports.
events=$("$kmaflash" download --device $sim --folder "$work/good" --events | tr -d '\r')
if grep -Pvq '^(status .+|progress -?[0-9]+|enable-start|end-worker|message .+)$' <<<"$events"; then
  echo "FAIL  --events grammar:"; grep -Pv '^(status .+|progress -?[0-9]+|enable-start|end-worker|message .+)$' <<<"$events" | head
  failures=$((failures + 1))
else
  echo "ok    --events grammar ($(wc -l <<<"$events") lines)"
fi

# A reader that goes away does not stop the run: the flash file holds the same whole download
# as a run whose output was read to its end.
"$kmaflash" download --device $sim,file="$work/read.flash" --folder "$work/good" >/dev/null 2>&1
"$kmaflash" download --device $sim,file="$work/piped.flash" --folder "$work/good" --events \
  2>/dev/null | head -1 >/dev/null
status=${PIPESTATUS[0]}
if [ "$status" = 1 ] && cmp -s "$work/read.flash" "$work/piped.flash"; then
  echo "ok    closed pipe: the run finished, exit 1"
else
  echo "FAIL  closed pipe: exit $status (want 1), flash files $(cmp "$work/read.flash" "$work/piped.flash" 2>&1)"
  failures=$((failures + 1))
fi

echo "failures=$failures"
[ "$failures" = 0 ]
