# Hot-plug: the Downloader's Linux notice source (no udevd here: straight from the kernel) sees
# the player's disk arrive under its letter and leave.
mkdir -p /tmp/run && cd /tmp/run
load_modules 1 || fail "the USB and SCSI modules load"
make_gadget 0
if ! command -v kma-disk-watch >/dev/null; then
  fail "kma-disk-watch is in the guest"
else
  mkfifo watch.fifo
  kma-disk-watch >watch.fifo 2>watch.err &
  watcher=$!
  exec 3<watch.fifo
  read -t 20 -r line <&3
  check "the notice source listens ($line)" [ "$line" = watching ]
  start_player 0 "$DEVICE_STRING"
  disk=$(wait_disk 0)
  read -t 20 -r line <&3
  check "the player's disk $disk arrives ($line)" [ "$line" = "arrival C:" ]
  unplug 0
  read -t 20 -r line <&3
  check "the player's disk leaves ($line)" [ "$line" = "removal C:" ]
  kill "$watcher"
  exec 3<&-
  stop_player 0
fi
