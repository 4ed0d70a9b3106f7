#!/bin/bash
# download_cases.sh KMAFLASH SAMPLES: kmaflash download run as a program, one case a line of the
# table below: its arguments, the exit status it must end with, and a pattern its standard
# output and error (together) must hold. Prints each case; fails when any case fails.
kmaflash=$1
samples=$2
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

# Folders of image files: good ones, one with a UIT file of a wrong key, one with a font file
# whose checksum is wrong, and one without a font file.
mkdir -p "$work/good" "$work/wrongkey" "$work/badsum" "$work/nofont"
cp "$samples/KMA2700.uit" "$samples/KMA2700.hzk" "$work/good/"
cp "$work/good/"* "$work/wrongkey/"
printf 'X' | dd of="$work/wrongkey/KMA2700.uit" bs=1 seek=0 conv=notrunc 2>/dev/null
cp "$work/good/"* "$work/badsum/"
printf 'X' | dd of="$work/badsum/KMA2700.hzk" bs=1 seek=4096 conv=notrunc 2>/dev/null
cp "$work/good/KMA2700.uit" "$work/nofont/"

failures=0
# check NAME STATUS PATTERN ARGUMENTS...
check() {
  local name=$1 expected=$2 pattern=$3
  shift 3
  local output status
  # With file_limit set, no file may grow past that many KiB: a write past it fails (EFBIG), as
  # on a full disk, the signal that would end the program ignored.
  output=$(
    if [ -n "$file_limit" ]; then
      trap '' XFSZ
      ulimit -f "$file_limit"
    fi
    "$kmaflash" download "$@" 2>&1
  )
  status=$?
  if [ "$status" = "$expected" ] && grep -Pzq -- "$pattern" <<<"$output"; then
    echo "ok    $name"
  else
    echo "FAIL  $name: exit $status (want $expected), output:"
    printf '%s\n' "$output" | sed 's/^/      /' | tail -20
    failures=$((failures + 1))
  fi
}

sim=sim:chip=0x73
check "whole run" 0 \
  '"IMPM": \{"area": 2, "backupArea": 981\}, "UIT": \{"area": 122, "backupArea": 1021\}, "Font": \{"area": 58, "backupArea": 925\}\}.*"end": "done", "closedCleanly": true' \
  --device $sim --folder "$work/good" --json
check "UIT of a wrong key: refused before the format" 1 \
  '(?s)message File Key error\n.*kmaflash: UIT copy from .*/wrongkey/KMA2700.uit: File Key error\. Nothing was written' \
  --device $sim --folder "$work/wrongkey" --events
check "a refused run wrote nothing" 1 \
  '"images": \{\}.*"end": "refused"' \
  --device $sim --folder "$work/wrongkey" --json
check "font checksum error: refused before the format" 1 \
  '(?s)message File CheckSum error\n.*Font copy from .*/badsum/KMA2700.hzk: File CheckSum error' \
  --device $sim --folder "$work/badsum" --events
check "no font file" 1 '"end": "no-image-files"' --device $sim --folder "$work/nofont" --json
check "a chip the player does not use" 1 '"deviceCode": "0x12".*"end": "not-identified"' \
  --device sim:chip=0x12 --folder "$work/good" --json
check "a flash file that cannot be saved" 1 \
  '(?s)flash file .*/missing/x.flash: cannot open it.*"end": "open-failed"' \
  --device $sim,file="$work/missing/x.flash" --folder "$work/good" --json
file_limit=1 check "a trace that cannot be written" 1 'the trace file could not be written whole' \
  --device $sim --folder "$work/good" --trace "$work/trace.txt"
check "a device as the trace" 1 '(?s)--trace: /dev/full is a character device.*"end": "open-failed"' \
  --device $sim --folder "$work/good" --trace /dev/full --json

# Usage errors.
check "--folder with --uit" 2 'excludes' --device $sim --folder "$work/good" \
  --uit "$work/good/KMA2700.uit" --hzk "$work/good/KMA2700.hzk"
check "--uit without --hzk" 2 'requires' --device $sim --uit "$work/good/KMA2700.uit"
check "--events with --json" 2 'excludes' --device $sim --folder "$work/good" --events --json
check "empty file names" 2 'empty' --device $sim --uit "" --hzk ""
check "an empty --history, refused as by the station" 2 'history: empty' \
  --device $sim --folder "$work/good" --history ""
check "no device" 2 'device' --folder "$work/good"

# Every line of --events is one of the five reports.
events=$("$kmaflash" download --device $sim --folder "$work/good" --events)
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
