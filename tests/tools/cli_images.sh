#!/bin/bash
# cli_images.sh KMAFLASH FOLDER: the image files the command-line table reads, made by kmaflash
# itself (so also where the build cannot run it, through its emulator): good ones, a UIT file of
# a wrong key, a font file whose checksum is wrong, a folder without a font file, and a UIT file
# with one byte of its body changed.
set -eu
kmaflash=$1
folder=$2
rm -rf "$folder"
mkdir -p "$folder/good" "$folder/wrongkey" "$folder/badsum" "$folder/nofont"
"$kmaflash" image sample --kind uit -o "$folder/good/KMA2700.uit" >/dev/null
"$kmaflash" image sample --kind font -o "$folder/good/KMA2700.hzk" >/dev/null
cp "$folder/good/"* "$folder/wrongkey/"
printf 'X' | dd of="$folder/wrongkey/KMA2700.uit" bs=1 seek=0 conv=notrunc 2>/dev/null
cp "$folder/good/"* "$folder/badsum/"
printf 'X' | dd of="$folder/badsum/KMA2700.hzk" bs=1 seek=4096 conv=notrunc 2>/dev/null
cp "$folder/good/KMA2700.uit" "$folder/nofont/"
cp "$folder/good/KMA2700.uit" "$folder/damaged.uit"
printf '\001' | dd of="$folder/damaged.uit" bs=1 seek=1000 conv=notrunc 2>/dev/null
echo "image files in $folder"
