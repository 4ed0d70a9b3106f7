#!/bin/bash
# report_in_browser.sh KMAFLASH HISTORY_SEED PICTURE: kmaflash history --report over a month of
# seeded runs, opened by headless Chromium with no network: the page must say that each of its
# charts drew and that no script failed; its picture goes to PICTURE. Prints "failures=N".
kmaflash=$1
seed=$2
picture=$3
work=$(mktemp -d /tmp/kma-report-test.XXXXXX) || exit 2
trap 'rm -rf "$work"' EXIT
export TZ=UTC
failures=0
fail() {
  echo "FAIL  $*"
  failures=$((failures + 1))
}

browser=$(command -v chromium || command -v chromium-browser)
if [ -z "$browser" ]; then
  echo "FAIL  no chromium to open the report in (scripts/setup.sh installs it)"
  echo "failures=1"
  exit 1
fi

"$seed" "$work/history.db" 600 || exit 2
"$kmaflash" history --history "$work/history.db" --since 2025-11-20 --report "$work/report.html" ||
  fail "the report was not written"

# A browser of its own: a fresh profile, nothing fetched or updated in the background. The
# sandbox needs a user other than root.
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --hide-scrollbars
       "--user-data-dir=$work/profile")
if [ "$(id -u)" -eq 0 ]; then flags+=(--no-sandbox); fi

dom=$("$browser" "${flags[@]}" --virtual-time-budget=5000 --dump-dom "file://$work/report.html" \
      2>"$work/dump.log")
if grep -q 'data-charts="5"' <<<"$dom" && grep -q 'data-drawn="5"' <<<"$dom"; then
  echo "ok    every chart drew"
else
  fail "not every chart drew: $(grep -o '<html[^>]*>' <<<"$dom")"
  tail -5 "$work/dump.log"
fi
if grep -q 'data-error=' <<<"$dom"; then
  fail "a script failed: $(grep -o 'data-error="[^"]*"' <<<"$dom")"
else
  echo "ok    no script error"
fi

"$browser" "${flags[@]}" --window-size=1000,2300 "--screenshot=$work/report.png" \
  "file://$work/report.html" 2>"$work/shot.log"
if [ -s "$work/report.png" ] && [ "$(head -c 8 "$work/report.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; then
  cp "$work/report.png" "$picture"
  echo "ok    picture in $picture"
else
  fail "no picture was taken"
  tail -5 "$work/shot.log"
fi
echo "failures=$failures"
[ "$failures" = 0 ]
