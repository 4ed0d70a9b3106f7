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
  '(?s)failed  kmaflash download  .*sim:chip=0x73,flip=165.*0x73.*copies 1/6 written, 0 read back  Read back error\n.*done  kmaflash download  .*sim:chip=0x73  .*copies 6/6 written, 6 read back.*\n2 runs: 1 done, 1 failed \(.*/state/kma2700/history.db\)' \
  "$kmaflash" history
check "as JSON" 0 \
  '(?s)"runs": \[\{"id": "[0-9a-f]{32}", .*"device": "sim:chip=0x73,flip=165", .*"chipCode": "0x73", "chipCount": 1, "geometry": \{"largePage": 0, "unitCount": 1, .*"images": \[\{"name": "built-in IMPM image", .*"sha256": "[0-9a-f]{64}"\}, \{"name": "KMA2700.uit", .*"copies": \[\{"image": "IMPM", "backup": false, "area": 2, "written": true, "readBack": false\}.*"end": "failed", "message": "Read back error".*"end": "done".*\], "done": 1, "failed": 1\}' \
  "$kmaflash" history --json
check "one device" 0 '(?s)^[^\n]*  done  [^\n]*\n1 run: 1 done, 0 failed' \
  "$kmaflash" history --device sim:chip=0x73
check "since an hour ago" 0 '2 runs: 1 done, 1 failed' "$kmaflash" history --since 1h
check "since a day to come" 0 '^0 runs: 0 done, 0 failed' "$kmaflash" history --since 2099-01-01
check "since what cannot be read" 2 'expected a date' "$kmaflash" history --since yesterday
check "a file of its own" 0 '^0 runs' "$kmaflash" history --history "$work/other.db"
check "a run into that file" 0 '' download sim:chip=0xF1 --history "$work/other.db"
check "that file has it" 0 '(?s)0xF1.*\n1 run: 1 done' "$kmaflash" history --history "$work/other.db"

if [ -n "${KMA_TEST_PG_INFO:-}" ]; then
  url=$(sed -n 2p "$KMA_TEST_PG_INFO")
  # The same server with a password in the URL; the server trusts local users and ignores it.
  secret="postgresql://kma:$password@${url#postgresql://kma@}"
  since=$(date -u +%Y-%m-%dT%H:%M:%SZ)
  check "a run to the server, named by the environment" 0 '' \
    env KMA_HISTORY="$secret" "$kmaflash" download --folder "$samples" --device sim:chip=0xDA
  check "listed from the server" 0 '(?s)done  kmaflash download  .*sim:chip=0xDA  0xDA.*\n1 run: 1 done, 0 failed \(postgresql://kma:\*\*\*@' \
    "$kmaflash" history --history "$secret" --device sim:chip=0xDA --since "$since"
  away="postgresql://kma:$password@/kma_history?host=$work/nowhere"
  check "a run while the server is away" 0 \
    'kmaflash: postgresql://kma:\*\*\*@/kma_history\?host=.*/nowhere: cannot connect: .*; records waiting in .*/state/kma2700/history.db: 1, sent with the next record' \
    download sim:chip=0xDC --history "$away"
  check "listing from a server that is away" 1 'kmaflash: postgresql://kma:\*\*\*@.*cannot connect' \
    "$kmaflash" history --history "$away"
  check "kept here all the same" 0 '(?s)sim:chip=0xDC.*\n4 runs: 3 done, 1 failed' \
    "$kmaflash" history
else
  echo "skip  the server cases: KMA_TEST_PG_INFO names no server"
fi

echo "failures=$failures"
[ "$failures" = 0 ]
