# The player's USB side checked by tools that no one here wrote: Debian's sg3-utils and usbutils
# (copied into the guest with their libraries) and usbmon. The standard answers of a removable
# disk, the seven vendor commands sent by sg_raw byte for byte as kmaflash sends them, their data
# against the flash file, failures that come back at once and are sent once, Bulk-Only length
# and direction mismatches, eject and prevent, resets, and the USB descriptors.
mkdir -p /tmp/run && cd /tmp/run
load_modules 1 || fail "the USB and SCSI modules load"
modprobe usbmon && mount -t debugfs debugfs /sys/kernel/debug
make_gadget 0

# node_of DISK: the disk's SCSI generic node.
node_of() { echo "/dev/$(ls "/sys/block/${1#/dev/}/device/scsi_generic")"; }

# player DEVICE-STRING: (re)starts the player and sets $disk and $sg.
player() {
  [ -n "${player_pid_0:-}" ] && stop_player 0 && wait_gone 0
  start_player 0 "$1"
  disk=$(wait_disk 0) || fail "the player's disk appears ($1)"
  sg=$(node_of "$disk")
}

# Capturing the bus: watch_bus; COMMANDS; unwatch_bus leaves mon.txt. The capture starts once the
# reader has opened usbmon, and ends once a TEST UNIT READY sent after the commands has been read
# (usbmon keeps the order, so everything before it is in).
watch_bus() {
  cat /sys/kernel/debug/usb/usbmon/0u >mon.txt &
  mon_pid=$!
  n=0
  until ls -l "/proc/$mon_pid/fd" 2>/dev/null | grep -q usbmon; do
    n=$((n + 1))
    [ $n -gt 500 ] && break
    usleep 10000
  done
}
unwatch_bus() {
  sg_turs "$sg" >/dev/null 2>&1
  n=0
  until awk '$3 == "S" && $8 == "55534243" && $11 == "00000600" {found = 1} END {exit !found}' \
    mon.txt; do
    n=$((n + 1))
    [ $n -gt 500 ] && break
    usleep 10000
  done
  kill "$mon_pid"
  wait "$mon_pid" 2>/dev/null
}
# The vendor command wrappers of mon.txt, one a line, without their tags: length, flags, CDB.
vendor_wrappers() {
  awk '$3 == "S" && $4 ~ /^Bo:/ && $7 == "=" && $8 == "55534243" && $11 ~ /0ac2$/ {
    line = ""; for (i = 10; i <= NF; i++) line = line " " $i; print line }' mon.txt
}

# sector_of FILE SECTOR [SPARE]: the sector's 512 data bytes (or its 16 spare bytes) in a flash
# file: 528 bytes a sector.
sector_of() {
  if [ -n "${3:-}" ]; then
    dd if="$1" bs=528 skip="$2" count=1 2>/dev/null | tail -c 16
  else
    dd if="$1" bs=528 skip="$2" count=1 2>/dev/null | head -c 512
  fi
}
# cdb_of OP SECTOR: a vendor CDB with the sector big-endian in bytes 2-5, as sg_raw arguments.
cdb_of() {
  printf 'C2 %s %02X %02X %02X %02X 00 00 00 00' "$1" $(($2 >> 24 & 255)) $(($2 >> 16 & 255)) \
    $(($2 >> 8 & 255)) $(($2 & 255))
}

# ---- The USB device, as lsusb sees it ----------------------------------------------------------
player "sim:chip=0x73,file=peer.flash"
ids="${PLAYER_VENDOR_ID#0x}:${PLAYER_PRODUCT_ID#0x}"
lsusb -v -d "$ids" >lsusb.txt 2>lsusb.err
st=$?
check "lsusb -v -d $ids: exit 0 ($(head -c 200 lsusb.err))" [ $st = 0 ]
check "lsusb: idVendor $PLAYER_VENDOR_ID" grep -q "idVendor *$PLAYER_VENDOR_ID" lsusb.txt
check "lsusb: idProduct $PLAYER_PRODUCT_ID" grep -q "idProduct *$PLAYER_PRODUCT_ID" lsusb.txt
serial=$(sed -n 's/^ *iSerial *[0-9]* *//p' lsusb.txt)
check "lsusb: a serial number of at least 12 hexadecimal digits ($serial)" \
  eval 'echo "$serial" | grep -qE "^[0-9A-F]{12,}$"'
check "lsusb: MaxPower 500mA ($(grep MaxPower lsusb.txt | tr -s ' '))" grep -q "MaxPower *500mA" lsusb.txt
check "lsusb: mass storage, SCSI, Bulk-Only" eval 'grep -q "bInterfaceClass *8 " lsusb.txt &&
  grep -q "bInterfaceSubClass *6 " lsusb.txt && grep -q "bInterfaceProtocol *80 " lsusb.txt'

# ---- The standard answers of a removable disk -------------------------------------------------
sg_inq "$sg" >inq.txt 2>&1
check "sg_inq: exit 0" [ $? = 0 ]
check "sg_inq: removable (RMB=1)" grep -q "RMB=1" inq.txt
check "sg_inq: SPC-2 ($(grep -io 'version=[^ ]*  *\[[^]]*\]' inq.txt))" grep -q "\[SPC-2\]" inq.txt
check "sg_inq: the player's names" grep -q "Product identification: KMA2700 Player" inq.txt
check "sg_turs: ready" sg_turs "$sg"
sg_readcap "$sg" >readcap.txt 2>&1
check "sg_readcap: 2048 blocks of 512 bytes ($(grep -o 'Number of logical blocks=[0-9]*' readcap.txt))" \
  eval 'grep -q "Number of logical blocks=2048" readcap.txt && grep -q "Logical block length=512" readcap.txt'
for six in "" -6; do
  sg_modes $six -a "$sg" >modes.txt 2>&1
  st=$?
  check "sg_modes $six -a: exit 0 ($st), the caching page" eval '[ $st = 0 ] && grep -qi "caching" modes.txt'
done
sg_modes -p 0x1c "$sg" >modes.txt 2>&1
check "sg_modes -p 0x1c (a page the disk has not): illegal request (exit $?)" [ $? = 5 ]
sg_requests "$sg" >requests.txt 2>&1
st=$?
check "sg_requests: exit 0 ($st), no sense ($(tr '\n' ' ' <requests.txt | head -c 160))" \
  eval '[ $st = 0 ] && grep -qi "no sense\|no additional sense" requests.txt'
sg_vpd "$sg" >vpd.txt 2>&1
st=$?
check "sg_vpd: pages 00h, 80h and 83h ($(tr '\n' ' ' <vpd.txt | tr -s ' '))" eval '[ $st = 0 ] &&
  grep -qi "supported vpd" vpd.txt && grep -qi "serial number" vpd.txt &&
  grep -qi "device identification" vpd.txt'
sg_vpd -p sn "$sg" >vpd.txt 2>&1
check "sg_vpd -p sn: the USB serial number" grep -q "$serial" vpd.txt
sg_vpd -p di "$sg" >vpd.txt 2>&1
st=$?
check "sg_vpd -p di: a T10 vendor designator ($(tr '\n' ' ' <vpd.txt | tr -s ' ' | head -c 200))" \
  eval '[ $st = 0 ] && grep -qi "T10 vendor" vpd.txt && grep -q "$serial" vpd.txt'

# ---- Eject and prevent ---------------------------------------------------------------------
# sg_raw prints the sense of every CHECK CONDITION.
check "sg_prevent --prevent=1" sg_prevent --prevent=1 "$sg"
sg_raw "$sg" 1B 00 00 00 02 00 >start.txt 2>&1
check "eject while removal is prevented: refused (exit $?)" [ $? = 5 ]
check "eject while removal is prevented: the sense says so ($(grep -i 'sense' start.txt | tr '\n' ' '))" \
  grep -qi "removal prevented" start.txt
check "eject while removal is prevented: the medium stays" sg_turs "$sg"
check "sg_prevent --allow" sg_prevent --allow "$sg"
check "sg_start --eject once removal is allowed" sg_start --eject "$sg"
sg_raw "$sg" 00 00 00 00 00 00 >turs.txt 2>&1
check "after the eject: not ready (exit $?)" [ $? = 2 ]
check "after the eject: medium not present ($(grep -i 'sense' turs.txt | tr '\n' ' '))" \
  grep -qi "medium not present" turs.txt
check "load" sg_start --load "$sg"
check "after the load: ready" sg_turs "$sg"

# ---- The vendor commands: sg_raw as kmaflash sends them ------------------------------------
# kmaflash info and the same requests replayed by sg_raw from its trace: the same command
# wrappers on the bus.
watch_bus
kmaflash info --device "$disk" --trace info.trace >info.out 2>info.err
check "kmaflash info on the player: exit 0" [ $? = 0 ]
unwatch_bus
vendor_wrappers >kmaflash.wrappers
watch_bus
replay_failed=0
while read -r b0 b1 b2 b3 b4 b5 b6 b7 b8 b9 direction length timeout result; do
  case $direction in
    in) data="-r $length -o /dev/null" ;;
    out) head -c "$length" /dev/zero >zero.bin && data="-s $length -i zero.bin" ;;
    *) data="" ;;
  esac
  sg_raw -t "$timeout" $data "$sg" $b0 $b1 $b2 $b3 $b4 $b5 $b6 $b7 $b8 $b9 >/dev/null 2>&1
  [ $? = 0 ] || [ "$result" = 0 ] || replay_failed=$((replay_failed + 1))
