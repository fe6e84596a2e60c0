#!/usr/bin/env bash
# The installer's first page under Wine in a virtual X server, for a look at its language
# and icon: a screenshot goes to OUT_DIR/veskor-installer-wine.png; the installer is then
# ended without installing anything. Fails when no installer window appears.
#
#   WINEPREFIX=... tests/system/installer_page_wine.sh INSTALLER_EXE OUT_DIR
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
  wine "$2" >/dev/null 2>&1 &
  pid=$!
  win=""
  for _ in $(seq 1 300); do
    win=$(xdotool search --onlyvisible --name 'Veskor' 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  status=0
  if [ -n "$win" ]; then
    sleep 1
    import -window root "$3/veskor-installer-wine.png"
    echo "installer_page_wine: the first page is in $3/veskor-installer-wine.png"
  else
    echo "installer_page_wine: no installer window" >&2
    status=1
  fi
  kill "$pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  exit "$status"
fi

installer=${1:?usage: installer_page_wine.sh INSTALLER_EXE OUT_DIR}
out=$(mkdir -p "${2:?}" && cd "$2" && pwd)
timeout 120 bash "$(dirname "$0")/../../scripts/with-display.sh" --screen 800x600x24 bash "$0" --inner "$installer" "$out"
