# The player's disk as kmaflash lists it, and info and download by node and by letter, each
# byte for byte what the same device string gives in-process on the host.
mkdir -p /tmp/run && cd /tmp/run
check "the USB and SCSI modules load" load_modules 1
make_gadget 0
start_player 0 "$DEVICE_STRING"
t0=$(now)
if disk=$(wait_disk 0); then
  pass "the player's disk appears as $disk in $(elapsed "$t0" "$(now)") s"
else
  fail "the player's disk appears"
fi
name=${disk#/dev/}
check "$disk is removable" [ "$(cat /sys/block/$name/removable)" = 1 ]
check "$disk has an sg node" [ -d /sys/block/$name/device/scsi_generic ]

kmaflash list --json >list.json
entry=$(tr '{' '\n' <list.json | grep "\"device\": \"$disk\"")
info "list: $entry"
letter=$(letter_of "$disk")
check "kmaflash list: $disk has a letter ($letter)" [ -n "$letter" ]
check "kmaflash list: $disk is removable" eval 'echo "$entry" | grep -q "\"type\": \"removable\""'
check "kmaflash list: $disk is the player the tracking takes" \
  eval 'echo "$entry" | grep -q "\"player\": true"'

for by in "$disk" "$letter"; do
  kmaflash info --device "$by" --trace info.trace >info.out 2>info.err
  check "info --device $by: exit 0" [ $? = 0 ]
  same "info --device $by: output as on the host" info.out
  same "info --device $by: trace as on the host" info.trace
done

for by in node letter; do
  stop_player 0
  rm -f player.flash
  start_player 0 "$DEVICE_STRING"
  disk=$(wait_disk 0) || fail "the player's disk comes back"
  device=$disk
  [ "$by" = letter ] && device=$(letter_of "$disk")
  t0=$(now)
  kmaflash download --device "$device" --folder "$FOLDER" --events --trace download.trace \
    >download.out 2>download.err
  status=$?
  info "download --device $device: $(elapsed "$t0" "$(now)") s"
  check "download --device $device ($by): exit 0" [ $status = 0 ]
  stop_player 0
  same "download --device $device: output as on the host" download.out
  same "download --device $device: trace as on the host" download.trace
  same "download --device $device: flash as on the host" player.flash
done
