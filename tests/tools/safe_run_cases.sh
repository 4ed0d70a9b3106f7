#!/bin/bash
# safe_run_cases.sh KMAFLASH SAMPLES [DOWNLOADER]: kmaflash download's check before the format,
# its ends, its answer to stop requests against a slow simulated player, and the command-line
# conventions of kmaflash and the Downloader. Prints each case; fails when any case fails.
kmaflash=$1
samples=$2
downloader=$3
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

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

mkdir -p "$work/good"
cp "$samples/KMA2700.uit" "$samples/KMA2700.hzk" "$work/good/"
uit=$work/good/KMA2700.uit
hzk=$work/good/KMA2700.hzk
cp "$uit" "$work/wrongkey.uit"
printf 'X' | dd of="$work/wrongkey.uit" bs=1 seek=0 conv=notrunc 2>/dev/null
cp "$hzk" "$work/badsum.hzk"
printf 'X' | dd of="$work/badsum.hzk" bs=1 seek=4096 conv=notrunc 2>/dev/null
head -c $((1024 * 1024 + 1)) /dev/zero | tr '\0' 'f' >"$work/font.body"
"$kmaflash" image pack --body "$work/font.body" -o "$work/large.hzk" >/dev/null
head -c $((640 * 1024 + 1)) /dev/zero | tr '\0' 'u' >"$work/uit.body"
"$kmaflash" image pack --body "$work/uit.body" -o "$work/large.uit" >/dev/null

# A player with a whole download on it, kept as a flash file.
flash=$work/player.flash
"$kmaflash" download --device "sim:chip=0x73,file=$flash" --folder "$work/good" >/dev/null 2>&1
cp "$flash" "$work/before.flash"

# The check before the format: each case is refused with exit 1, names the image and the file,
# and leaves the flash file as it was.
# refuse NAME UIT HZK PATTERN
refuse() {
  local output status
  output=$("$kmaflash" download --device "sim:chip=0x73,file=$flash" --uit "$2" --hzk "$3" \
    --json 2>&1)
  status=$?
  if ! cmp -s "$flash" "$work/before.flash"; then
    fail "refused, $1: the flash file changed"
    cp "$work/before.flash" "$flash"
  else
    expect "refused, $1" $status 1 "$4.*\"end\": \"refused\"" "$output"
  fi
}
refuse "UIT file missing" "$work/missing.uit" "$hzk" \
  "(?s)kmaflash: UIT copy from $work/missing.uit: File open error.*\"refused\": \{\"image\": \"UIT\", \"copy\": \"primary\", \"file\": \"$work/missing.uit\", \"error\": \"File open error\"\}"
refuse "UIT key" "$work/wrongkey.uit" "$hzk" "(?s)UIT copy from $work/wrongkey.uit: File Key error"
refuse "Font checksum" "$uit" "$work/badsum.hzk" "(?s)Font copy from $work/badsum.hzk: File CheckSum error"
refuse "Font over its area" "$uit" "$work/large.hzk" "(?s)Font copy from $work/large.hzk: File size error"
refuse "UIT over its backup area" "$work/large.uit" "$hzk" \
  "(?s)UIT backup copy from $work/large.uit: Backup size error"

# A bad block inside the Font area (the format lays the area out around block 59) holds no row:
# a Font file of the area's 64 good blocks and one sector more is refused before the format, the
# flash file byte for byte as it was.
badflash=$work/bad-block.flash
"$kmaflash" download --device "sim:chip=0x73,bad=59,file=$badflash" --folder "$work/good" \
  >/dev/null 2>&1
cp "$badflash" "$work/bad-block-before.flash"
head -c $((1024 * 1024 + 512)) /dev/zero | tr '\0' 'g' >"$work/sector-over.body"
"$kmaflash" image pack --body "$work/sector-over.body" -o "$work/sector-over.hzk" >/dev/null
output=$("$kmaflash" download --device "sim:chip=0x73,bad=59,file=$badflash" --uit "$uit" \
  --hzk "$work/sector-over.hzk" --json 2>&1)
