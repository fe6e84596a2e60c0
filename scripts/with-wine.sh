#!/usr/bin/env bash
# Runs a command with a Wine prefix of its own, so that no two commands ever share a
# prefix or its Wine server (a server keeps the display its first program had, and a
# later program's windows could not be made on another one).
#
#   scripts/with-wine.sh COMMAND [ARGS...]     e.g. scripts/with-wine.sh wine unit_text.exe
#
# WINEPREFIX names the private prefix: a copy of VESKOR_WINE_TEMPLATE when that names a
# prefix made beforehand (scripts/test-windows.sh boots one for all its tests), else one
# booted here (wineboot -i). Afterwards the prefix's server is ended and the prefix
# removed. Wine's own messages are off and its .NET and HTML installers are not offered.
# The exit status is the command's.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

W=$(mktemp -d "${TMPDIR:-/tmp}/veskor-wine.XXXXXX")
export WINEPREFIX=$W/prefix WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
cleanup() {
  # The prefix's own server, started by this command's Wine programs.
  if [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
    timeout 30 wineserver -w 2>/dev/null || true
  fi
  rm -rf "$W"
}
trap cleanup EXIT
trap 'exit 143' INT TERM

if [ -n "${VESKOR_WINE_TEMPLATE:-}" ] && [ -f "$VESKOR_WINE_TEMPLATE/system.reg" ]; then
  cp -a "$VESKOR_WINE_TEMPLATE" "$WINEPREFIX"
else
  env -u DISPLAY timeout 300 wineboot -i >"$W/wineboot.log" 2>&1 || {
    cat "$W/wineboot.log" >&2
    echo "with-wine: wineboot failed" >&2
    exit 1
  }
  wineserver -w
fi

status=0
"$@" || status=$?
exit "$status"
