#!/bin/bash
# newcomer_cases.sh KMAFLASH SAMPLES: what a newcomer meets first. Files given in each other's
# slot, a history named in a folder that is not there, files that cannot be opened and what is
# wrong with them, an option mistyped, and what a run says it left behind. Each case is one row:
# the arguments, the exit status and a pattern of what is said. Prints each case; fails when any
# case fails.
kmaflash=$1
samples=$2
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
unset KMA_HISTORY

failures=0
pass() { echo "ok    $1"; }
fail() {
  echo "FAIL  $1"
  [ -n "$2" ] && printf '%s\n' "$2" | sed 's/^/      /' | tail -20
  failures=$((failures + 1))
}
# expect NAME STATUS WANTED PATTERN OUTPUT
expect() {
  if [ "$2" = "$3" ] && grep -Pzq -- "$4" <<<"$5"; then pass "$1"; else fail "$1: exit $2 (want $3)" "$5"; fi
}

uit=$work/KMA2700.uit
hzk=$work/KMA2700.hzk
cp "$samples/KMA2700.uit" "$uit"
cp "$samples/KMA2700.hzk" "$hzk"
cp "$uit" "$work/menu.bin"
cp "$hzk" "$work/font.dat"
cp "$uit" "$work/MENU.HZK"
mkdir "$work/folder.uit"
mkfifo "$work/fifo.uit"
export KMA_HISTORY=$work/history.db

# A player with a whole download on it, kept as a flash file: a refused start leaves it as it was.
flash=$work/player.flash
"$kmaflash" download --device "sim:chip=0x73,file=$flash" --folder "$work" >/dev/null 2>&1
cp "$flash" "$work/before.flash"
device="sim:chip=0x73,file=$flash"

# kept NAME STATUS WANTED PATTERN OUTPUT: as expect, and the player is byte for byte as it was.
kept() {
  if ! cmp -s "$flash" "$work/before.flash"; then
    fail "$1: the player changed"
    cp "$work/before.flash" "$flash"
  else
    expect "$@"
  fi
}

# 1. Files in each other's slot are refused before anything is written, naming both files and the
# slot each belongs to; any other name is taken.
output=$("$kmaflash" download --device "$device" --uit "$hzk" --hzk "$uit" 2>&1)
kept "swapped files" $? 2 \
  "^kmaflash: the files look swapped: --uit $hzk is a font file \(\.hzk\) and belongs to --hzk, --hzk $uit a UI file \(\.uit\) that belongs to --uit\. Nothing was written" "$output"
output=$("$kmaflash" download --device "$device" --uit "$work/MENU.HZK" --hzk "$hzk" 2>&1)
kept "a font name as the UI file, in capitals" $? 2 \
  "^kmaflash: --uit $work/MENU\.HZK is a font file \(\.hzk\) and belongs to --hzk; the UI file goes to --uit \(--hzk is $hzk\)" "$output"
output=$("$kmaflash" download --device "$device" --uit "$uit" --hzk "$uit" 2>&1)
kept "a UI name as the font file" $? 2 \
  "^kmaflash: --hzk $uit is a UI file \(\.uit\) and belongs to --uit; the font file goes to --hzk \(--uit is $uit\)" "$output"
output=$("$kmaflash" station --simulate "$device" --count 1 --uit "$hzk" --hzk "$uit" 2>&1)
kept "swapped files at a station" $? 2 "^kmaflash: the files look swapped" "$output"
output=$("$kmaflash" download --device sim:chip=0x73 --uit "$work/menu.bin" --hzk "$work/font.dat" 2>&1)
expect "other names are taken" $? 0 "已完成" "$output"

# 2. A store named in a folder that is not there is refused before anything is written, and the
# folder is not made (not even by root); listing it says so.
missing=$work/no-such-folder/deeper
output=$("$kmaflash" download --device "$device" --folder "$work" --history "$missing/h.db" 2>&1)
kept "--history in a missing folder" $? 2 \
  "^kmaflash: the history $missing/h\.db is in the folder $missing, which does not exist\. Nothing was written" "$output"
[ -e "$work/no-such-folder" ] && fail "--history in a missing folder: the folder was made"
output=$(KMA_HISTORY=$missing/h.db "$kmaflash" download --device "$device" --folder "$work" 2>&1)
kept "KMA_HISTORY in a missing folder" $? 2 "^kmaflash: the history $missing/h\.db is in the folder" "$output"
output=$("$kmaflash" station --simulate "$device" --count 1 --folder "$work" --history "$missing/h.db" 2>&1)
kept "a station's --history in a missing folder" $? 2 "^kmaflash: the history $missing/h\.db" "$output"
[ -e "$work/no-such-folder" ] && fail "a station's --history in a missing folder: the folder was made"
output=$("$kmaflash" download --device "$device" --folder "$work" --history "$work/folder.uit/h.db" 2>&1)
kept "--history in a folder that exists" $? 0 "已完成" "$output"
cp "$work/before.flash" "$flash"
output=$("$kmaflash" history --history "$missing/h.db" 2>&1)
expect "history of a store in a missing folder" $? 1 \
  "^kmaflash: the history $missing/h\.db is in the folder $missing, which does not exist\n$" "$output"