status=$?
if cmp -s "$badflash" "$work/bad-block-before.flash"; then
  expect "refused, Font a sector over the good blocks of its area" $status 1 \
    "(?s)Font copy from $work/sector-over.hzk: File size error.*\"end\": \"refused\"" "$output"
else
  fail "refused, Font a sector over the good blocks of its area: the flash file changed"
fi

# A run that goes well: the bar's reports end at 100, and plain lines when not on a terminal.
output=$("$kmaflash" download --device sim:chip=0x73 --folder "$work/good" 2>&1)
expect "plain lines off a terminal" $? 0 '(?s)^状态：正在格式化…\n状态：正在传送IMPM文件…\n.*状态：已完成\nkmaflash: the run is recorded in [^\n]*\n$' "$output"

# Stop requests, against a player slow enough that the run is still going. The run has begun
# (and answers stop requests) once its first request, the format, has been sent: -v shows it.
# stop_run NAME LATENCY SIGNALS...: sends each signal after the line the one before it causes.
stop_run() {
  local name=$1 latency=$2
  shift 2
  rm -f "$work/stop.flash"
  coproc RUN { exec "$kmaflash" download --device "sim:chip=0x73,latency-us=$latency,file=$work/stop.flash" \
    --folder "$work/good" --json -v 2>&1; }
  local pid=$RUN_PID out=${RUN[0]} line seen=""
  while IFS= read -r line <&"$out"; do
    seen+="$line"$'\n'
    [[ $line == "C2 07 "* ]] && break
  done
  for signal in "$@"; do
    kill -s "$signal" "$pid"
    # A refused request answers with a line; a stop, a HUP answer nothing to wait for.
    if [ "$signal" = INT ] || [ "$signal" = TERM ]; then
      while IFS= read -r line <&"$out"; do
        seen+="$line"$'\n'
        [[ $line == *"the download goes on"* || $line == *"stopping the download"* ]] && break
      done
    fi
  done
  seen+=$(cat <&"$out")
  wait "$pid"
  stop_status=$?
  stop_output=$seen
}
stop_run "two" 3000 INT INT
size=$(stat -c %s "$work/stop.flash" 2>/dev/null)
expect "second SIGINT stops the run: summary, flash file saved, exit 130" $stop_status 130 \
  '(?s)the download goes on.*second stop request within 5 seconds.*stopping the download at its next request.*"end": "interrupted", "closedCleanly": true' \
  "$stop_output"
[ "$size" = 17301504 ] && pass "the stopped run's flash file is whole" || fail "stopped run's flash file: size $size"
stop_run "term" 3000 TERM INT
expect "SIGTERM then SIGINT stop the run" $stop_status 130 '"end": "interrupted"' "$stop_output"
stop_run "hup and one int" 200 HUP INT
expect "SIGHUP and a single SIGINT: the run completes" $stop_status 0 \
  '(?s)the download goes on.*"end": "done", "closedCleanly": true' "$stop_output"

