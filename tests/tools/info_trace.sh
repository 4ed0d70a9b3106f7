#!/bin/sh
# info_trace.sh KMAFLASH DEVICE EXPECTED: the trace of `kmaflash info` on DEVICE must be the
# request list in EXPECTED, line for line.
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
"$1" info --device "$2" --trace "$work/trace" >/dev/null || exit 1
# The trace is a text file: Windows ends its lines with a carriage return too.
tr -d '\r' <"$work/trace" >"$work/trace.lf"
mv "$work/trace.lf" "$work/trace"
if diff -u "$3" "$work/trace"; then
  echo "trace matches: $(wc -l < "$work/trace") requests"
else
  exit 1
fi
