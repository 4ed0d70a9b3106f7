# kmaflash dump through the player's disk: the whole flash of a player with bad blocks is read
# into a flash file byte for byte the one the player program saves, with reads only, and a
# simulated player made from it answers info as the player did. Its time per request gives how
# long a dump of each chip size takes.
mkdir -p /tmp/run && cd /tmp/run
check "the USB and SCSI modules load" load_modules 1
make_gadget 0
# A new player: its own format, bad blocks marked in their spare bytes; saved when it ends.
device_string="sim:chip=0x73,bad=5+300+1000,file=player.flash"
start_player 0 "$device_string"
disk=$(wait_disk 0) || fail "the player's disk appears"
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
check "dump: the flash file the player saved, byte for byte" cmp -s player.flash dumped.flash
kmaflash info --device "sim:chip=0x73,file=dumped.flash" >dump-info.out 2>/dev/null
check "info on the dump answers as on the player" cmp -s player-info.out dump-info.out
