#!/usr/bin/env bash
# The real-kernel rig: our programs against a real Linux kernel's SCSI, USB and sysfs.
#
# Boots Debian's current stock kernel under QEMU (TCG) with a small initramfs: busybox, the USB
# and SCSI modules, our statically linked programs and the scenarios of tests/vm. In the guest,
# kma-usb-player is the player on a dummy USB controller, the guest's usb-storage driver makes a
# removable disk of it, and kmaflash talks to that disk. Each scenario runs in a boot of its own
# and prints one PASS or FAIL line per check; the rig ends with "N passed, N failed" and fails
# when a check failed or a scenario did not finish.
#
#   scripts/vm-rig.sh [SCENARIO...]     default: every scenario of tests/vm/scenarios
#
# KMA_SKIP_VM=1 skips the rig (said so on the output); KMA_VM_WORK names the work folder
# (default build/vm; the kernel is kept there between runs); KMA_VM_JOBS how many machines run
# at once (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ "${KMA_SKIP_VM:-0}" = 1 ]; then
  echo "vm-rig: skipped, as KMA_SKIP_VM=1 asks"
  exit 0
fi

work=${KMA_VM_WORK:-$root/build/vm}
mkdir -p "$work"
work=$(cd "$work" && pwd)
log() { echo "vm-rig: $*"; }

# ---- What the rig needs on the host ------------------------------------------------------
# qemu-system-x86: the machine; busybox-static: the guest's shell and tools; cpio: the
# initramfs; kmod: depmod; xz-utils: the kernel's compressed image; udev: udevadm, to check the
# project's rule against the guest's real devices; sg3-utils and usbutils: tools that no one here
# wrote, to check the player's USB side against (scenario peer_tools).
rig_packages=(qemu-system-x86 busybox-static cpio kmod xz-utils udev sg3-utils usbutils)
missing=()
for p in "${rig_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# ---- Our programs, for a guest without libraries ----------------------------------------
# The native build's libraries, linked statically into the rig's programs (targets of
# tests/vm and simulator/usb_gadget, outside the default build).
log "building the guest's programs (preset linux)"
[ -f build/linux/build.ninja ] || cmake --preset linux -DKMA_WERROR=ON >/dev/null
cmake --build --preset linux --target kma-vm-programs >"$work/build.log" 2>&1 || {
  cat "$work/build.log"; exit 1; }
built=$root/build/linux
kmaflash=$built/tests/vm/kmaflash-static
samples=$built/tools/kmaflash

