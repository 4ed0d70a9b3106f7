#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when they are missing.
# Only Debian's own archive is used.
set -euo pipefail

packages=(
  build-essential g++ clang cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  qt6-base-dev libgl-dev libudev-dev libclang-rt-14-dev
  dbus python3-dbusmock
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  wine64 wine xvfb xauth x11-apps imagemagick fonts-wqy-microhei fonts-wine
  clang-format
  # The real-kernel rig (scripts/vm-rig.sh, which installs them itself too when run alone).
  qemu-system-x86 busybox-static cpio kmod xz-utils udev
  # The run history: SQLite and libpq, and the PostgreSQL server its tests start.
  sqlite3 libsqlite3-dev libpq-dev postgresql
  # JSON (header-only, for both builds) and SHA-256 through the system's libcrypto.
  nlohmann-json3-dev libssl-dev
  # The history report's test: a headless browser opens the page and takes its picture.
  chromium fonts-liberation
)
# npm fetches SQLite's amalgamation for the Windows build (cmake/SqliteAmalgamation.cmake).
# Debian's package, unless the machine has an npm already: a Node.js from elsewhere brings its
# own, and Debian's would conflict with it.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi
# The Debian package and the Windows installer, and the checks of what they install.
packages+=(dpkg-dev file lintian nsis desktop-file-utils appstream bash-completion man-db)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
