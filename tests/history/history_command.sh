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

check "a run that ends done" 0 '' download sim:chip=0x73
# Sector 165 lies in the IMPM image's primary copy: its read-back fails.
check "a run that fails" 1 'Read back error' download sim:chip=0x73,flip=165
check "both in the default file, newest first" 0 \
  '(?s)^[-0-9]{10} [:0-9]{8}  failed       0x73  sim:chip=0x73,flip=165    Read back error\n[-0-9]{10} [:0-9]{8}  done         0x73  sim:chip=0x73             状态：已完成\n2 runs: 1 done, 1 failed \(.*/state/kma2700/history.db\)' \
  "$kmaflash" history
check "the long form" 0 \
  '(?s)failed  .*\n    id [0-9a-f]{32}, kmaflash download on [^\n]*\n    device sim:chip=0x73,flip=165, chip 0x73 x1\n    0.0 s, \d+ requests, copies 1/6 written, 0 read back\n    image built-in IMPM image, .*done  .*copies 6/6 written, 6 read back.*\n2 runs: 1 done, 1 failed' \
  "$kmaflash" history --long
check "as JSON" 0 \
  '(?s)"runs": \[\{"id": "[0-9a-f]{32}", .*"device": "sim:chip=0x73,flip=165", .*"chipCode": "0x73", "chipCount": 1, "station": "", "operator": "", "lot": "", "programVersion": "", "portPath": "", "portLabel": "", "recipeDigest": "", "geometry": \{"largePage": 0, "unitCount": 1, .*"images": \[\{"name": "built-in IMPM image", .*"sha256": "[0-9a-f]{64}"\}, \{"name": "KMA2700.uit", .*"copies": \[\{"image": "IMPM", "backup": false, "area": 2, "written": true, "readBack": false\}.*"end": "failed", "message": "Read back error".*"end": "done".*\], "done": 1, "failed": 1\}' \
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
    '(?s)^(?!.*took \d+ s).*the store did not answer in time' \
    timed download sim:chip=0xDA --history "$secret&options=-c%20lock_timeout%3D0%20-c%20statement_timeout%3D0"
  psql -q "$url" -c "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE '%pg_sleep(120)%' AND pid <> pg_backend_pid()" >/dev/null 2>&1
  wait "$holder" 2>/dev/null
else
  echo "skip  the server cases: KMA_TEST_PG_INFO names no server"
fi

echo "failures=$failures"
[ "$failures" = 0 ]
