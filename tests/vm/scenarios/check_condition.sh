# A player that answers the spare reads of its bad blocks, and its format, with CHECK CONDITION
# while their data still arrive whole: the kernel hands the request back completed with that
# status, and the download ends done with the flash byte for byte as the same player gives
# in-process on the host.
mkdir -p /tmp/run && cd /tmp/run
check "the USB and SCSI modules load" load_modules 1
make_gadget 0
start_player 0 "$(cat /kma/expected/cc-device-string)"
disk=$(wait_disk 0) || fail "the player's disk appears"
t0=$(now)
kmaflash download --device "$disk" --folder "$FOLDER" --json --trace cc-download.trace \
  >download.json 2>download.err
status=$?
info "download over CHECK CONDITION answers: $(elapsed "$t0" "$(now)") s"
check "download: exit 0" [ "$status" = 0 ]
check "download: the end is done" grep -q '"end": "done"' download.json
[ "$status" = 0 ] || sed 's/^/  /' download.err
stop_player 0
same "trace as on the host" cc-download.trace
mv player.flash cc-player.flash
same "flash as on the host, every copy where the player's walk looks" cc-player.flash
