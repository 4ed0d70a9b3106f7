#!/usr/bin/env bash
# run_installer_e2e.sh PREFIX TEST_PROGRAM INSTALLER HARDWARE_ID_1 HARDWARE_ID_2
# Runs the installer's end-to-end test in a wine prefix of its own, made fresh for the run and
# removed afterwards, so that what the installer writes meets no other test. Its programs draw
# on wine's null display driver, where the installed Downloader's window is a real window
# without an X server.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
shift

export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml=
unset DISPLAY WAYLAND_DISPLAY

cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT

rm -rf "$prefix"
wineboot -i >/dev/null 2>&1 || true
wineserver -w
wine=$(command -v wine64 || command -v wine)
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
# The registry reaches the disk, and the next server starts with the null driver, once this
# server has ended.
wineserver -w
"$here/../../cmake/wine-run" "$prefix" "$@"
