#!/usr/bin/env bash
# installer_screenshots.sh PREFIX INSTALLER OUT_DIR
# Starts the installer (not silently) in a wine virtual desktop on an Xvfb server, once with a
# Chinese and once with an English system language, and saves its first page as
# OUT_DIR/installer-welcome-zh.png and OUT_DIR/installer-welcome-en.png. Nothing is installed:
# the installer is ended on its welcome page. Fails when a page does not show within the time
# limit.
set -euo pipefail
prefix=$1
installer=$2
out=$3
if [ "${KMA_IN_XVFB:-}" != 1 ]; then
  exec xvfb-run -a -s "-screen 0 800x600x24 -dpi 96" env KMA_IN_XVFB=1 "$0" "$@"
fi
export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml=
wine=$(command -v wine64 || command -v wine)
work=$(mktemp -d)
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out"

shoot() {  # LANG LOCALE-ID LANGUAGE-TAG NAME
  export LANG=$1 LC_ALL=$1
  wineserver -k 2>/dev/null || true
  if [ ! -f "$prefix/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
  # The system's dialog fonts are drawn with a font that has the Chinese characters.
  for font in 'MS Shell Dlg' 'MS Shell Dlg 2' 'Tahoma' '宋体' 'SimSun'; do
    "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" \
      /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
  done
  # The system's language as the installer asks for it, also where the host lacks the locale.
  "$wine" reg add 'HKCU\Control Panel\International' /v Locale /d "$2" /f >/dev/null 2>&1
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v PreferredUILanguages /t REG_MULTI_SZ \
    /d "$3" /f >/dev/null 2>&1
  wineserver -w
  "$wine" explorer /desktop=setup,560x440 "$installer" >/dev/null 2>&1 &
  # The page is there once two pictures in a row are the same and show more than a bare desktop.
  local deadline=$((SECONDS + 120)) previous="" sum colours
  while :; do
    if [ $SECONDS -gt $deadline ]; then
      echo "the installer's page did not show within the time limit ($1)" >&2
      exit 1
    fi
    import -window root "$work/screen.png" 2>/dev/null || continue
    colours=$(identify -format '%k' "$work/screen.png")
    sum=$(md5sum <"$work/screen.png")
    if [ "$colours" -gt 64 ] && [ "$sum" = "$previous" ]; then break; fi
    previous=$sum
    sleep 0.5  # the interval between two looks; the limit is the deadline above
  done
  convert "$work/screen.png" -trim +repage "$out/installer-welcome-$4.png"
  echo "screenshot: $out/installer-welcome-$4.png"
  wineserver -k 2>/dev/null || true
  wait || true
}

shoot zh_CN.UTF-8 00000804 zh-CN zh
shoot en_US.UTF-8 00000409 en-US en
