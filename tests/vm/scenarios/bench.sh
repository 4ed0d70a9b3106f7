# A whole download against the kernel's bare round trip: the same requests sent by a plain
# SG_IO loop. Figures only (INFO lines), and one check that both ran whole.
mkdir -p /tmp/run && cd /tmp/run
load_modules 1 || fail "the USB and SCSI modules load"
make_gadget 0
start_player 0 "$DEVICE_STRING"
disk=$(wait_disk 0) || fail "the player's disk appears"
sg=/dev/$(ls "/sys/block/${disk#/dev/}/device/scsi_generic")
requests=$(wc -l </kma/expected/download.trace)
t0=$(now)
kmaflash download --device "$disk" --folder "$FOLDER" --events >download.out 2>download.err
status=$?
t1=$(now)
check "bench: the download completes" [ $status = 0 ]
loop=$(kma-sg-loop /kma/expected/download.trace "$sg")
status=$?
t2=$(now)
check "bench: the SG_IO loop sends every request ($loop)" [ $status = 0 ]
download=$(elapsed "$t0" "$t1")
bare=$(elapsed "$t1" "$t2")
info "bench: download $download s, $requests requests, $(awk -v s="$download" -v n="$requests" 'BEGIN {printf "%.2f", s * 1000 / n}') ms per request"
info "bench: bare SG_IO loop $bare s (process included), $(awk -v s="$bare" -v n="$requests" 'BEGIN {printf "%.2f", s * 1000 / n}') ms per request; inside: $loop"
info "bench: ratio download / bare loop $(awk -v a="$download" -v b="$bare" 'BEGIN {printf "%.3f", a / b}')"
stop_player 0
