# The player unplugged (its gadget unbound) at four points of a download: each run ends within
# seconds in the failure end, exit 1, saying the player was unplugged; after a replug a new
# download completes and reads back whole.
mkdir -p /tmp/run && cd /tmp/run
load_modules 1 || fail "the USB and SCSI modules load"
make_gadget 0

# ends_unplugged WHAT [SINCE]: the last download failed as an unplug should, within 10 s of
# the unplug at SINCE (the whole run when not given).
ends_unplugged() {
  check "$1: exit 1" [ "$status" = 1 ]
  if [ -n "${2:-}" ]; then
    after=$(elapsed "$2" "$ended")
    check "$1: ended $after s after the unplug" awk -v t="$after" 'BEGIN {exit !(t < 10)}'
  else
    check "$1: ended in $took s" awk -v t="$took" 'BEGIN {exit !(t < 10)}'
  fi
  if grep -qi "unplugged" download.err download.out; then
    pass "$1: the message says the player was unplugged"
  else
    fail "$1: the message says the player was unplugged ($(tail -c 300 download.err | tr '\n' ' '))"
  fi
}

# download DEVICE: one run, timed, its exit status in $status; a hang is ended at 120 s.
download() {
  t0=$(now)
  timeout 120 kmaflash download --device "$1" --folder "$FOLDER" --events >download.out \
    2>download.err
  status=$?
  ended=$(now)
  took=$(elapsed "$t0" "$ended")
}

# replugged_download: plugs the player back in; a new download completes.
replugged_download() {
  plug 0 2>/dev/null
  if disk=$(wait_disk 0); then pass "$1: the disk comes back after the replug"; else
    fail "$1: the disk comes back after the replug"; return; fi
  download "$disk"
  check "$1: a download after the replug completes ($took s)" [ "$status" = 0 ]
  check "$1: it reads back whole" grep -q "^status 状态：已完成" download.out
}

for point in format impm font-verify; do
  n=$(cat "/kma/expected/unplug-$point")
  start_player 0 "$DEVICE_STRING" --unplug-at "$n"
  disk=$(wait_disk 0) || fail "unplug during $point: the disk appears"
  download "$disk"
  ends_unplugged "unplug during $point (request $n)" "$(sed -n 's/^unplugged-at //p' /tmp/player0.out)"
  wait_gone 0 || fail "unplug during $point: the disk goes away"
  [ "$point" = font-verify ] || stop_player 0
done

# The same player plugged in again: a run completes, the player is unplugged, the next run
# fails, and after another replug a run completes again.
replugged_download "unplug during font-verify"
unplug 0
wait_gone 0
download "$disk"
ends_unplugged "unplug between two runs"
replugged_download "unplug between two runs"
stop_player 0
