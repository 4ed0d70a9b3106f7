# Sourced by the window screenshot scripts, once they run under Xvfb, with `prefix` set: the wine
# prefix in a Chinese locale, the dialog font drawn with a font that has the Chinese characters,
# `wine` the program to start with, and `work` a folder that goes, with the wine server, on exit.
export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml=
export LANG=zh_CN.UTF-8
wine=$(command -v wine64 || command -v wine)
work=$(mktemp -d)
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ ! -f "$prefix/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
# The dialog font of the templates, "宋体", is drawn with WenQuanYi Micro Hei.
"$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v '宋体' /d 'WenQuanYi Micro Hei' \
  /f >/dev/null 2>&1
