#!/bin/bash
# history_command.sh KMAFLASH SAMPLES: runs recorded by kmaflash download, then listed by
# kmaflash history: in the default SQLite file, in a file named on the command line, and on the
# PostgreSQL server the fixture started (KMA_TEST_PG_INFO), also while that server is away.
# Prints each case; fails when any case fails.
kmaflash=$1
samples=$2
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state
unset KMA_HISTORY
password=s3cret-word

failures=0
# check NAME STATUS PATTERN COMMAND...: the command's exit status and a pattern its standard
# output and error (together) must hold; the password must never show.
check() {
  local name=$1 expected=$2 pattern=$3
  shift 3
  local output status
  output=$("$@" 2>&1)
  status=$?
  if [ "$status" = "$expected" ] && grep -Pzq -- "$pattern" <<<"$output" &&
     ! grep -q -- "$password" <<<"$output"; then
    echo "ok    $name"
  else
    echo "FAIL  $name: exit $status (want $expected), output:"
    printf '%s\n' "$output" | sed 's/^/      /' | tail -20
    failures=$((failures + 1))
  fi
}

download() {
  "$kmaflash" download --folder "$samples" --device "$@"
}

# The default folder is not there yet: the first record waits beside the file like any other.
check "a run that ends done, the default folder made for its record" 0 \
  '(?s)^(?!.*cannot be kept on disk)' download sim:chip=0x73
# Sector 165 lies in the IMPM image's primary copy: its read-back fails.
check "a run that fails" 1 'Read back error' download sim:chip=0x73,flip=165
check "both in the default file, newest first" 0 \
  '(?s)^[-0-9]{10} [:0-9]{8}  failed       0x73  sim:chip=0x73,flip=165    Read back error\n[-0-9]{10} [:0-9]{8}  done         0x73  sim:chip=0x73             状态：已完成\n2 runs: 1 done, 1 failed \(.*/state/kma2700/history.db\)' \
  "$kmaflash" history
check "the long form" 0 \
  '(?s)failed  .*\n    id [0-9a-f]{32}, kmaflash download [0-9.]+ on [^\n]*\n    device sim:chip=0x73,flip=165, chip 0x73 x1\n    \d+\.\d s, \d+ requests, copies 1/6 written, 0 read back\n    image built-in IMPM image, .*done  .*copies 6/6 written, 6 read back.*\n2 runs: 1 done, 1 failed' \
  "$kmaflash" history --long
check "as JSON" 0 \
  '(?s)"runs": \[\{"id": "[0-9a-f]{32}", .*"device": "sim:chip=0x73,flip=165", .*"chipCode": "0x73", "chipCount": 1, "station": "[^"]+", "operator": "", "lot": "", "programVersion": "[0-9.]+", "portPath": "", "portLabel": "", "recipeDigest": "", "geometry": \{"largePage": 0, "unitCount": 1, .*"images": \[\{"name": "built-in IMPM image", .*"sha256": "[0-9a-f]{64}"\}, \{"name": "KMA2700.uit", .*"copies": \[\{"image": "IMPM", "backup": false, "area": 2, "written": true, "readBack": false\}.*"end": "failed", "message": "Read back error".*"end": "done".*\], "done": 1, "failed": 1\}' \
  "$kmaflash" history --json
check "part of a device's name" 0 '(?s)^[^\n]*  failed  [^\n]*flip=165[^\n]*\n1 run: 0 done, 1 failed' \
  "$kmaflash" history --device flip=165
check "a device and how it ended" 0 '(?s)^[^\n]*  done  [^\n]*\n1 run: 1 done, 0 failed' \
  "$kmaflash" history --device sim:chip=0x73 --end done
check "since an hour ago" 0 '2 runs: 1 done, 1 failed' "$kmaflash" history --since 1h
check "since a day to come" 0 '^0 runs: 0 done, 0 failed' "$kmaflash" history --since 2099-01-01
check "since what cannot be read" 2 'expected a date' "$kmaflash" history --since yesterday
check "a file of its own" 0 '^0 runs' "$kmaflash" history --history "$work/other.db"
if [ -e "$work/other.db" ]; then
  echo "FAIL  a listing made the file $work/other.db"
  failures=$((failures + 1))
fi
check "a date that does not exist" 2 'expected a date' "$kmaflash" history --since 2026-02-30
ln -s "$work/state/kma2700/history.db" "$work/link.db"
check "a link is no store" 1 'is a symbolic link' "$kmaflash" history --history "$work/link.db"
check "a run does not write through a link" 0 'is a symbolic link' \
  download sim:chip=0x73 --history "$work/link.db"
