# Vendor commands as an ordinary user: with the access the udev rule grants (read-write on the
# disk and its SCSI generic node) and no capability, info and download work; without access
# the message names the rule; with the disk node alone the kernel refuses vendor commands. The
# rule gives that access to the player's USB ids alone: a USB disk with other ids gets none,
# unless the opt-in broad rule is installed.
mkdir -p /tmp/run && chmod 777 /tmp/run && cd /tmp/run
load_modules 2 || fail "the USB and SCSI modules load"
make_gadget 0
start_player 0 "$DEVICE_STRING"
disk=$(wait_disk 0) || fail "the player's disk appears"
sg=/dev/$(ls "/sys/block/${disk#/dev/}/device/scsi_generic")
info "player: $disk, $sg"
# as_user COMMAND: COMMAND (one string) as uid 1000; leaving root drops every capability.
as_user() { su -s /bin/sh -c "$1" user; }

# tagged WHAT DISK SG yes|no: whether udevadm test shows the uaccess tag on both nodes.
tagged() {
  for node in "/sys/class/block/${2#/dev/}" "/sys/class/scsi_generic/${3#/dev/}"; do
    udevadm test --action=add "$node" >udev.txt 2>&1
    if grep -q '^TAGS=.*:uaccess:' udev.txt; then got=yes; else got=no; fi
    if [ "$got" = "$4" ]; then
      pass "udevadm test: $1: $node tagged uaccess: $4"
    else
      fail "udevadm test: $1: $node tagged uaccess: $4 ($(grep -i 'kma\|rules\|TAGS' udev.txt | tail -5 | tr '\n' ' '))"
    fi
  done
}

if command -v udevadm >/dev/null; then
  mkdir -p /run/udev
  tagged "the player's ids ($PLAYER_VENDOR_ID:$PLAYER_PRODUCT_ID)" "$disk" "$sg" yes
  # Another USB disk: the Linux gadget's own ids, on the second controller.
  make_gadget 1 0x0525 0xa4a5
  start_player 1 sim:chip=0x73
  if other=$(wait_disk 1); then
    other_sg=/dev/$(ls "/sys/block/${other#/dev/}/device/scsi_generic")
    tagged "another USB disk (0525:a4a5)" "$other" "$other_sg" no
    cp /kma/70-kma2700-all-usb-disks.rules /etc/udev/rules.d/
    tagged "another USB disk, with the opt-in broad rule" "$other" "$other_sg" yes
    rm /etc/udev/rules.d/70-kma2700-all-usb-disks.rules
  else
    fail "the other USB disk appears"
  fi
  stop_player 1
else
  fail "udevadm is in the guest"
fi

as_user "cat /proc/self/status" >status.txt
check "the ordinary user has no capability ($(grep CapEff status.txt | tr '\t' ' '))" \
  grep -q "^CapEff:[[:space:]]*0*$" status.txt

as_user "kmaflash info --device $disk" >info.out 2>info.err
status=$?
check "without access: info exits 1" [ $status = 1 ]
check "without access: the message names the rule ($(head -c 300 info.err))" \
  grep -q "70-kma2700.rules" info.err

# What the rule's uaccess tag gives the user at the seat: read-write on both nodes.
chown user "$disk" "$sg"
as_user "kmaflash info --device $disk --trace info.trace" >info.out 2>info.err
check "as an ordinary user with the rule's access: info exit 0" [ $? = 0 ]
same "as an ordinary user: info output as on the host" info.out
stop_player 0
rm -f player.flash
start_player 0 "$DEVICE_STRING"
disk=$(wait_disk 0)
sg=/dev/$(ls "/sys/block/${disk#/dev/}/device/scsi_generic")
chown user "$disk" "$sg"
as_user "kmaflash download --device $disk --folder $FOLDER --events --trace download.trace" \
  >download.out 2>download.err
check "as an ordinary user with the rule's access: download exit 0" [ $? = 0 ]
same "as an ordinary user: download trace as on the host" download.trace

# The disk node alone: the kernel filters vendor commands there without CAP_SYS_RAWIO.
chown root "$sg"
chmod 600 "$sg"
as_user "kmaflash info --device $disk" >info.out 2>info.err
check "with the disk node alone: info exits 1" [ $? = 1 ]
check "with the disk node alone: the message names the rule ($(head -c 300 info.err))" \
  grep -q "70-kma2700.rules" info.err
stop_player 0
