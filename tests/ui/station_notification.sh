#!/usr/bin/env bash
# station_notification.sh STATION_WINDOW_TESTS: the station window's desktop notification of a
# failed run, against python3-dbusmock's stand-in for the freedesktop notification service on a
# session bus of the test's own. The window test counts the notifications the service took; this
# script then reads the stand-in's log for the call and its text.
set -euo pipefail
tests=$1
if [ -z "${KMA_PRIVATE_BUS:-}" ]; then
  exec env KMA_PRIVATE_BUS=1 dbus-run-session -- "$0" "$@"
fi
work=$(mktemp -d)
mock=""
trap '[ -n "$mock" ] && kill "$mock" 2>/dev/null; rm -rf "$work"' EXIT
# Debian's module, whatever python3 is first on PATH.
/usr/bin/python3 -m dbusmock --session --template notification_daemon -l "$work/calls.log" \
  >"$work/mock.out" 2>&1 &
mock=$!
# Waits for the service's name on the bus (the stand-in owns it once it is ready).
for _ in $(seq 1 200); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
    grep -q 'boolean true'; then
    break
  fi
  kill -0 "$mock" 2>/dev/null || { cat "$work/mock.out"; exit 1; }
  sleep 0.05
done
KMA_NOTIFICATION_SERVICE=1 QT_QPA_PLATFORM=offscreen "$tests" aFailureRaisesADesktopNotification
calls=$(grep -c ' Notify ' "$work/calls.log" || true)
echo "notify calls: $calls"
cat "$work/calls.log"
[ "$calls" = 1 ] || { echo "expected one Notify call" >&2; exit 1; }
grep ' Notify ' "$work/calls.log" | grep -q 'sim1: failed: ' ||
  { echo "the notification does not name the player and its failure" >&2; exit 1; }
echo "station notification: ok"
