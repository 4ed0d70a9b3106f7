# kmaflash verify through the player's disk: a player just written is whole, with a trace of
# reads only, byte for byte the host's in-process one; the same player with one byte changed in
# its flash differs at that sector.
mkdir -p /tmp/run && cd /tmp/run
check "the USB and SCSI modules load" load_modules 1
make_gadget 0
start_player 0 "$DEVICE_STRING"
disk=$(wait_disk 0) || fail "the player's disk appears"
kmaflash download --device "$disk" --folder "$FOLDER" >/dev/null 2>download.err
check "download --device $disk: exit 0" [ $? = 0 ]

t0=$(now)
kmaflash verify --device "$disk" --folder "$FOLDER" --json --trace verify.trace >verify.out \
  2>verify.err
status=$?
info "verify --device $disk: $(elapsed "$t0" "$(now)") s, $(wc -l <verify.trace) requests"
check "verify a written player: exit 0" [ $status = 0 ]
check "verify a written player: all six copies whole" grep -q '"whole": true' verify.out
check "verify: reads only (ReadId, ReadSector, ReadSpare)" \
  eval '! grep -qv "^C2 0[012] " verify.trace'
same "verify --device $disk: trace as on the host" verify.trace

# One bit of byte 100 of the UIT copy's sector 3 (block 122 on this player: sector 3907).
stop_player 0
at=$((3907 * 528 + 100))
old=$(dd if=player.flash bs=1 skip=$at count=1 2>/dev/null | od -An -tu1 | tr -d ' ')
printf "$(printf '\\%03o' $((old ^ 1)))" | dd of=player.flash bs=1 seek=$at conv=notrunc 2>/dev/null
start_player 0 "$DEVICE_STRING"
disk=$(wait_disk 0) || fail "the player's disk comes back"
kmaflash verify --device "$disk" --folder "$FOLDER" --json >flipped.out 2>flipped.err
status=$?
check "verify a changed player: exit 1" [ $status = 1 ]
check "verify a changed player: the UIT copy differs at sector 3907" \
  grep -q '"image": "UIT", "copy": "primary", [^}]*"state": "differs", "sectors": 383, "differing": 1, "firstDiffering": 3907' flipped.out
info "verify of the changed player: $(cat flipped.out)"
stop_player 0
