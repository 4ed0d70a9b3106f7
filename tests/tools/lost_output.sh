#!/bin/sh
# lost_output.sh COMMAND...: runs the command with its standard output on a full disk
# (/dev/full) and its error output on standard output, then prints its exit status.
"$@" 2>&1 >/dev/full
echo "exit=$?"