check "a device is no store" 1 'is a character device' "$kmaflash" history --history /dev/null
check "a password in upper case stays hidden" 1 'PASSWORD=\*\*\*' \
  "$kmaflash" history --history "host=$work/nowhere PASSWORD=$password dbname=kma"
# A record whose texts hold terminal control sequences (another station's, on a shared store):
# the table shows them escaped, the JSON keeps them as they are.
planted=0123456789abcdef0123456789abcdef
mkdir -p "$work/escape.db-pending"
printf '{"id": "%s", "started_ms": 1765000000000, "ended_ms": 1765000004321, "program": "kmaflash station", "host": "bench", "device": "sim:x", "serial": "", "chip_code": 241, "chip_count": 1, "large_page": 1, "unit_count": 1, "row_address_cycles": 2, "sectors_per_page": 4, "block_shift": 8, "sectors_per_block": 256, "capacity_mb": 128, "end_kind": "done", "message": "\\u001b]0;owned\\u0007\\u001b[2J", "requests": 5, "seconds": 1.5, "images": [], "copies": []}\n' \
  "$planted" >"$work/escape.db-pending/$planted.json"
check "a run that takes a planted record in" 0 '' download sim:chip=0x73 --history "$work/escape.db"
check "control sequences shown escaped in the table" 0 \
  '(?s)^(?!.*\x1b).*  \\x1B\]0;owned\\x07\\x1B\[2J\n' "$kmaflash" history --history "$work/escape.db"
check "and kept in the JSON" 0 '"message": "\\u001b\]0;owned\\u0007\\u001b\[2J"' \
  "$kmaflash" history --history "$work/escape.db" --json
# A pending file that no run could have written is set aside, never stored, and said so.
mkdir -p "$work/spoilt.db-pending"
printf '{"id": "%s", "started_ms": 1765000000000, "ended_ms": 1765000004321, "program": "p", "host": "h", "device": "d", "serial": "", "chip_code": 300, "chip_count": 1, "large_page": 1, "unit_count": 1, "row_address_cycles": 2, "sectors_per_page": 4, "block_shift": 8, "sectors_per_block": 256, "capacity_mb": 128, "end_kind": "done", "message": "", "requests": -5, "seconds": 1.5, "images": [], "copies": []}\n' \
  "$planted" >"$work/spoilt.db-pending/$planted.json"
check "a spoilt pending file is set aside" 0 \
  "kmaflash: the record .*/spoilt.db-pending/$planted.json is set aside in .*/spoilt.db-set-aside/$planted.json: .*chip code" \
  download sim:chip=0x73 --history "$work/spoilt.db"
check "and not stored" 0 '^ *[^\n]*sim:chip=0x73[^\n]*\n1 run: 1 done' \
  "$kmaflash" history --history "$work/spoilt.db"
# A shared-memory file beside the history that this user cannot write (left there by another
# user): the message names it. Another user is at hand only for root.
if [ "$(id -u)" -eq 0 ]; then
  shared=$(mktemp -d /tmp/kma-shm.XXXXXX)
  chmod 755 "$shared"
  cp "$samples"/KMA2700.uit "$samples"/KMA2700.hzk "$shared"/
  chmod 644 "$shared"/KMA2700.*
  chown nobody "$shared"
  as_nobody() { (cd / && runuser -u nobody -- "$@"); }
  check "a history of nobody's" 0 '' \
    as_nobody "$kmaflash" download --folder "$shared" --device sim:chip=0x73 --history "$shared/history.db"
  touch "$shared/history.db-shm"
  check "a shared-memory file it cannot write is named" 0 \
    "$shared/history.db-shm cannot be written: Permission denied.*it waits in $shared/history.db-pending" \
    as_nobody "$kmaflash" download --folder "$shared" --device sim:chip=0x73 --history "$shared/history.db"
  rm -rf "$shared"
else
  echo "skip  a shared-memory file of another user's: not run as root"
