#!/bin/bash
# output_cases.sh KMAFLASH SAMPLES: every output of kmaflash (a dump, a simulated player's flash
# file, a trace, an image file, the history) goes only to a plain file of the user's or a new
# name. A device node, a FIFO (one with a reader that never reads among them) and a folder are
# refused before the player is read, and left as they are; run as root, a link another user
# planted in a sticky shared folder is not followed, and a file of another user is not replaced.
# Prints each case; fails when any case fails.
kmaflash=$1
samples=$2
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
failures=0
# Users nothing on this machine belongs to: the planter of links, the owner of a file.
planter=64111
stranger=64112

pass() { echo "ok    $1"; }
fail() {
  echo "FAIL  $1"
  shift
  printf '%s\n' "$@" | sed 's/^/      /' | tail -20
  failures=$((failures + 1))
}

# refused NAME PATTERN TEST-OF-WHAT-IS-LEFT ARGUMENTS...: kmaflash ends with status 1, says
# PATTERN, and TEST-OF-WHAT-IS-LEFT (a shell condition) holds afterwards.
refused() {
  local name=$1 pattern=$2 left=$3
  shift 3
  local output status
  # A run that waited on the output would hold this script: it is ended after a minute.
  output=$(timeout -k 5 60 "$kmaflash" "$@" 2>&1)
  status=$?
  if [ "$status" = 1 ] && grep -Pq -- "$pattern" <<<"$output" && eval "$left"; then
    pass "$name"
  else
    fail "$name: exit $status (want 1)" "$output" "left: $left"
  fi
}

sim=sim:chip=0x73
export KMA_HISTORY=$work/history.db
mkdir "$work/folder"
mkfifo "$work/fifo" "$work/held"
# A FIFO with a reader that never reads (this script): a writer fills its buffer, then waits
# for ever.
exec 3<>"$work/held"

refused "dump into a FIFO" 'fifo is a FIFO, not a plain file' \
  '[ -p "$work/fifo" ] && [ ! -e "$work/dump.trace" ]' \
  dump --device $sim -o "$work/fifo" --trace "$work/dump.trace"
refused "dump into a folder" 'folder is a folder, not a plain file: name a file in it' \
  '[ -d "$work/folder" ] && [ ! -e "$work/folder.partial" ]' \
  dump --device $sim -o "$work/folder"
refused "a download's trace into a FIFO that is never read" 'held is a FIFO, not a plain file' \
  '[ -p "$work/held" ]' \
  download --device $sim --folder "$samples" --trace "$work/held"
refused "a flash file that is a FIFO" 'is a FIFO, not a plain file' '[ -p "$work/held" ]' \
  download --device $sim,file="$work/held" --folder "$samples"
refused "image pack into a folder" 'is a folder, not a plain file' '[ -d "$work/folder" ]' \
  image pack --body "$samples/KMA2700.uit" -o "$work/folder"
refused "image sample into a FIFO" 'is a FIFO, not a plain file' '[ -p "$work/held" ]' \
  image sample --kind uit -o "$work/held"

if [ "$(id -u)" = 0 ]; then
  # A device node of this test's own (the device of /dev/null): never replaced by a file.
  mknod "$work/node" c 1 3
  refused "dump onto a device node" 'node is a character device, not a plain file' \
    '[ -c "$work/node" ] && [ ! -e "$work/dump.trace" ]' \
    dump --device $sim -o "$work/node" --trace "$work/dump.trace"

  # The shared folder, as /tmp is: sticky, everyone may write it. The victims are root's files.
  shared=$work/shared
  mkdir -m 1777 "$shared"
  mkdir "$work/roots"
  printf 'root'"'"'s own\n' >"$work/roots/victim"
  plant() {  # plant NAME TARGET: a link of the planter's in the shared folder
    ln -s "$2" "$shared/$1" && chown -h $planter:$planter "$shared/$1"
  }
  plant flash "$work/roots/victim"
  plant trace "$work/roots/victim"
  plant image "$work/roots/victim"
  plant dump "$work/roots/victim"
  plant folder "$work/roots"
  unplanted='[ "$(cat "$work/roots/victim")" = "root'"'"'s own" ]'
  says="is a link of user $planter in the shared folder"
  refused "a planted link as the flash file" "$says" "$unplanted" \
    download --device $sim,file="$shared/flash" --folder "$samples"
  refused "a planted link as the trace" "$says" "$unplanted" \
    info --device $sim --trace "$shared/trace"
  refused "a planted link as the image file" "$says" "$unplanted" \
    image pack --body "$samples/KMA2700.uit" -o "$shared/image"
  refused "a planted link as the dump" "$says" "$unplanted" \
    dump --device $sim -o "$shared/dump"
  refused "a planted link on the way to the trace" "$says" '[ ! -e "$work/roots/trace" ]' \
    info --device $sim --trace "$shared/folder/trace"
  # The history: the record cannot be kept there, and nothing is made in root's folder.
  output=$("$kmaflash" download --device $sim --folder "$samples" \
    --history "$shared/folder/history.db" 2>&1)
  if grep -q -- "$says" <<<"$output" && [ ! -e "$work/roots/history.db" ] &&
    [ ! -e "$work/roots/history.db-pending" ]; then
    pass "a planted link on the way to the history"
  else
    fail "a planted link on the way to the history" "$output"
  fi

  # A link of root's own in the shared folder is followed: its target is written.
  ln -s "$work/roots/mine.trace" "$shared/mine"
  output=$("$kmaflash" info --device $sim --trace "$shared/mine" 2>&1)
  if [ $? = 0 ] && [ -s "$work/roots/mine.trace" ] && [ -L "$shared/mine" ]; then
    pass "a link of the caller's is followed"
  else
    fail "a link of the caller's is followed" "$output"
  fi

  # A file of another user is not replaced, even by root.
  printf 'theirs\n' >"$shared/theirs"
  chown $stranger:$stranger "$shared/theirs"
  refused "dump over another user's file" "theirs belongs to user $stranger" \
    '[ "$(cat "$shared/theirs")" = theirs ] && [ "$(stat -c %u "$shared/theirs")" = '$stranger' ]' \
    dump --device $sim -o "$shared/theirs"
else
  echo "skip  device nodes, planted links and other users' files: need root"
fi

echo "failures=$failures"
[ "$failures" = 0 ]
