#!/bin/sh
# file_limit.sh KIB COMMAND [ARGUMENTS...]: runs COMMAND where no file may grow past KIB KiB, so
# that a write past it fails (EFBIG) as on a full disk, the signal that would end it ignored.
limit=$1
shift
trap '' XFSZ
ulimit -f "$limit" || exit 2
exec "$@"
