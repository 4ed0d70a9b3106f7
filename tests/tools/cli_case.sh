#!/bin/bash
# cli_case.sh STATUS PATTERN [--lost-output] COMMAND [ARGUMENTS...]: one row of the command-line
# table (cli_cases.cmake). Runs COMMAND with its standard error joined to its standard output
# (with --lost-output its standard output goes to a full disk and only the error output is read)
# and passes when it ends with STATUS and that output holds PATTERN, a Perl pattern in which "."
# also matches a line end. Line ends are compared without the carriage returns Windows programs
# write. An argument "@EMPTY@" stands for the empty string, which a CMake list cannot carry, and
# "@WORK@" inside an argument for a folder of this case's own, removed afterwards.
set -u
wanted=$1
pattern=$2
shift 2
lost=0
if [ "${1-}" = --lost-output ]; then
  lost=1
  shift
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kma-cli-case.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
command=()
for argument in "$@"; do
  if [ "$argument" = @EMPTY@ ]; then
    command+=("")
  else
    command+=("${argument//@WORK@/$work}")
  fi
done
# The status rides behind the output, so that the output keeps its own last line end.
if [ $lost = 1 ]; then
  output=$("${command[@]}" 2>&1 >/dev/full; echo "~$?")
else
  output=$("${command[@]}" 2>&1; echo "~$?")
fi
status=${output##*~}
output=${output%~*}
output=${output//$'\r'/}
if [ "$status" = "$wanted" ] && printf '%s' "$output" | grep -Pzq -- "(?s)$pattern"; then
  echo "ok: exit $status"
  exit 0
fi
echo "FAIL: exit $status (want $wanted), pattern: $pattern"
echo "output:"
printf '%s\n' "$output" | sed 's/^/  /' | tail -40
exit 1
