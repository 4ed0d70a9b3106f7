#!/usr/bin/env bash
# package-test.sh [LINUX_BUILD]
# Builds the Debian package in a build folder of its own (build/package, prefix /usr), with the
# sample files of the Linux build (default build/linux) standing in for the player's own files,
# runs lintian on it, unpacks it into a temporary root with dpkg-deb -x (it is never installed
# on this machine) and runs the unpacked programs and files from there.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
linux_build=${1:-build/linux}
package_build=build/package

fail() {
  echo "package-test: $*" >&2
  exit 1
}

echo "== package: configure and build ($package_build)"
# The same compiler commands as the Linux build's, from another folder: with ccache, and the
# folder left out of its hash, the objects come from the cache.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_NOHASHDIR=1
fi
samples=$package_build/images
mkdir -p "$samples"
if [ ! -x "$linux_build/tools/kmaflash/kmaflash" ]; then
  cmake --preset linux >/dev/null
  cmake --build --preset linux --target kmaflash
fi
"$linux_build/tools/kmaflash/kmaflash" image sample --kind uit -o "$samples/KMA2700.uit"
"$linux_build/tools/kmaflash/kmaflash" image sample --kind font -o "$samples/KMA2700.hzk"
# Debian's hardening flags, as a package build of the archive sets them (fortified functions,
# stack protector, read-only relocations bound at start).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
hardened_cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
hardened_ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$package_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DKMA_BUILD_BENCH=OFF -DKMA_WERROR=ON \
  -DCMAKE_CXX_FLAGS="$hardened_cflags" -DCMAKE_C_FLAGS="$hardened_cflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$hardened_ldflags" \
  -DKMA_IMAGE_FILES_DIR="$source_dir/$samples" >/dev/null
