#!/usr/bin/env bash
# run_remover_e2e.sh PREFIX TEST_PROGRAM REMOVER_EXE
# Runs the Remover's end-to-end test in a wine prefix of its own, made fresh for the run and
# removed afterwards, so that the devices, keys and files it makes meet no other test's. First
# without any display, where no window can be made; then with wine's null display driver, where
# the Remover's frame and its message box are real windows without an X server.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
test_program=$2
remover=$3

export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml=
unset DISPLAY WAYLAND_DISPLAY
no_display_tests='*WithoutADisplay*'

cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT

rm -rf "$prefix"
wineboot -i >/dev/null 2>&1 || true
wineserver -w
"$here/../../cmake/wine-run" "$prefix" "$test_program" "$remover" --gtest_filter="$no_display_tests"
wineserver -k

wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
# The registry reaches the disk, and the next server starts with the null driver, once this
# server has ended.
wineserver -w
test -f "$prefix/user.reg"
"$here/../../cmake/wine-run" "$prefix" "$test_program" "$remover" --gtest_filter="-$no_display_tests"