# ---- The kernel: Debian's current one, unpacked, never installed --------------------------
kernel_of() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}'; }
kernel_package=$(kernel_of)
if [ -z "$kernel_package" ]; then
  # A machine whose package lists were never fetched knows no kernel package yet.
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  kernel_package=$(kernel_of)
fi
[ -n "$kernel_package" ] || { log "no kernel package behind linux-image-amd64"; exit 1; }
kdir=$work/kernel/$kernel_package
if [ ! -f "$kdir/vmlinux" ]; then
  log "fetching $kernel_package"
  rm -rf "$kdir" && mkdir -p "$kdir"
  (cd "$kdir" && apt-get download "$kernel_package" >/dev/null 2>&1) || {
    log "apt-get download $kernel_package failed"; exit 1; }
  dpkg-deb -f "$kdir"/*.deb Version >"$kdir/package-version"
  dpkg-deb -x "$kdir"/*.deb "$kdir/root"
  # The uncompressed image boots through its PVH entry, which saves TCG the decompression.
  bz=$(ls "$kdir"/root/boot/vmlinuz-*)
  offset=$(grep -abo $'\xfd7zXZ\x00' "$bz" | head -1 | cut -d: -f1)
  tail -c +"$((offset + 1))" "$bz" | xz -dc >"$kdir/vmlinux" 2>/dev/null || true
  [ -s "$kdir/vmlinux" ] || { log "cannot unpack the kernel image"; exit 1; }
  rm -f "$kdir"/*.deb
fi
kver=$(ls "$kdir/root/lib/modules")
log "kernel $kver (Debian package $kernel_package $(cat "$kdir/package-version"))"

# ---- What the host's in-process runs give, for the byte-for-byte checks ------------------
expect=$work/expected
rm -rf "$expect" && mkdir -p "$expect"
device_string="sim:chip=0x73,file=player.flash"
(
  cd "$expect"
  "$kmaflash" info --device "$device_string" --trace info.trace >info.out
  rm -f player.flash
  "$kmaflash" download --device "$device_string" --folder "$samples" --events \
    --trace download.trace >download.out
  # A look at the player just written, with reads only.
  "$kmaflash" verify --device "$device_string" --folder "$samples" --trace verify.trace >/dev/null
  for f in info.out info.trace download.out download.trace player.flash verify.trace; do
    sha256sum "$f" | cut -d' ' -f1 >"$f.sha256"
  done
  # Where to pull the cable: the format request, a request while the code image is written
  # (the first write after the format, plus 40), and one in the last read-back (the font's
  # backup copy, the last request but 4).
  awk '$2 == "07" {print NR; exit}' download.trace >unplug-format
  awk '$2 == "07" {f = 1} f && $2 == "03" {print NR + 40; exit}' download.trace >unplug-impm
  echo $(($(wc -l <download.trace) - 4)) >unplug-font-verify
  echo "$device_string" >device-string
  rm -f player.flash
  # A player with bad blocks that answers their spare reads, and its format, with CHECK
  # CONDITION and the whole data.
  cc_string="sim:chip=0x73,bad=5+300+1000,check-condition=bad-spare+format,file=player.flash"
  "$kmaflash" download --device "$cc_string" --folder "$samples" --trace cc-download.trace \
    >/dev/null
  mv player.flash cc-player.flash
  for f in cc-download.trace cc-player.flash; do sha256sum "$f" | cut -d' ' -f1 >"$f.sha256"; done
  rm -f cc-player.flash
  echo "$cc_string" >cc-device-string
)

# ---- The initramfs -----------------------------------------------------------------------
initrd_root=$work/initramfs
rm -rf "$initrd_root"
mkdir -p "$initrd_root"/{bin,sbin,etc,proc,sys,dev,tmp,kma,lib/modules,etc/udev/rules.d}
cp /bin/busybox "$initrd_root/bin/busybox"
for tool in $("$initrd_root/bin/busybox" --list); do
  [ "$tool" = busybox ] || ln -sf busybox "$initrd_root/bin/$tool"
done
install -m 755 "$kmaflash" "$initrd_root/bin/kmaflash"
install -m 755 "$built/simulator/usb_gadget/kma-usb-player" "$built/tests/vm/kma-sg-loop" \
  "$initrd_root/bin/"
cp "$samples/KMA2700.uit" "$samples/KMA2700.hzk" "$initrd_root/kma/"
cp -r "$expect" "$initrd_root/kma/expected"
rm -f "$initrd_root"/kma/expected/*.trace "$initrd_root"/kma/expected/*.out
cp "$expect/download.trace" "$initrd_root/kma/expected/download.trace"
cp tests/vm/init "$initrd_root/init"
cp tests/vm/lib.sh "$initrd_root/kma/"
cp -r tests/vm/scenarios "$initrd_root/kma/"
# The rule as the build makes it (the player's ids), and the opt-in broad rule beside the
# scenarios, for the rights scenario to try.
cp "$built/platform/linux/70-kma2700.rules" "$initrd_root/etc/udev/rules.d/"
cp platform/linux/70-kma2700-all-usb-disks.rules "$built/tests/vm/player-usb-ids" "$initrd_root/kma/"
echo "root:x:0:0:root:/:/bin/sh" >"$initrd_root/etc/passwd"
echo "user:x:1000:1000:user:/tmp:/bin/sh" >>"$initrd_root/etc/passwd"
printf 'root:x:0:\nuser:x:1000:\n' >"$initrd_root/etc/group"

# Dynamic programs with the libraries they load: udevadm, to test the rule in the guest, the
# disk watcher, and the peer tools of sg3-utils and usbutils.
peer_tools=(sg_inq sg_turs sg_readcap sg_modes sg_requests sg_vpd sg_raw sg_reset sg_start
  sg_prevent lsusb)
peer_paths=()
for tool in "${peer_tools[@]}"; do
  path=$(command -v "$tool") || { log "$tool is missing (packages sg3-utils, usbutils)"; exit 1; }
  peer_paths+=("$path")
done
for program in "$(command -v udevadm)" "$built/tests/vm/kma-disk-watch" "${peer_paths[@]}"; do
  cp "$program" "$initrd_root/bin/"
  for lib in $(ldd "$program" | grep -o '/[^ ]*'); do
    mkdir -p "$initrd_root$(dirname "$lib")"
    cp -L "$lib" "$initrd_root$lib"
  done
done
strip "$initrd_root"/bin/kma* "$initrd_root/bin/kmaflash"

# The modules the scenarios load, with everything they depend on.
kmods=$kdir/root/lib/modules/$kver
[ -f "$kmods/modules.dep" ] || depmod -b "$kdir/root" "$kver"
wanted=(dummy_hcd libcomposite usb_f_fs sd_mod sg usb-storage usbmon)
declare -A seen=()
queue=()
for m in "${wanted[@]}"; do
  queue+=("$(awk -F: -v m="$m" '{n = $1; sub(/.*\//, "", n); sub(/\.ko.*/, "", n); gsub(/-/, "_", n); mm = m; gsub(/-/, "_", mm); if (n == mm) {print $1; exit}}' "$kmods/modules.dep")")
