#!/bin/bash
# completion_man_cases.sh KMAFLASH COMPLETION MANPAGE: every option each command's --help names
# is offered by the bash completion for that command and shown in the manual page's synopsis of
# that command (its long or its short name); options that mean something else for one command
# have an entry of their own in the manual's OPTIONS. Prints each command; fails when anything
# is missing.
kmaflash=$1
completion=$2
manpage=$3

failures=0
pass() { echo "ok    $1"; }
fail() {
  echo "FAIL  $1"
  failures=$((failures + 1))
}

# The lines of the completion's branch for a command (or an image subcommand).
branch() {
  awk -v name="$1" '
    $0 ~ "^ +" name "\\)" { inside = 1 }
    inside { print }
    inside && /;;/ { exit }' "$completion"
}
# The manual's synopsis of a command: from ".B kmaflash CMD" to the next ".br".
synopsis() {
  awk -v name=".B kmaflash $1" '
    $0 == name { inside = 1; next }
    inside && /^\.br/ { exit }
    inside { print }' "$manpage"
}
# A name as the manual writes it: every "-" escaped.
roff() { sed 's/-/\\-/g' <<<"$1"; }

commands=(download verify dump info station history "image pack" "image check" "image sample")
[ "$(uname)" = Linux ] && commands+=(list)
for command in "${commands[@]}"; do
  # shellcheck disable=SC2086
  help=$("$kmaflash" $command --help) || { fail "$command --help"; continue; }
  offered=$(branch "${command##* }")
  shown=$(synopsis "$command")
  [ -n "$offered" ] || fail "$command: no completion branch"
  [ -n "$shown" ] || fail "$command: no synopsis in the manual"
  missing=""
  while read -r short long; do
    [ "$long" = --help ] && continue
    grep -qF -- "$long" <<<"$offered" || missing+=" completion:$long"
    if ! grep -qF -- "$(roff "$long")" <<<"$shown" &&
      { [ "$short" = none ] || ! grep -qF -- "$(roff "$short")" <<<"$shown"; }; then
      missing+=" synopsis:$long"
    fi
  done < <(sed -nE 's/^ +((-[a-zA-Z]),)?(--[a-z][a-z-]*).*/\2 \3/p' <<<"$help" |
    awk 'NF == 1 { print "none", $1; next } { print }')
  if [ -z "$missing" ]; then pass "$command"; else fail "$command:$missing"; fi
done

# history --device filters the list: an entry of its own, not the player's.
if awk '/^\.TP/ { getline entry; getline tag; if (entry ~ /^\.BI \\-\\-device/ && tag ~ /^\.RB \( history \)$/) found = 1 }
        END { exit !found }' "$manpage"; then
  pass "the manual's entry for history --device"
else
  fail "the manual's entry for history --device"
fi

echo "failures=$failures"
[ "$failures" = 0 ]
