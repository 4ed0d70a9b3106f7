# Helpers of the guest's scenarios (busybox sh). Every check prints one line: "PASS what" or
# "FAIL what (why)"; "INFO" lines carry figures.

pass() { echo "PASS $*"; }
fail() { echo "FAIL $*"; }
info() { echo "INFO $*"; }

# check NAME COMMAND...: one line for whether COMMAND succeeds.
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# Seconds since boot, to two decimals.
now() { cut -d' ' -f1 /proc/uptime; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", b - a}'; }

# The dummy USB controllers (one per player) and the host side's disk drivers.
load_modules() {
  modprobe configfs && mount -t configfs configfs /sys/kernel/config &&
    modprobe dummy_hcd num="${1:-1}" &&
    modprobe libcomposite && modprobe usb_f_fs &&
    modprobe sd_mod && modprobe sg && modprobe usb-storage delay_use=0
}

gadget_dir() { echo "/sys/kernel/config/usb_gadget/kma$1"; }

# The player's USB ids, the build's settings (PLAYER_VENDOR_ID, PLAYER_PRODUCT_ID).
. /kma/player-usb-ids

# The serial number of gadget I: twelve hexadecimal digits, as Bulk-Only Transport asks.
serial_of() { printf '2700%08X' "$1"; }

# make_gadget I [VENDOR PRODUCT]: gadget I with one FunctionFS function, mounted on /dev/ffs-kmaI.
# It shows the player's USB ids unless others are given. It declares 500 mA: a bus-powered player
# charges its battery from the port.
make_gadget() {
  g=$(gadget_dir "$1")
  mkdir "$g" || return 1
  echo "${2:-$PLAYER_VENDOR_ID}" >"$g/idVendor"
  echo "${3:-$PLAYER_PRODUCT_ID}" >"$g/idProduct"
  mkdir "$g/strings/0x409"
  echo KMA >"$g/strings/0x409/manufacturer"
  echo "KMA2700 Player" >"$g/strings/0x409/product"
  serial_of "$1" >"$g/strings/0x409/serialnumber"
  mkdir "$g/configs/c.1"
  echo 500 >"$g/configs/c.1/MaxPower"
  mkdir "$g/functions/ffs.kma$1"
  ln -s "$g/functions/ffs.kma$1" "$g/configs/c.1/"
  mkdir -p "/dev/ffs-kma$1"
  mount -t functionfs "kma$1" "/dev/ffs-kma$1"
}

# start_player I DEVICE-STRING [OPTIONS...]: the player of gadget I, plugged in.
start_player() {
  i=$1
  d=$2
  shift 2
  kma-usb-player --ffs "/dev/ffs-kma$i" --device "$d" --serial "$(serial_of "$i")" \
    --bind "$(gadget_dir "$i")/UDC=dummy_udc.$i" "$@" \
    >"/tmp/player$i.out" 2>>"/tmp/player$i.log" &
  eval "player_pid_$i=$!"
}

# stop_player I: ends the player program (it saves its flash file) and waits for it.
stop_player() {
  eval "pid=\$player_pid_$1"
  kill "$pid" && wait "$pid"
}

plug() { echo "dummy_udc.$1" >"$(gadget_dir "$1")/UDC"; }
unplug() { echo "" >"$(gadget_dir "$1")/UDC"; }

# disk_of I: the disk node behind controller I, when there is one.
disk_of() {
  for b in /sys/block/sd*; do
    [ -e "$b" ] || continue
    case $(readlink -f "$b") in
      */dummy_hcd.$1/*)
        [ -e "/dev/${b##*/}" ] && [ "$(cat "$b/size")" != 0 ] && echo "/dev/${b##*/}" && return 0
        ;;
    esac
  done
  return 1
}

# wait_disk I: waits up to 20 s for the disk of controller I and prints its node.
wait_disk() {
  n=0
  until disk_of "$1"; do
    n=$((n + 1))
    [ $n -gt 400 ] && return 1
    usleep 50000
  done
}

# wait_gone I: waits up to 20 s until controller I has no disk.
wait_gone() {
  n=0
  while disk_of "$1" >/dev/null; do
    n=$((n + 1))
    [ $n -gt 400 ] && return 1
    usleep 50000
  done
}

# same NAME FILE: FILE is byte for byte what the host's in-process run gave.
same() {
  want=$(cat "/kma/expected/$2.sha256")
  got=$(sha256sum "$2" | cut -d' ' -f1)
  if [ "$want" = "$got" ]; then pass "$1"; else fail "$1 (sha256 $got, host $want)"; fi
}

# letter_of NODE: the drive letter kmaflash gives the disk.
letter_of() {
  kmaflash list --json | tr '{' '\n' | grep "\"device\": \"$1\"" |
    sed -n 's/.*"letter": "\([A-Z]:\)".*/\1/p'
}

# dump_logs: the players' own words, for a failed run's console.
dump_logs() {
  for f in /tmp/player*.log; do
    [ -s "$f" ] && sed "s|^|$f: |" "$f"
  done
  dmesg | tail -40
}

DEVICE_STRING=$(cat /kma/expected/device-string)
FOLDER=/kma