# Versions, help and usage errors.
output=$("$kmaflash" --version 2>&1)
expect "kmaflash --version" $? 0 '^kmaflash 2\.01\n?$' "$output"
if [ -n "$downloader" ]; then
  output=$(QT_QPA_PLATFORM=offscreen "$downloader" --version 2>&1)
  expect "Downloader --version" $? 0 'Downloader 2\.01' "$output"
  output=$(QT_QPA_PLATFORM=offscreen "$downloader" --help 2>&1)
  expect "Downloader --help" $? 0 'usage: Downloader .*--version' "$output"
  # Without any display (a build machine, a package check): no window is needed to answer.
  output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$downloader" --version 2>&1)
  expect "Downloader --version without a display" $? 0 '^Downloader 2\.01\n?$' "$output"
  output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$downloader" --help 2>&1)
  expect "Downloader --help without a display" $? 0 'usage: Downloader .*--version' "$output"
  # A usage error is told as a usage error, not as the toolkit's abort for want of a display.
  output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$downloader" --bogus 2>&1)
  expect "Downloader --bogus without a display" $? 2 '^Downloader: unknown argument: --bogus' "$output"
  # Without a font for the window's Chinese texts, standard error names the font missing; with
  # one (where this machine has one), it says nothing of fonts.
  font_line='no font for Simplified Chinese is installed.*fonts-noto-cjk.*fonts-wqy-microhei'
  window_stderr() {  # ENV...: the window's standard error once it has started
    local runtime err pid
    runtime=$(mktemp -d)
    err=$runtime/stderr
    env XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen "$@" "$downloader" --simulate 2>"$err" &
    pid=$!
    # Past the look at the fonts once the window takes its single-instance lock in the runtime
    # folder (or it has ended).
    for _ in $(seq 300); do
      compgen -G "$runtime/*.lock" >/dev/null && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    cat "$err"
    rm -rf "$runtime"
  }
  mkdir -p "$work/latin-fonts" "$work/fc-cache"
  cp -r /usr/share/fonts/truetype/dejavu "$work/latin-fonts/" 2>/dev/null || true
  printf '<?xml version="1.0"?>\n<fontconfig><dir>%s</dir><cachedir>%s</cachedir></fontconfig>\n' \
    "$work/latin-fonts" "$work/fc-cache" >"$work/latin-fonts.conf"
  output=$(window_stderr FONTCONFIG_FILE="$work/latin-fonts.conf")
  expect "Downloader without a Chinese font names it" 0 0 "^Downloader: $font_line" "$output"
  if [ -n "$(fc-list :lang=zh-cn 2>/dev/null)" ]; then
    output=$(window_stderr KMA_FONTS=system)
    if grep -q 'no font' <<<"$output"; then fail "Downloader with a Chinese font" "$output"
    else pass "Downloader with a Chinese font says nothing of fonts"; fi
  fi
  # The toolkit's own options still reach it.
  output=$(env -u DISPLAY "$downloader" -platform offscreen --version 2>&1)
  expect "Downloader -platform offscreen --version" $? 0 'Downloader 2\.01' "$output"
fi
output=$("$kmaflash" frobnicate --device sim 2>&1)
expect "unknown command named" $? 2 "^kmaflash: unknown command 'frobnicate' \(commands: info, image, download" "$output"
output=$("$kmaflash" download --folder "$work/good" 2>&1)
expect "usage error starts with kmaflash:" $? 2 '^kmaflash: .*device' "$output"
output=$("$kmaflash" 2>&1)
expect "no command" $? 2 '^kmaflash: ' "$output"

# Failures as JSON objects with an error member.
output=$("$kmaflash" info --device sim:chip=0x12 --json 2>/dev/null)
expect "info --json of an unknown chip" $? 1 '^\{"error": "请确认是否为本公司的MP3！"\}\n?$' "$output"
output=$("$kmaflash" info --device sim:chip=0x73,kernel-checksum=bad --json 2>/dev/null)
expect "info --json of a damaged kernel block" $? 1 '^\{"error": "kernelblk chksum error !"\}' "$output"
output=$("$kmaflash" image check "$work/wrongkey.uit" --json 2>/dev/null)
expect "image check --json of a wrong key" $? 1 '"verdict": "refused", "error": "File Key error"\}' "$output"
output=$("$kmaflash" image check "$work/missing.uit" --json 2>/dev/null)
expect "image check --json of a missing file" $? 1 "^\\{\"file\": \"$work/missing.uit\", \"error\": \"File open error\", \"cause\": \"no such file\"\\}" "$output"
output=$("$kmaflash" image check "$uit" --json 2>/dev/null)
expect "image check --json of a good file" $? 0 '"keyMatches": true.*"verdict": "ok"\}' "$output"

echo "failures=$failures"
[ "$failures" = 0 ]
