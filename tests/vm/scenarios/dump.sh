# kmaflash dump through the player's disk: a player just written is read whole into a flash
# file byte for byte the host's in-process one, with reads only, and a simulated player made
# from it answers info as the player did. Its time per request gives how long a dump of each
# chip size takes.
mkdir -p /tmp/run && cd /tmp/run
check "the USB and SCSI modules load" load_modules 1
make_gadget 0
start_player 0 "$DEVICE_STRING"
disk=$(wait_disk 0) || fail "the player's disk appears"
kmaflash download --device "$disk" --folder "$FOLDER" >/dev/null 2>download.err
check "download --device $disk: exit 0" [ $? = 0 ]
kmaflash info --device "$disk" >player-info.out 2>/dev/null

t0=$(now)
kmaflash dump --device "$disk" -o dumped.flash --json --trace dump.trace >dump.out 2>dump.err
status=$?
t1=$(now)
requests=$(wc -l <dump.trace)
info "dump --device $disk: $(elapsed "$t0" "$t1") s, $requests requests," \
  "$(awk -v a="$t0" -v b="$t1" -v n="$requests" 'BEGIN {printf "%.2f", (b - a) * 1000 / n}') ms per request"
check "dump: exit 0" [ $status = 0 ]
check "dump: every sector read" grep -q '"sectorsRead": 32768, "failedSectors": 0' dump.out
check "dump: reads only (ReadId, ReadSector, ReadSpare)" \
  eval '! grep -qv "^C2 0[012] " dump.trace'
stop_player 0
# The dump is the flash file the player program saved, which is the one the host's download gave.
check "dump: the player's flash file byte for byte" cmp -s player.flash dumped.flash
same "dump: the player's flash as on the host" player.flash
kmaflash info --device "sim:chip=0x73,file=dumped.flash" >dump-info.out 2>/dev/null
check "info on the dump answers as on the player" cmp -s player-info.out dump-info.out