printf 'not a history' >"$work/garbage.db"
output=$("$kmaflash" history --history "$work/garbage.db" 2>&1)
expect "history of a store that cannot be read" $? 1 "^kmaflash: cannot read the history file $work/garbage\.db" "$output"
output=$("$kmaflash" history --history "$work/folder.uit" 2>&1)
expect "history of a folder" $? 1 "^kmaflash: the history file $work/folder\.uit is a folder" "$output"

# 4. A file that cannot be opened: the window's text, then what is wrong with it.
# opened NAME FILE CAUSE
opened() {
  local output status
  output=$(timeout 20 "$kmaflash" download --device "$device" --uit "$2" --hzk "$hzk" 2>&1)
  status=$?
  kept "download, $1" $status 1 \
    "kmaflash: UIT copy from $2: File open error: $3\. Nothing was written: the player is as it was\. Mend or replace the file" "$output"
  output=$(timeout 20 "$kmaflash" verify --device "$device" --uit "$2" --hzk "$hzk" 2>&1)
  expect "verify, $1" $? 1 "^kmaflash: UIT copy from $2: File open error: $3\n$" "$output"
  output=$(timeout 20 "$kmaflash" image check "$2" 2>&1)
  expect "image check, $1" $? 1 "^kmaflash: $2: File open error: $3\. Mend or replace the file\.\n$" "$output"
}
opened "a missing file" "$work/missing.uit" "no such file"
opened "a folder" "$work/folder.uit" "is a folder"
opened "/dev/zero" /dev/zero "not a plain file"
opened "a FIFO" "$work/fifo.uit" "not a plain file"
# A file of the kernel's says it is regular, but a read of it waits for the kernel's next line.
[ -e /proc/kmsg ] && opened "/proc/kmsg" /proc/kmsg "not a plain file"
opened "a file under /sys" /sys/kernel/uevent_seqnum "not a plain file"

# 3. A run that fails after the format says the player is unusable until a whole download is
# written, and how to get there; a station's line says the same.
output=$("$kmaflash" download --device sim:chip=0x73,fail-after=300 --folder "$work" 2>&1)
expect "a run that failed in the middle" $? 1 \
  "kmaflash: the last request: .*\nkmaflash: The player is unusable until a whole download is written to it: plug it in again and run the download once more\.\nkmaflash: the run is recorded in" "$output"
output=$("$kmaflash" station --simulate sim:chip=0x73,fail-after=300 --count 1 --folder "$work" 2>&1)
expect "a station's run that failed in the middle" $? 1 \
  "sim1: ended failed; unusable until a whole download is written: plug it in again to write it once more\n" "$output"
output=$("$kmaflash" download --device sim:chip=0x12 --folder "$work" 2>&1)
expect "a start that wrote nothing says nothing of it" $? 1 "(?s)^(?!.*unusable).*请确认是否为本公司的MP3！" "$output"

# 5. A download ends with one line that names the store its record went to, and the store
# then lists the run.
output=$("$kmaflash" download --device sim:chip=0x73 --folder "$work" 2>&1 >/dev/null)
expect "a download names its store at the end" $? 0 \
  "^kmaflash: the run is recorded in $work/history\.db; 'kmaflash history' lists it\.\n$" "$output"
output=$("$kmaflash" download --device sim:chip=0x73 --folder "$work" --history "$work/named.db" 2>&1 >/dev/null)
expect "a download names the store it was given" $? 0 \
  "^kmaflash: the run is recorded in $work/named\.db; 'kmaflash history --history $work/named\.db' lists it\.\n$" "$output"
output=$("$kmaflash" history --history "$work/named.db" 2>&1)
expect "the store named lists the run" $? 0 "done  .*0x73 .*\n1 run: 1 done, 0 failed \($work/named\.db\)" "$output"
printf 'not a history' >"$work/junk.db"
output=$("$kmaflash" download --device sim:chip=0x73 --folder "$work" --history "$work/junk.db" 2>&1 >/dev/null)
expect "a record the store did not take is not said to be in it" $? 0 \
  "(?s)^(?!.*recorded in).*it waits in $work/junk\.db-pending" "$output"
output=$("$kmaflash" download --device sim:chip=0x73 --folder "$work" --json 2>&1)
expect "--json keeps its one object" $? 0 "^\{[^\n]*\}\n$" "$output"

# An option mistyped is named with the nearest one; a disk that is not removable is refused
# with what insisting risks before the option that insists.
output=$("$kmaflash" download --device "$device" --fodler "$work" 2>&1)
kept "a mistyped option" $? 2 "^kmaflash: unknown option --fodler \(did you mean --folder\?\)" "$output"
output=$("$kmaflash" image check --jsno "$uit" 2>&1)
expect "a mistyped option of image check" $? 2 "^kmaflash: unknown option --jsno \(did you mean --json\?\)" "$output"
output=$("$kmaflash" info --device /dev/null 2>&1)
expect "a disk that is not removable" $? 1 \
  "^kmaflash: no disk the system lists is /dev/null\..*may change or erase what that disk holds.*give --any-disk" "$output"

echo "failures=$failures"
[ "$failures" = 0 ]
