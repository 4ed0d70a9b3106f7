#!/bin/bash
# station_cli.sh KMAFLASH SAMPLES: kmaflash station run as a program: a table of whole stations
# on simulated players with their exit status and output, two programs on one simulated player,
# and the interrupts. Prints each case; fails when any case fails.
kmaflash=$1
samples=$2
work=$(mktemp -d) || exit 2
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
# The history of these runs in a file of the test's own.
export XDG_STATE_HOME=$work/state
unset KMA_HISTORY

mkdir -p "$work/good" "$work/badsum"
cp "$samples/KMA2700.uit" "$samples/KMA2700.hzk" "$work/good/"
cp "$work/good/"* "$work/badsum/"
printf 'X' | dd of="$work/badsum/KMA2700.hzk" bs=1 seek=4096 conv=notrunc 2>/dev/null

failures=0
report() {  # report NAME OK OUTPUT
  if [ "$2" = 1 ]; then
    echo "ok    $1"
  else
    echo "FAIL  $1, output:"
    printf '%s\n' "$3" | sed 's/^/      /' | tail -20
    failures=$((failures + 1))
  fi
}

# check NAME STATUS PATTERN ARGUMENTS...: a whole station, its output (standard output and error
# together) holding PATTERN.
check() {
  local name=$1 expected=$2 pattern=$3
  shift 3
  local output status
  output=$("$kmaflash" station "$@" 2>&1)
  status=$?
  local ok=0
  [ "$status" = "$expected" ] && grep -Pzq -- "$pattern" <<<"$output" && ok=1
  report "$name (exit $status)" $ok "$output"
}

good=(--folder "$work/good")
check "three players written, one ignored, the late one leaving" 0 \
  '(?s)"event": "ignored", "player": "sim4".*"event": "left", "player": "sim3".*"event": "finished", "done": 3, "failed": 0, "running": 0\}\n$' \
  "${good[@]}" --json --count 3 --simulate sim:chip=0x73 --simulate sim:chip=0xF1,chips=2 \
  --simulate sim:chip=0x75,arrive-ms=50,leave=1 --simulate sim:chip=0x42
history_json=$("$kmaflash" history --json 2>&1)
ok=0
[ "$(grep -o '"program": "kmaflash station"' <<<"$history_json" | wc -l)" = 3 ] &&
  grep -q '"done": 3, "failed": 0' <<<"$history_json" && ok=1
report "every run of the station in the history" $ok "$history_json"
# The two runs end in either order. The 400th request lies after the format (the check before it
# sends some 316 on this chip), so the run fails rather than being refused.
check "a run that fails fails the station" 1 \
  '(?s)^(?=.*"player": "sim1", "result": "failed")(?=.*"player": "sim2", "result": "done").*"done": 1, "failed": 1' \
  "${good[@]}" --json --count 2 --simulate sim:fail-after=400 --simulate sim:chip=0x73