done <info.trace
unwatch_bus
vendor_wrappers >sg_raw.wrappers
check "sg_raw replays kmaflash's $(wc -l <info.trace) requests ($replay_failed failed)" [ $replay_failed = 0 ]
if [ -s kmaflash.wrappers ] && cmp -s kmaflash.wrappers sg_raw.wrappers; then
  pass "usbmon: sg_raw's $(wc -l <sg_raw.wrappers) command wrappers are kmaflash's, byte for byte"
else
  fail "usbmon: sg_raw's command wrappers are kmaflash's ($(wc -l <kmaflash.wrappers) and $(wc -l <sg_raw.wrappers); $(diff kmaflash.wrappers sg_raw.wrappers | head -4 | tr '\n' ' '))"
fi

# A download, then the data sg_raw reads against the flash file the player saved.
kmaflash download --device "$disk" --folder "$FOLDER" --trace download.trace >download.out 2>download.err
check "kmaflash download on the player: exit 0" [ $? = 0 ]
player "sim:chip=0x73,file=peer.flash"
sg_raw -r 2 -o id.bin "$sg" C2 00 00 00 00 00 00 00 00 00 2>/dev/null
check "sg_raw ReadId: 73 EC ($(od -An -tx1 id.bin | tr -d ' '))" [ "$(od -An -tx1 id.bin | tr -d ' ')" = 73ec ]
written=$(awk '$2 == "03" {print $3 $4 $5 $6}' download.trace | while read -r h; do echo $((0x$h)); done)
count=$(echo "$written" | wc -l)
same_sectors=0
checked=0
for s in $(echo "$written" | awk -v n="$count" 'NR == 1 || NR == int(n / 2) || NR == n'); do
  checked=$((checked + 1))
  sg_raw -r 512 -o sector.bin "$sg" $(cdb_of 01 "$s") 2>/dev/null
  sector_of peer.flash "$s" >want.bin
  cmp -s sector.bin want.bin && same_sectors=$((same_sectors + 1))
  sg_raw -r 16 -o spare.bin "$sg" $(cdb_of 02 "$s") 2>/dev/null
  sector_of peer.flash "$s" spare >want.bin
  cmp -s spare.bin want.bin && same_sectors=$((same_sectors + 1))