rm -rf "$package_build/packages"
cmake --build "$package_build" --target package
debs=("$package_build"/packages/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "not one package: ${debs[*]}"
deb=${debs[0]}
echo "== package: ${deb##*/}"
dpkg-deb --info "$deb"

echo "== package: lintian"
lintian_out=$(mktemp)
root=$(mktemp -d)
trap 'rm -rf "$root" "$lintian_out"' EXIT
lintian --fail-on error --display-info "$deb" | tee "$lintian_out" || fail "lintian reports errors"
grep -q '^E:' "$lintian_out" && fail "lintian reports errors"

echo "== package: control data"
version=$(dpkg-deb --field "$deb" Version)
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
# Computed by dpkg-shlibdeps: the C library, and Qt for the window.
[[ $depends == *libc6* && $depends == *libqt6widgets6* && $depends == *libudev1* ]] ||
  fail "dependencies not computed: $depends"
recommends=$(dpkg-deb --field "$deb" Recommends)
echo "Recommends: $recommends"
[[ $recommends == "fonts-noto-cjk | fonts-wqy-microhei" ]] ||
  fail "no font with the window's Chinese glyphs recommended: $recommends"
control=$(mktemp -d)
dpkg-deb --control "$deb" "$control"
for script in postinst postrm; do
  grep -q 'udevadm control --reload-rules' "$control/$script" || fail "$script reloads no rules"
  # A player already plugged in gets (or loses) access to its sg node too.
  grep -q -- '--subsystem-match=scsi_generic' "$control/$script" ||
    fail "$script does not trigger scsi_generic"
done
rm -rf "$control"

echo "== package: unpacked into $root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/kmaflash usr/bin/Downloader \
  usr/lib/udev/rules.d/70-kma2700.rules \
  usr/share/doc/kma2700/examples/70-kma2700-all-usb-disks.rules \
  usr/share/applications/org.kma2700.Downloader.desktop \
  usr/share/applications/org.kma2700.Station.desktop \
  usr/share/metainfo/org.kma2700.Downloader.metainfo.xml \
  usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/org.kma2700.Downloader.png \
  usr/share/man/man1/kmaflash.1.gz usr/share/man/man1/Downloader.1.gz \
  usr/share/bash-completion/completions/kmaflash \
  usr/share/doc/kma2700/copyright usr/share/doc/kma2700/changelog.Debian.gz \
  usr/share/doc/kma2700/examples/KMA2700.uit usr/share/doc/kma2700/examples/KMA2700.hzk \
  usr/share/kma2700/KMA2700.uit usr/share/kma2700/KMA2700.hzk; do
  [ -f "$root/$file" ] || fail "missing: /$file"
done
# The installed rule is the player's alone; the broad one is an opt-in example.
grep -q 'ATTRS{idVendor}=="[0-9a-f]\{4\}", ATTRS{idProduct}=="[0-9a-f]\{4\}"' \
  "$root/usr/lib/udev/rules.d/70-kma2700.rules" || fail "the udev rule matches no USB ids"
grep -q 'ATTR{removable}' "$root/usr/lib/udev/rules.d/70-kma2700.rules" &&
  fail "the installed udev rule matches every removable disk"
desktop-file-validate "$root/usr/share/applications/org.kma2700.Downloader.desktop"
desktop-file-validate "$root/usr/share/applications/org.kma2700.Station.desktop"
grep -qx 'Exec=Downloader --station' "$root/usr/share/applications/org.kma2700.Station.desktop" ||
  fail "the station's desktop entry does not open the station window"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.kma2700.Downloader.metainfo.xml"
for page in kmaflash Downloader; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page(1): $warnings"
  for section in "EXIT STATUS" EXAMPLES; do
    zcat "$root/usr/share/man/man1/$page.1.gz" | grep -q "^\.SH $section" || fail "$page(1) has no $section"
  done
done

echo "== package: the unpacked kmaflash"
# Run from elsewhere, with only the unpacked data folders to look in.
kmaflash=$root/usr/bin/kmaflash
home=$root/home
mkdir -p "$home"
run() { (cd / && env -i PATH=/usr/bin:/bin HOME="$home" "$@"); }
expected="kmaflash ${version%-*}"
got=$(run "$kmaflash" --version)
[ "$got" = "$expected" ] || fail "--version printed '$got', not '$expected'"

summary=$(run XDG_DATA_DIRS="$root/usr/share" "$kmaflash" download --device sim:chip=0x76 --json)
echo "$summary"
[[ $summary == *'"end": "done"'* ]] || fail "the download from the data folder did not complete"

# Without the data folder there are no files, and the message says where it looked.
set +e
errors=$(run XDG_DATA_DIRS="$root/nowhere" "$kmaflash" download --device sim:chip=0x76 2>&1 >/dev/null)
status=$?
set -e
[ $status -eq 1 ] || fail "no image files ended with $status"
[[ $errors == *"$root/usr/bin"* && $errors == *"$home/.local/share/kma2700"* &&
  $errors == *"$root/nowhere/kma2700"* ]] || fail "the folders looked in are not named: $errors"

echo "== package: bash completion"
completions=$(bash -c '
  source /usr/share/bash-completion/bash_completion
  source "$1"
  complete_words() {
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
    _kmaflash kmaflash "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "; echo
  }
  complete_words kmaflash ""
  complete_words kmaflash download --fo
  complete_words kmaflash image ""
  complete_words kmaflash image sample --kind ""
  complete_words kmaflash station --ma
' bash "$root/usr/share/bash-completion/completions/kmaflash")
expected_completions="--help --version download dump history image info list recipe station verify 
--folder 
--help check pack sample 
font uit 
--max "
[ "$completions" = "$expected_completions" ] || fail "completions: $completions"

echo "== cmake --install of the Linux build, below /usr/local"
staging=$root/staging
DESTDIR=$staging cmake --install "$linux_build" --prefix /usr/local >/dev/null
for file in usr/local/bin/kmaflash usr/local/bin/Downloader etc/udev/rules.d/70-kma2700.rules \
  usr/local/share/applications/org.kma2700.Downloader.desktop \
  usr/local/share/man/man1/kmaflash.1.gz usr/local/share/doc/kma2700/examples/KMA2700.uit; do
  [ -f "$staging/$file" ] || fail "cmake --install: missing /$file"
done

echo "== package: passed"
