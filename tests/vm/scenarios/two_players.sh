# Two players on two USB controllers at once: two downloads in parallel both complete, each as
# the host's in-process run.
load_modules 2 || fail "the USB and SCSI modules load (two controllers)"
for i in 0 1; do
  mkdir -p "/tmp/run$i" && cd "/tmp/run$i"
  make_gadget "$i"
  start_player "$i" "$DEVICE_STRING"
done
d0=$(wait_disk 0) && d1=$(wait_disk 1)
check "two players, two disks ($d0, $d1)" [ -n "$d0" ] && [ -n "$d1" ] && [ "$d0" != "$d1" ]
# Each player by the port it sits on, as the kernel names the USB device above its disk: kmaflash
# list gives those names, the ones a station's --slots and --ports take. (The guest's station
# watches no disk notices, so the station itself is not run here.)
usb_port() {  # usb_port NODE: the name of the first folder above the disk that is a USB device
  local at
  at=$(readlink -f "/sys/block/${1#/dev/}")
  while [ -n "$at" ] && [ ! -e "$at/idVendor" ]; do at=${at%/*}; done
  [ -n "$at" ] && echo "${at##*/}"
}
p0=$(usb_port "$d0") && p1=$(usb_port "$d1")
check "two ports ($p0, $p1)" [ -n "$p0" ] && [ -n "$p1" ] && [ "$p0" != "$p1" ]
kmaflash list --json | tr '{' '\n' >/tmp/list.json
for i in 0 1; do
  eval "d=\$d$i p=\$p$i"
  check "kmaflash list names the port of player $i" \
    grep -q "\"device\": \"$d\".*\"port\": \"$p\"" /tmp/list.json
done
t0=$(now)
for i in 0 1; do
  eval "d=\$d$i"
  (cd "/tmp/run$i" && kmaflash download --device "$d" --folder "$FOLDER" --events \
    --trace download.trace >download.out 2>download.err; echo $? >status) &
  eval "run_$i=$!"
done
wait "$run_0" "$run_1"
info "two downloads in parallel: $(elapsed "$t0" "$(now)") s"
for i in 0 1; do
  cd "/tmp/run$i"
  check "player $i: download exit 0" [ "$(cat status)" = 0 ]
  stop_player "$i"
  same "player $i: trace as on the host" download.trace
  same "player $i: flash as on the host" player.flash
done

