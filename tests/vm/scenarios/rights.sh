# Vendor commands as an ordinary user: with the access the udev rule grants (read-write on the
# disk and its SCSI generic node) and no capability, info and download work; without access
# the message names the rule; with the disk node alone the kernel refuses vendor commands.
mkdir -p /tmp/run && chmod 777 /tmp/run && cd /tmp/run
load_modules 1 || fail "the USB and SCSI modules load"
make_gadget 0
start_player 0 "$DEVICE_STRING"
disk=$(wait_disk 0) || fail "the player's disk appears"
sg=/dev/$(ls "/sys/block/${disk#/dev/}/device/scsi_generic")
info "player: $disk, $sg"
# as_user COMMAND: COMMAND (one string) as uid 1000; leaving root drops every capability.
as_user() { su -s /bin/sh -c "$1" user; }

if command -v udevadm >/dev/null; then
  mkdir -p /run/udev
  for node in "/sys/class/block/${disk#/dev/}" "/sys/class/scsi_generic/${sg#/dev/}"; do
    udevadm test --action=add "$node" >udev.txt 2>&1
    if grep -q '^TAGS=.*:uaccess:' udev.txt; then
      pass "udevadm test: the rule gives the seat's user access to $node ($(grep '^TAGS=' udev.txt))"
    else
      fail "udevadm test: the rule gives the seat's user access to $node ($(grep -i 'kma\|rules\|TAGS' udev.txt | tail -5 | tr '\n' ' '))"
    fi
  done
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
