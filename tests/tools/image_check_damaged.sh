#!/bin/sh
# image_check_damaged.sh KMAFLASH SAMPLE: one byte of the sample's body changed must be refused
# with exit status 1.
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
cp "$2" "$work/damaged" || exit 2
printf '\001' | dd of="$work/damaged" bs=1 seek=1000 conv=notrunc 2>/dev/null || exit 2
"$1" image check "$work/damaged"
echo "exit=$?"
