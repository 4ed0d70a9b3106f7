#!/usr/bin/env bash
# history-kill-count.sh KMAFLASH_DIR [RUNS]: a download killed (SIGKILL) at a random moment after
# its run's end was reported (Start enabled again), RUNS times: the first half while another
# program holds the history file locked, the second half with the file free. Then a station of
# 20 simulated players on the locked file, stopped by SIGTERM during its final wait, and another
# killed by SIGKILL there. Then one
# download with the file free hands in what waits, and the records are counted: none may be lost.
# A measurement, not a test: its kill points are random.
set -uo pipefail
dir=$1
runs=${2:-60}
kmaflash=$dir/kmaflash
work=$(mktemp -d /tmp/kma-kill-count.XXXXXX)
trap 'kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
db=$work/history.db
holder=

download() {
  "$kmaflash" download --events --folder "$dir" --device sim:chip=0x73 --history "$db" "$@"
}
lock() {
  python3 -c 'import sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], isolation_level=None); c.execute("BEGIN EXCLUSIVE")
print("locked", flush=True); time.sleep(3600)' "$db" >"$work/lock.out" &
  holder=$!
  until grep -q locked "$work/lock.out" 2>/dev/null; do sleep 0.05; done
}
unlock() {
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  holder=
}

download >/dev/null 2>&1  # makes the file: 1 record
expected=1
reported=0
lock
for i in $(seq "$runs"); do
  [ "$i" -eq $((runs / 2 + 1)) ] && unlock
  coproc RUN { exec "$kmaflash" download --events --folder "$dir" --device sim:chip=0x73 \
    --history "$db" 2>/dev/null; }
  pid=$RUN_PID
  ended=0
  while read -r line <&"${RUN[0]}"; do
    if [ "$line" = enable-start ]; then
      ended=1
      break
    fi
  done
  # Somewhere in the program's last moments: its record being stored, or waiting for the lock.
  sleep "0.$(printf '%03d' $((RANDOM % 1000)))"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  reported=$((reported + ended))
done
expected=$((expected + reported))

lock
"$kmaflash" station --folder "$dir" --count 20 --history "$db" \
  $(for n in $(seq 20); do printf -- '--simulate sim:chip=0x73 '; done) >"$work/station.out" 2>&1 &
station=$!
until grep -q '^done 20, ' "$work/station.out" 2>/dev/null || ! kill -0 "$station" 2>/dev/null; do
  sleep 0.05
done
started=$(date +%s.%N)
kill -TERM "$station" 2>/dev/null
wait "$station"
status=$?
stopped=$(date +%s.%N)
expected=$((expected + 20))

# The same station killed outright in its final wait.
"$kmaflash" station --folder "$dir" --count 20 --history "$db" \
  $(for n in $(seq 20); do printf -- '--simulate sim:chip=0x73 '; done) >"$work/killed.out" 2>&1 &
killed=$!
until grep -q '^done 20, ' "$work/killed.out" 2>/dev/null || ! kill -0 "$killed" 2>/dev/null; do
  sleep 0.05
done
kill -KILL "$killed" 2>/dev/null
wait "$killed" 2>/dev/null
unlock
expected=$((expected + 20))

download >/dev/null 2>&1  # hands in what waits
expected=$((expected + 1))
count=$("$kmaflash" history --history "$db" | tail -1 | sed 's/ run.*//')
pending=$(ls "$db-pending" 2>/dev/null | wc -l)
aside=$(ls "$db-set-aside" 2>/dev/null | wc -l)
echo "downloads killed after their end was reported: $reported of $runs (half of them on a locked file)"
echo "station of 20 on a locked file, SIGTERM in its final wait: exit $status after $(echo "$stopped - $started" | bc) s"
echo "station of 20 on a locked file, SIGKILL in its final wait"
echo "records expected: $expected, in the history: $count, left pending: $pending, set aside: $aside"
[ "$aside" = 0 ] || head -n 3 "$db-set-aside"/*.reason
[ "$count" = "$expected" ] && [ "$pending" = 0 ]
