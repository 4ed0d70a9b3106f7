#!/bin/bash
# readme_examples.sh BUILD README: runs the README's kmaflash examples as they stand, in README
# order, in a home folder of the test's own: the commands in its code blocks that name no
# placeholder (DEV, FILE, [...]), a "$ " prompt taken off, lines ending in "\" joined. kmaflash
# is the build's, with the sample files beside it, as the README's early sections have it; from
# its Install section on, the build installed into a folder of the test's own (DESTDIR), whose
# paths stand for those of an installed system (/usr/share/...). Each example must end with exit status 0; the data folder the
# examples fill holds only the player's two files. Prints each example; fails when any fails.
build=$1
readme=$2
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT

failures=0
pass() { echo "ok    $1"; }
fail() {
  echo "FAIL  $1"
  [ -n "$2" ] && printf '%s\n' "$2" | sed 's/^/      /' | tail -20
  failures=$((failures + 1))
}

# The build installed as a package would install it, below the test's own folder.
root=$work/root
if ! DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
  fail "cmake --install" "$(cat "$work/install.log")"
  echo "failures=$failures"
  exit 1
fi

# The examples: indented code lines that are commands of ours.
mapfile -t examples < <(awk '
  /^    / {
    line = substr($0, 5)
    sub(/^\$ /, "", line)
    if (joined != "") { joined = joined " " line } else { joined = line }
    if (joined ~ /\\$/) { sub(/\\$/, "", joined); next }
    if (joined ~ /^(kmaflash |mkdir |cp )/ && joined !~ /[][|]/ &&
        joined !~ /(^| )(DEV|FILE|OUT|DIR|TIME|STORE|N|D)( |$)/) print joined
    joined = ""
    next
  }
  /^## Install/ { print "#install" }
  { joined = "" }' "$readme")
[ "${#examples[@]}" -gt 0 ] || fail "the README has examples" "none found in $readme"

home=$work/home
mkdir -p "$home"
cd "$work" || exit 2
programs=$build/tools/kmaflash
for example in "${examples[@]}"; do
  # From the Install section on, the programs are the installed ones, with no file beside them.
  if [ "$example" = "#install" ]; then
    programs=$root/usr/bin
    continue
  fi
  # Paths of an installed system are those of the test's installation.
  command=${example//\/usr\/share\//$root/usr/share/}
  output=$(env -i PATH="$programs:/usr/bin:/bin" HOME="$home" LANG=C.UTF-8 \
    timeout 120 bash -c "$command" 2>&1)
  status=$?
  if [ "$status" = 0 ]; then pass "$example"; else fail "$example: exit $status" "$output"; fi
done

# The examples copy the player's files into the data folder, and nothing else.
data=$home/.local/share/kma2700
if [ -d "$data" ]; then
  extra=$(find "$data" -type f ! -name '*.uit' ! -name '*.hzk')
  if [ -z "$extra" ]; then pass "the data folder holds the player's files alone"; else
    fail "the data folder holds more than the player's files" "$extra"
  fi
fi

echo "failures=$failures"
[ "$failures" = 0 ]
