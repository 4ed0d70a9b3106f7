#!/bin/sh
# exit_status.sh COMMAND...: runs the command with its error output on standard output, then
# prints its exit status, so that a test can match the message and the status together.
"$@" 2>&1
echo "exit=$?"
