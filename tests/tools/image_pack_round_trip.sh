#!/bin/sh
# image_pack_round_trip.sh KMAFLASH: a 1000-byte body packed and checked again.
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
head -c 1000 /dev/urandom >"$work/body" || exit 2
"$1" image pack --body "$work/body" -o "$work/image" || exit 1
"$1" image check "$work/image"
echo "exit=$?"