output=$("$kmaflash" station "${good[@]}" --json --count 2 --max 1 --simulate sim --simulate sim 2>&1)
status=$?
# The most runs between their "started" and their "ended" at any moment.
most=$(awk '/"event": "started"/ { if (++n > most) most = n } /"event": "ended"/ { --n }
            END { print most }' <<<"$output")
ok=0
[ "$status" = 0 ] && [ "$most" = 1 ] && [ "$(grep -c '"result": "done"' <<<"$output")" = 2 ] && ok=1
report "at most one at once (exit $status, at most $most)" $ok "$output"
check "runs into a store named on the command line" 0 '"done": 1, "failed": 0' \
  "${good[@]}" --json --count 1 --simulate sim --history "$work/other.db"
output=$("$kmaflash" history --long --history "$work/other.db" 2>&1)
ok=0
grep -Pzq '(?s)  done  .*\n    id [0-9a-f]{32}, kmaflash station [0-9.]+ on [^\n]*\n    device sim, .*\n1 run: 1 done' <<<"$output" && ok=1
report "which has them" $ok "$output"
check "lines and the table at the end when not on a terminal" 0 \
  '(?s)sim1: ended done\n.*sim1 +0x73 +状态：已完成 +100%  done\ndone 1, failed 0, running 0\n$' \
  "${good[@]}" --count 1 --simulate sim
check "a damaged image file: the station does not start" 1 \
  '^kmaflash: .*KMA2700.hzk: damaged \(its checksum does not match\); the station does not start\n$' \
  --folder "$work/badsum" --json --count 1 --simulate sim
# The folders looked in come first, then the window's message, as kmaflash download says it.
check "no image files: the station does not start" 1 \
  "^kmaflash: looked for the .uit and .hzk files in:\n  $work\nkmaflash: UIT文件已损坏，请修复！\n\$" \
  --folder "$work" --count 1 --simulate sim
# A UI file larger than a download can load: refused at start, as kmaflash download refuses it.
mkdir -p "$work/big"
cp "$work/good/KMA2700.hzk" "$work/big/"
head -c $((5 * 1024 * 1024 + 1)) /dev/zero >"$work/big/KMA2700.uit"
check "a UI file over 5 MiB: the station does not start" 1 \
  '^kmaflash: .*KMA2700.uit: larger than the 5 MiB a download can load \(File size error\); the station does not start\n$' \
  --folder "$work/big" --json --count 1 --simulate sim
check "one flash file given twice" 2 'one flash file is one player' \
  "${good[@]}" --count 2 --simulate sim:file="$work/twice.flash" --simulate sim:chip=0x75,file="$work/twice.flash"
# A hub of three ports with labels; a fourth player on another hub is shown and never written.
printf '# hub 1\n1-2.3 = A3\n1-2.1 = A1\n1-2.2 = A2   # the middle one\n' >"$work/slots"
check "a station's own ports, in label order, by their labels" 0 \
  '(?s)^(?=.*"event": "not-ours", "player": "3-1", "text": "port 3-1")(?=.*"event": "arrived", "player": "A3", "device": "sim:port=1-2.3", "port": "1-2.3", "label": "A3")(?=.*"done": 3, "failed": 0)' \
  "${good[@]}" --json --count 3 --slots "$work/slots" --ports '1-2.*' \
  --simulate sim:port=1-2.3 --simulate sim:port=3-1 --simulate sim:port=1-2.1 \
  --simulate sim:port=1-2.2
check "rows in label order" 0 \
  '(?s)A1 +0x73 .*done\nA2 +0x73 .*done\nA3 +0x73 .*done\n3-1 +- .*not this station.s: port 3-1\n' \
  "${good[@]}" --count 3 --slots "$work/slots" --ports '1-2.*' \
  --simulate sim:port=1-2.3 --simulate sim:port=3-1 --simulate sim:port=1-2.1 \
  --simulate sim:port=1-2.2
printf '1-2.1 = A1\n1-2.2 = A1\n' >"$work/slots-twice"
check "a slots file with a label twice" 2 'slots file .*slots-twice, line 2: label A1 is given to a second port' \
  "${good[@]}" --count 1 --slots "$work/slots-twice" --simulate sim
check "a slots file that is not there" 2 'cannot read the slots file' \
  "${good[@]}" --count 1 --slots "$work/no-slots" --simulate sim
# A recipe locks the files: a changed one is refused with nothing written, and so is a chip the
# recipe does not allow.
"$kmaflash" recipe make "${good[@]}" --chips 0x73,0xF1 -o "$work/line.recipe"
ok=0
grep -q '"name": "KMA2700.hzk"' "$work/line.recipe" && grep -q '"chips": \[' "$work/line.recipe" &&
  grep -q "\"sha256\": \"$(sha256sum "$work/good/KMA2700.uit" | cut -d' ' -f1)\"" "$work/line.recipe" &&
  ok=1
report "recipe make names the files by their digest" $ok "$(cat "$work/line.recipe")"
check "a station with its recipe" 0 '"done": 1, "failed": 0' \
  "${good[@]}" --json --count 1 --recipe "$work/line.recipe" --simulate sim:chip=0x73
check "a chip the recipe does not allow" 0 \
  '(?s)"player": "sim1", "text": "chip 0x76: the recipe allows 0x73, 0xF1 only; nothing written".*"done": 1' \
  "${good[@]}" --json --count 1 --recipe "$work/line.recipe" --simulate sim:chip=0x76 \
  --simulate sim:chip=0xF1
mkdir -p "$work/changed" && cp "$work/good/"* "$work/changed/"
# A whole font file of other bytes: sound, only not the recipe's.
head -c 40000 /dev/zero | tr '\0' 'F' >"$work/other-body"
"$kmaflash" image pack --body "$work/other-body" -o "$work/changed/KMA2700.hzk"
check "a changed file: the station does not start and writes nothing" 1 \
  "^kmaflash: .*changed/KMA2700.hzk: its SHA-256 [0-9a-f]{64} differs from the recipe's [0-9a-f]{64} \\(.*line.recipe\\); the station does not start\n$" \
  --folder "$work/changed" --count 1 --recipe "$work/line.recipe" \
  --simulate "sim:file=$work/fresh.flash"
ok=0
[ ! -e "$work/fresh.flash" ] && ok=1
report "the player of the refused station never opened" $ok ""
output=$("$kmaflash" download --device "sim:file=$work/fresh.flash" --folder "$work/changed" \
  --recipe "$work/line.recipe" 2>&1)
status=$?
ok=0
[ "$status" = 1 ] && [ ! -e "$work/fresh.flash" ] &&
  grep -q 'differs from the recipe.s .*Nothing was written' <<<"$output" && ok=1
report "download refuses a changed file by its recipe (exit $status)" $ok "$output"
output=$("$kmaflash" download --device "sim:chip=0x76,file=$work/fresh.flash" "${good[@]}" \
  --recipe "$work/line.recipe" 2>&1)
status=$?
ok=0
[ "$status" = 1 ] && grep -q 'chip 0x76: the recipe .* allows 0x73, 0xF1 only. Nothing was written' <<<"$output" &&
  ok=1
report "download refuses a chip the recipe does not allow (exit $status)" $ok "$output"
# kmaflash verify is recorded as a verification: its copies read back, none written.
"$kmaflash" download --device "sim:file=$work/verified.flash" "${good[@]}" >/dev/null 2>&1
"$kmaflash" verify --device "sim:file=$work/verified.flash" "${good[@]}" \
  --history "$work/verify.db" --lot L1 --operator ann >/dev/null 2>&1
output=$("$kmaflash" history --history "$work/verify.db" --json 2>&1)
ok=0
grep -q '"program": "kmaflash verify"' <<<"$output" && grep -q '"written": true' <<<"$output" ||
  { grep -q '"program": "kmaflash verify"' <<<"$output" && grep -q '"readBack": true' <<<"$output" &&
    ok=1; }
report "kmaflash verify recorded as a verification" $ok "$output"
# The records' context on the command line; a serial written done before in the lot is marked,
# and its run goes on.
check "a serial written before in the lot" 0 \
  '(?s)"event": "started", "player": "sim2", "writtenBefore": true.*"done": 2, "failed": 0' \
  "${good[@]}" --json --count 2 --max 1 --lot L-7 --operator ann --station-name line-3 \
  --history "$work/lot.db" --simulate "sim:serial=SN-1,file=$work/lot1.flash" \
  --simulate "sim:serial=SN-1,file=$work/lot2.flash,arrive-ms=20"
check "--count 0" 2 'count' "${good[@]}" --count 0 --simulate sim
check "--max 0" 2 'max' "${good[@]}" --max 0 --simulate sim
check "--max 0 gives the range in plain numbers" 2 \
  '^kmaflash: --max: 0 is out of range: give a whole number from 1 to 2147483647, in decimal digits\n' \
  "${good[@]}" --max 0 --simulate sim
check "--count 0x10 is no count" 2 '^kmaflash: --count: 0x10 is not a count: ' \
  "${good[@]}" --count 0x10 --simulate sim
check "--count past what a station counts" 2 '^kmaflash: --count: 99999999999 is out of range: ' \
  "${good[@]}" --count 99999999999 --simulate sim
check "a count no player left can reach ends with the tally" 1 \
  '(?s)"event": "ignored", "player": "sim2".*"event": "finished", "done": 1, "failed": 0, "running": 0\}\n$' \
  "${good[@]}" --json --count 3 --simulate sim --simulate sim:chip=0x12
check "a malformed simulated player" 2 "sim:bogus=1: unknown sim option 'bogus'" \
  "${good[@]}" --simulate sim:bogus=1
check "--folder with --uit" 2 'excludes' "${good[@]}" --uit "$work/good/KMA2700.uit" \
  --hzk "$work/good/KMA2700.hzk" --simulate sim

# Stations in the background whose events the script reads as they come.
# start_station NAME ARGUMENTS...: its pid in ${pid[NAME]}, its events read through ${fd[NAME]}.
declare -A pid fd
start_station() {
  local name=$1
  shift
  mkfifo "$work/$name.fifo"
  "$kmaflash" station "${good[@]}" --json "$@" >"$work/$name.fifo" 2>&1 &
  pid[$name]=$!
  pids+=($!)
  exec {fd[$name]}<"$work/$name.fifo"
  : >"$work/$name.events"
}
# wait_for NAME PATTERN: reads the station's events until one matches.
wait_for() {
  local line
  while IFS= read -r -u "${fd[$1]}" line; do
    printf '%s\n' "$line" >>"$work/$1.events"
    grep -q -- "$2" <<<"$line" && return 0
  done
  return 1
}
# finish_station NAME: the rest of its events; its exit status in $status.
finish_station() {
  local line
  while IFS= read -r -u "${fd[$1]}" line; do printf '%s\n' "$line" >>"$work/$1.events"; done
  wait "${pid[$1]}"
  status=$?
}

# Two programs on one simulated player: while a station writes it, kmaflash download and a
# second station are refused it, and the second station, interrupted with nothing running, ends.
slow=sim:chip=0x73,latency-us=500,file="$work/p.flash"
start_station first --count 1 --simulate "$slow"
wait_for first '"event": "started"'
output=$("$kmaflash" download --device "$slow" --folder "$work/good" 2>&1)
download_status=$?
start_station second --simulate "$slow"
wait_for second '"event": "in-use"'
kill -INT "${pid[second]}"
finish_station second
second_status=$status
finish_station first
ok=0
[ "$download_status" = 1 ] && grep -q 'p.flash is in use by another program' <<<"$output" &&
  [ "$second_status" = 0 ] && grep -q '"done": 0, "failed": 0, "running": 0' "$work/second.events" &&
  ! grep -q '"started"' "$work/second.events" &&
  [ "$status" = 0 ] && grep -q '"result": "done"' "$work/first.events" && ok=1
report "one player, one writer: kmaflash download and a second station refused" $ok "$output
second station: exit $second_status
$(cat "$work/second.events")
first station: exit $status
$(cat "$work/first.events")"

# During a run the first interrupt is refused; a second one stops every run.
start_station stopped --simulate sim:chip=0x73,latency-us=500 --simulate sim:chip=0xF1,latency-us=500
wait_for stopped '"event": "started"'
wait_for stopped '"event": "started"'
kill -INT "${pid[stopped]}"
wait_for stopped '"event": "interrupt-refused"'
kill -TERM "${pid[stopped]}"
finish_station stopped
ok=0
[ "$status" = 1 ] && grep -q '"event": "stopping"' "$work/stopped.events" &&
  [ "$(grep -c '"result": "failed"' "$work/stopped.events")" = 2 ] &&
  grep -q '"done": 0, "failed": 2, "running": 0' "$work/stopped.events" && ok=1
report "interrupts: the first refused, the second stops every run" $ok \
  "exit $status
$(cat "$work/stopped.events")"

# Asked for a run that never came: interrupted, the station did not do its work.
start_station short --count 1 --simulate sim:chip=0x42
wait_for short '"event": "ignored"'
kill -INT "${pid[short]}"
finish_station short
ok=0
[ "$status" = 1 ] && grep -q '"done": 0, "failed": 0, "running": 0' "$work/short.events" && ok=1
report "--count 1 with every player ignored, then Ctrl-C" $ok "exit $status
$(cat "$work/short.events")"

echo "failures=$failures"
exit $((failures > 0))
