#!/bin/bash
# verify_dump_cases.sh KMAFLASH SAMPLES: kmaflash verify and kmaflash dump run as programs on a
# simulated player kept in a flash file. A download, then verify on the player as written, with a
# flipped byte, with an erased backup; the requests both commands send; a dump that gives back the
# flash file byte for byte. Prints each case; fails when any case fails.
kmaflash=$1
samples=$2
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
failures=0
SECTOR=528
BLOCK=$((32 * SECTOR))  # chip 0x73: 32 sectors a block

pass() { echo "ok    $1"; }
fail() {
  echo "FAIL  $1"
  shift
  printf '%s\n' "$@" | sed 's/^/      /' | tail -20
  failures=$((failures + 1))
}

# Writes BYTES bytes of 0xFF (or of the byte in $4, as tr reads it: \ooo) at OFFSET into FILE.
overwrite() {
  local file=$1 offset=$2 bytes=$3 byte=${4:-\\377}
  head -c "$bytes" /dev/zero | tr '\0' "$byte" |
    dd of="$file" bs=64K iflag=fullblock oflag=seek_bytes seek="$offset" conv=notrunc status=none
}

device() { echo "sim:chip=0x73,file=$1"; }
good=$work/good.flash
"$kmaflash" download --device "$(device "$good")" --folder "$samples" --json >"$work/download" ||
  fail "download" "$(cat "$work/download")"

# The player as written, then one change each. Areas of this player (chip 0x73, sample files):
# the UIT copy from block 122, the Font backup downward from block 925 (512 sectors: 16 blocks).
cp "$good" "$work/flipped.flash"
# One bit of byte 100 of the UIT copy's sector 3 (sector 122 * 32 + 3 = 3907).
flip_at=$((3907 * SECTOR + 100))
old=$(od -An -tu1 -j "$flip_at" -N1 "$work/flipped.flash" | tr -d ' ')
overwrite "$work/flipped.flash" "$flip_at" 1 "$(printf '\\%03o' $((old ^ 1)))"
cp "$good" "$work/nobackup.flash"
overwrite "$work/nobackup.flash" $((910 * BLOCK)) $((16 * BLOCK))

# verify: NAME FLASH EXIT PATTERN (over the --json object)
while IFS='|' read -r name flash status pattern; do
  [ -n "$name" ] || continue
  output=$("$kmaflash" verify --device "$(device "$work/$flash")" --folder "$samples" --json \
    --trace "$work/trace" 2>&1)
  got=$?
  if [ "$got" = "$status" ] && grep -Pq -- "$pattern" <<<"$output"; then
    pass "verify: $name"
  else
    fail "verify: $name: exit $got (want $status)" "$output"
  fi
  # Reads only: ReadId (00), ReadSector (01), ReadSpare (02).
  others=$(grep -cv '^C2 0[012] ' "$work/trace")
  [ "$others" = 0 ] && pass "verify: $name: reads only" ||
    fail "verify: $name: $others requests that are not reads" "$(grep -v '^C2 0[012] ' "$work/trace" | head)"
done <<'CASES'
as written|good.flash|0|"copies": \[(\{[^}]*"state": "whole"[^}]*\}(, )?){6}\], "whole": true
a flipped byte|flipped.flash|1|\{"image": "UIT", "copy": "primary", [^}]*"area": 122, "state": "differs", "sectors": 383, "differing": 1, "firstDiffering": 3907\}.*"whole": false
an erased backup|nobackup.flash|1|"image": "Font", "copy": "backup", [^}]*"area": 925, "state": "not-found".*"whole": false
CASES

# The people's text names the copy, the state and the sector.
# (Without the carriage returns that end a Windows program's lines.)
output=$("$kmaflash" verify --device "$(device "$work/flipped.flash")" --folder "$samples" 2>&1 |
  tr -d '\r')
if grep -q '^UIT copy .*differs .*block 122: 1 of 383 sectors differ, the first at sector 3907$' \
  <<<"$output" && grep -q '^1 of six copies are not whole$' <<<"$output"; then
  pass "verify: text"
else
  fail "verify: text" "$output"
fi

# dump: the whole flash gives back the flash file byte for byte, with reads only, and the
# simulated player made from it answers info as the player does.
"$kmaflash" dump --device "$(device "$good")" -o "$work/dumped.flash" --trace "$work/trace" \
  --json >"$work/out" 2>&1
if [ $? = 0 ] && cmp -s "$good" "$work/dumped.flash" &&
  grep -q '"sectorsRead": 32768, "failedSectors": 0' "$work/out"; then
  pass "dump: byte for byte"
else
  fail "dump: byte for byte" "$(cat "$work/out")" "$(cmp "$good" "$work/dumped.flash" 2>&1)"
fi
others=$(grep -cv '^C2 0[012] ' "$work/trace")
[ "$others" = 0 ] && pass "dump: reads only" || fail "dump: $others requests that are not reads"
"$kmaflash" info --device "$(device "$good")" --json >"$work/info-player"
"$kmaflash" info --device "$(device "$work/dumped.flash")" --json >"$work/info-dump"
cmp -s "$work/info-player" "$work/info-dump" && pass "dump: info as on the player" ||
  fail "dump: info" "$(diff "$work/info-player" "$work/info-dump")"

# --blocks: the blocks read are the player's, the rest erased; a sector that cannot be read is
# erased, named on standard error and counted, and the dump completes.
"$kmaflash" dump --device "$(device "$good"),read-error=70" -o "$work/part.flash" --blocks 2-3 \
  --json >"$work/out" 2>"$work/err"
status=$?
cp "$good" "$work/expected.flash"
overwrite "$work/expected.flash" 0 $((2 * BLOCK))
overwrite "$work/expected.flash" $((4 * BLOCK)) $((1020 * BLOCK))
overwrite "$work/expected.flash" $((70 * SECTOR)) $SECTOR
if [ $status = 0 ] && cmp -s "$work/expected.flash" "$work/part.flash" &&
  grep -q '"blocks": \[2, 3\], "sectorsRead": 63, "failedSectors": 1' "$work/out" &&
  tr -d '\r' <"$work/err" | grep -q '^kmaflash: sector 70 could not be read: written as erased$'; then
  pass "dump: --blocks and an unreadable sector"
else
  fail "dump: --blocks and an unreadable sector: exit $status" "$(cat "$work/out" "$work/err")" \
    "$(cmp "$work/expected.flash" "$work/part.flash" 2>&1)"
fi

# Usage: a range that is not one, one past the flash; the file is left as it was.
while IFS='|' read -r name blocks status pattern; do
  [ -n "$name" ] || continue
  cp "$good" "$work/kept.flash"
  output=$("$kmaflash" dump --device "$(device "$good")" -o "$work/kept.flash" \
    --blocks "$blocks" 2>&1)
  got=$?
  if [ "$got" = "$status" ] && grep -q -- "$pattern" <<<"$output" &&
    cmp -s "$good" "$work/kept.flash"; then
    pass "dump: $name"
  else
    fail "dump: $name: exit $got (want $status)" "$output"
  fi
done <<'CASES'
a range backwards|9-3|2|--blocks 9-3: give two block numbers
not a range|7|2|--blocks 7: give two block numbers
past the flash|1000-1024|1|the flash has blocks 0-1023
CASES

echo "failures=$failures"
[ $failures = 0 ]
