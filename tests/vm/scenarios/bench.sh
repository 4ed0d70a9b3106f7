# A whole download against the kernel's bare round trip: the same requests sent by a plain
# SG_IO loop. Figures only (INFO lines), and one check that both ran whole.
mkdir -p /tmp/run && cd /tmp/run
load_modules 1 || fail "the USB and SCSI modules load"
make_gadget 0
start_player 0 "$DEVICE_STRING"
disk=$(wait_disk 0) || fail "the player's disk appears"
sg=/dev/$(ls "/sys/block/${disk#/dev/}/device/scsi_generic")
requests=$(wc -l </kma/expected/download.trace)
# The bare loop before and after the download, so that a machine whose speed drifts during the
# run weighs on both sides alike.
bare_loop() {
  t0=$(now)
  loop=$(time -p -o loop.time kma-sg-loop /kma/expected/download.trace "$sg")
  status=$?
  info "bench: the loop's processor time: $(grep -E '^(user|sys)' loop.time | tr '\n' ' ')"
  check "bench: the SG_IO loop sends every request ($loop)" [ $status = 0 ]
  bare="$bare $(elapsed "$t0" "$(now)")"
}
bare=""
bare_loop
t0=$(now)
time -p -o download.time kmaflash download --device "$disk" --folder "$FOLDER" --events \
  >download.out 2>download.err
status=$?
info "bench: the download's processor time: $(grep -E '^(user|sys)' download.time | tr '\n' ' ')"
download=$(elapsed "$t0" "$(now)")
check "bench: the download completes" [ $status = 0 ]
bare_loop
per() { awk -v s="$1" -v n="$requests" 'BEGIN {printf "%.2f", s * 1000 / n}'; }
mean=$(echo $bare | awk '{printf "%.2f", ($1 + $2) / 2}')
info "bench: download $download s, $requests requests, $(per "$download") ms per request"
info "bench: bare SG_IO loop$bare s (mean $mean s), $(per "$mean") ms per request"
info "bench: ratio download / bare loop $(awk -v a="$download" -v b="$mean" 'BEGIN {printf "%.3f", a / b}')"
stop_player 0