done
while [ ${#queue[@]} -gt 0 ]; do
  m=${queue[0]}
  queue=("${queue[@]:1}")
  [ -n "$m" ] && [ -z "${seen[$m]:-}" ] || continue
  seen[$m]=1
  mkdir -p "$initrd_root/lib/modules/$kver/$(dirname "$m")"
  cp "$kmods/$m" "$initrd_root/lib/modules/$kver/$m"
  for d in $(grep "^$m:" "$kmods/modules.dep" | cut -d: -f2); do queue+=("$d"); done
done
cp "$kmods"/modules.order "$kmods"/modules.builtin "$kmods"/modules.builtin.modinfo \
  "$initrd_root/lib/modules/$kver/"
depmod -b "$initrd_root" "$kver"
(cd "$initrd_root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initramfs.cpio.gz"
log "initramfs $(du -h "$work/initramfs.cpio.gz" | cut -f1), modules: ${!seen[*]}"

# ---- One boot per scenario -----------------------------------------------------------------
# Each scenario boots a machine of its own. TCG runs one vCPU on one host core, so as many
# machines run at once as the host has cores; the longest scenarios start first.
scenarios=("$@")
if [ ${#scenarios[@]} -eq 0 ]; then
  for s in unplug bench peer_tools two_players identical rights hotplug; do
    [ -f "tests/vm/scenarios/$s.sh" ] && scenarios+=("$s")
  done
  for f in tests/vm/scenarios/*.sh; do
    s=$(basename "$f" .sh)
    [[ " ${scenarios[*]} " == *" $s "* ]] || scenarios+=("$s")
  done
fi
jobs_at_once=${KMA_VM_JOBS:-$(nproc)}
boot() {
  local scenario=$1 start end
  start=$(date +%s.%N)
  timeout 420 qemu-system-x86_64 -accel tcg -cpu max -m 512 -smp 1 -nographic -no-reboot \
    -kernel "$kdir/vmlinux" -initrd "$work/initramfs.cpio.gz" \
    -append "console=ttyS0 quiet panic=-1 kma.scenario=$scenario" \
    >"$work/$scenario.console" 2>&1 </dev/null || true
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN {printf "%.1f", e - s}' >"$work/$scenario.seconds"
}
rig_start=$(date +%s)
for scenario in "${scenarios[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_at_once" ]; do wait -n || true; done
  boot "$scenario" &
done
wait
passed=0
failed=0
for scenario in "${scenarios[@]}"; do
  out=$work/$scenario.console
  tr -d '\r' <"$out" | grep -E '^(PASS|FAIL|INFO) ' | sed "s/^/[$scenario] /" || true
  p=$(tr -d '\r' <"$out" | grep -c '^PASS ' || true)
  f=$(tr -d '\r' <"$out" | grep -c '^FAIL ' || true)
  if ! tr -d '\r' <"$out" | grep -q '^KMA-SCENARIO-END'; then
    echo "[$scenario] FAIL the scenario did not finish (console: $out)"
    f=$((f + 1))
  fi
  passed=$((passed + p))
  failed=$((failed + f))
  log "$scenario: $(cat "$work/$scenario.seconds") s"
done
log "${#scenarios[@]} machines, $jobs_at_once at once: $(($(date +%s) - rig_start)) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