done
check "sg_raw ReadSector and ReadSpare of $checked written sectors equal the flash file" \
  [ $same_sectors = $((2 * checked)) ]

# Erase, tag, write and read back a sector of a block the download left free.
free=32000
head -c 512 /dev/urandom >pattern.bin
check "sg_raw EraseBlock $free" sg_raw "$sg" $(cdb_of 05 $free)
check "sg_raw SetBlockTag 0" sg_raw "$sg" C2 06 00 00 00 00 00 00 00 00
check "sg_raw WriteSector $free" sg_raw -s 512 -i pattern.bin "$sg" $(cdb_of 03 $free)
sg_raw -r 512 -o sector.bin "$sg" $(cdb_of 01 $free) 2>/dev/null
check "sg_raw ReadSector $free: what was written" cmp -s sector.bin pattern.bin
# Bulk-Only: a ReadSector asked with 1,024 bytes gives 512, no padding passed off as data.
rm -f sector.bin
sg_raw -r 1024 -o sector.bin "$sg" $(cdb_of 01 $free) >raw.txt 2>&1
check "sg_raw ReadSector asked with 1,024 bytes: 512 received ($(wc -c <sector.bin) bytes; $(tr '\n' ' ' <raw.txt))" \
  cmp -s sector.bin pattern.bin
for sub in 04 09; do
  check "sg_raw C2 $sub (no command of the player): GOOD, as the simulated firmware answers" \
    sg_raw "$sg" C2 $sub 00 00 00 00 00 00 00 00
