#!/bin/bash
# spare_error_repro.sh KMAFLASH FLASH_WALK_CHECK SAMPLES: a download whose player cannot read the
# mark of the second block of the UI area. It must not end done with the copy one block off
# where the player looks; it ends failed and says why. A clean run beside it shows that the
# walk over the saved flash file finds every copy when nothing went wrong.
kmaflash=$1
check=$2
samples=$3
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
failures=0

info=$("$kmaflash" info --device sim:chip=0x73 --json) || { echo "FAIL  kmaflash info"; exit 1; }
uit=$(grep -o '"1": [0-9]*' <<<"$info" | head -1 | grep -o '[0-9]*$')
sector=$(( (uit + 1) * 32 ))
echo "UI area at block $uit; spare-error=$sector"

"$kmaflash" download --device "sim:chip=0x73,file=$work/clean.flash" >/dev/null 2>&1
status=$?
if [ "$status" = 0 ] && "$check" "$work/clean.flash" 0x73 1 "$samples/KMA2700.uit" \
    "$samples/KMA2700.hzk" >"$work/clean.txt"; then
  echo "ok    clean run: done, and the player finds every copy"
else
  echo "FAIL  clean run: exit $status"; cat "$work/clean.txt"
  failures=$((failures + 1))
fi

output=$("$kmaflash" download --device "sim:chip=0x73,spare-error=$sector,file=$work/p.flash" 2>&1)
status=$?
if [ "$status" = 0 ]; then
  if "$check" "$work/p.flash" 0x73 1 "$samples/KMA2700.uit" "$samples/KMA2700.hzk"; then
    echo "FAIL  done with a block mark that could not be read"
  else
    echo "FAIL  done, but the player would not find its copies"
  fi
  failures=$((failures + 1))
elif [ "$status" = 1 ] && grep -q 'Block mark read error' <<<"$output"; then
  echo "ok    failed spare read: exit 1, Block mark read error"
else
  echo "FAIL  failed spare read: exit $status, output:"; printf '%s\n' "$output" | tail -5
  failures=$((failures + 1))
fi
exit $((failures > 0))