fi
# A stop request while the program waits for a locked file at its end only ends the wait: the
# run's own exit status, and its record waits on disk.
locked=$work/locked.db
check "a file to lock" 0 '' download sim:chip=0x73 --history "$locked"
mkfifo "$work/lock.in"
sqlite3 "$locked" <"$work/lock.in" >"$work/lock.out" 2>&1 &
locker=$!
exec 7>"$work/lock.in"
echo "BEGIN EXCLUSIVE; SELECT 'locked';" >&7
for _ in $(seq 100); do grep -q locked "$work/lock.out" && break; sleep 0.1; done
stop_at_the_end() {
  coproc RUN { exec "$kmaflash" download --events --folder "$samples" --device sim:chip=0x73 \
    --history "$locked" 2>"$work/stopped.err"; }
  local pid=$RUN_PID line
  while read -r line <&"${RUN[0]}"; do [ "$line" = enable-start ] && break; done
  kill -TERM "$pid"
  wait "$pid"
  local status=$?
  cat "$work/stopped.err"
  echo "pending: $(ls "$locked-pending" | wc -l)"
  return $status
}
check "a stop request in the final wait" 0 \
  "(?s)it waits in $locked-pending.*\npending: 1\n" stop_at_the_end
echo "ROLLBACK;" >&7
exec 7>&-
wait "$locker"
check "a run into that file" 0 '' download sim:chip=0xF1 --history "$work/other.db"
check "that file has it" 0 '(?s)0xF1.*\n1 run: 1 done' "$kmaflash" history --history "$work/other.db"

if [ -n "${KMA_TEST_PG_INFO:-}" ]; then
  url=$(sed -n 2p "$KMA_TEST_PG_INFO")
  # The same server with a password in the URL; the server trusts local users and ignores it.
  secret="postgresql://kma:$password@${url#postgresql://kma@}"
  since=$(date -u +%Y-%m-%dT%H:%M:%SZ)
  check "a run to the server, named by the environment" 0 '' \
    env KMA_HISTORY="$secret" "$kmaflash" download --folder "$samples" --device sim:chip=0xDA
  check "listed from the server" 0 '(?s)done  +0xDA  sim:chip=0xDA .*\n1 run: 1 done, 0 failed \(postgresql://kma:\*\*\*@' \
    "$kmaflash" history --history "$secret" --device sim:chip=0xDA --since "$since"
  away="postgresql://kma:$password@/kma_history?host=$work/nowhere"
  check "a run while the server is away" 0 \
    'kmaflash: postgresql://kma:\*\*\*@/kma_history\?host=.*/nowhere: cannot connect: .*; records waiting in .*/state/kma2700/history.db: 1, sent with the next record' \
    download sim:chip=0xDC --history "$away"
  check "listing from a server that is away" 1 'kmaflash: postgresql://kma:\*\*\*@.*cannot connect' \
    "$kmaflash" history --history "$away"
  check "kept here all the same" 0 '(?s)sim:chip=0xDC.*\n4 runs: 3 done, 1 failed' \
    "$kmaflash" history

  # Another client holds the runs table. With the standard time limits the record gives up
  # waiting and stays in the outbox; with a location that lifts them, the program's bounded end
  # cancels the statement. Either way the download ends within seconds.
  psql -q "$url" -c "BEGIN; LOCK TABLE kma_runs; SELECT pg_sleep(120);" >/dev/null 2>&1 &
  holder=$!
  for _ in $(seq 100); do
    [ "$(psql -Atq "$url" -c "SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation WHERE c.relname = 'kma_runs' AND l.mode = 'AccessExclusiveLock' AND l.granted")" = 1 ] && break
    sleep 0.1
  done
  timed() {
    local started=$SECONDS
    "$@"
    local status=$?
    [ $((SECONDS - started)) -lt 20 ] || echo "took $((SECONDS - started)) s"
    return $status
  }
  check "a run while the table is locked" 0 \
    '(?s)^(?!.*took \d+ s).*records waiting in .*/state/kma2700/history.db: 1, sent with the next record' \
    timed download sim:chip=0xF1 --history "$secret"
  check "a run while the table is locked, with no lock time-out" 0 \
    '(?s)^(?!.*took \d+ s).*interrupted: the program is ending; records waiting in .*/state/kma2700/history.db: 1, sent with the next record' \
    timed download sim:chip=0xDA --history "$secret&options=-c%20lock_timeout%3D0%20-c%20statement_timeout%3D0"
  psql -q "$url" -c "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE '%pg_sleep(120)%' AND pid <> pg_backend_pid()" >/dev/null 2>&1
  wait "$holder" 2>/dev/null
else
  echo "skip  the server cases: KMA_TEST_PG_INFO names no server"
fi

echo "failures=$failures"
[ "$failures" = 0 ]