done
sg_raw "$sg" C3 00 00 00 00 00 00 00 00 00 >raw.txt 2>&1
check "sg_raw C3 (an unknown operation code): invalid command operation code (exit $?)" [ $? = 9 ]
stop_player 0
player_pid_0=
sector_of peer.flash $free >want.bin
check "the flash file holds the sector sg_raw wrote" cmp -s want.bin pattern.bin
player "sim:chip=0x73,file=peer.flash"
t0=$(now)
check "sg_raw FormatFlash" sg_raw -t 100 "$sg" C2 07 00 00 00 00 00 00 00 00
info "FormatFlash: $(elapsed "$t0" "$(now)") s"
head -c 512 /dev/zero | tr '\0' '\377' >erased.bin
sg_raw -r 512 -o sector.bin "$sg" $(cdb_of 01 $free) 2>/dev/null
check "after FormatFlash the written sector is erased" cmp -s sector.bin erased.bin

# ---- Bulk-Only mismatches: phase errors, and the disk recovers ------------------------------
# recovers WHAT: the disk answers again after the host's reset.
recovers() {
  n=0
  until sg_turs "$sg" >/dev/null 2>&1; do
    n=$((n + 1))
    [ $n -gt 100 ] && break
    usleep 50000
  done
  check "$1: the disk answers again" sg_turs "$sg"
}
sg_raw "$sg" 12 00 00 00 24 00 >raw.txt 2>&1
st=$?
check "INQUIRY without a data phase: refused (exit $st: $(tr '\n' ' ' <raw.txt | head -c 120))" [ $st != 0 ]
recovers "INQUIRY without a data phase"
head -c 36 /dev/zero >zero.bin
sg_raw -s 36 -i zero.bin "$sg" 12 00 00 00 24 00 >raw.txt 2>&1
check "INQUIRY with data sent to the device: refused" [ $? != 0 ]
recovers "INQUIRY with data sent to the device"
head -c 512 /dev/zero >zero.bin
sg_raw -s 512 -i zero.bin "$sg" $(cdb_of 01 100) >raw.txt 2>&1
check "ReadSector sent as data out: refused" [ $? != 0 ]
recovers "ReadSector sent as data out"

# ---- Resets ------------------------------------------------------------------------------
check "sg_reset -N -d (device reset)" sg_reset -N -d "$sg"
recovers "after the device reset"
check "after the device reset: ReadId" sg_raw -r 2 -o id.bin "$sg" C2 00 00 00 00 00 00 00 00 00
check "sg_reset -N -b (bus reset)" sg_reset -N -b "$sg"
recovers "after the bus reset"
check "after the bus reset: ReadId" sg_raw -r 2 -o id.bin "$sg" C2 00 00 00 00 00 00 00 00 00

# ---- Failures come back at once, sent once --------------------------------------------------
# fails_once WHAT EXIT SENSE SG_RAW-ARGUMENTS...: the request fails with EXIT and SENSE, the bus
# carries it once, and sg_raw is back well inside the request's 3 s time-out, which a retried
# request uses up (about 0.3 s on a quiet machine, sg_raw's own start included; the limit leaves
# room for a loaded one).
fails_once() {
  what=$1 want=$2 sense=$3
  shift 3
  watch_bus
  t0=$(now)
  sg_raw -t 3 "$@" >raw.txt 2>&1
  status=$?
  took=$(elapsed "$t0" "$(now)")
  unwatch_bus
  sent=$(vendor_wrappers | wc -l)
  check "$what: exit $want (exit $status)" [ "$status" = "$want" ]
  check "$what: the sense says $sense ($(grep -i 'sense' raw.txt | tr '\n' ' ' | head -c 160))" \
    grep -qi "$sense" raw.txt
  check "$what: back in $took s" awk -v t="$took" 'BEGIN {exit !(t < 2)}'
  check "$what: sent once ($sent command wrappers)" [ "$sent" = 1 ]
}
player "sim:chip=0x73,fail-after=0"
fails_once "EraseBlock the player fails" 3 "erase failure" "$sg" C2 05 00 00 01 40 00 00 00 00
fails_once "ReadSector the player fails" 3 "unrecovered read error" -r 512 "$sg" $(cdb_of 01 33)
fails_once "WriteSector the player fails" 3 "write error" -s 512 -i pattern.bin "$sg" $(cdb_of 03 33)
t0=$(now)
kmaflash info --device "$disk" >info.out 2>info.err
status=$?
took=$(elapsed "$t0" "$(now)")
check "kmaflash info on a player that fails every request: exit 1 (exit $status)" [ $status = 1 ]
check "kmaflash info on a player that fails every request: ends in $took s" \
  awk -v t="$took" 'BEGIN {exit !(t < 2)}'
player "sim:chip=0x73,read-error=33"
fails_once "a single read error (sector 33)" 3 "unrecovered read error" -r 512 "$sg" $(cdb_of 01 33)
check "the sectors beside it read" sg_raw -r 512 -o sector.bin "$sg" $(cdb_of 01 34)
stop_player 0
