#!/usr/bin/env bash
# The installer's first page under Wine in a virtual X server, for a look at its language
# and icon: a screenshot goes to OUT_DIR/veskor-installer-wine.png once the page is
# drawn; the installer is then ended without installing anything. Fails when no
# installer window appears.
#
#   WINEPREFIX=... tests/system/installer_page_wine.sh INSTALLER_EXE OUT_DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=installer_page_wine
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"

if [ "${1:-}" = "--inner" ]; then
  out=$3
  wine "$2" >/dev/null 2>&1 &
  pid=$!
  trap 'wt_kill_on_exit; wineserver -k 2>/dev/null || true' EXIT
  shown() { win=$(xdotool search --onlyvisible --name 'Veskor' 2>/dev/null | head -1 || true); [ -n "$win" ]; }
  wt_until 60 shown || wt_fail "no installer window"
  # Drawn: the page's text, icon and buttons give it many colours; a blank one has few.
  drawn() { [ "$(import -window "$win" png:- 2>/dev/null | identify -format '%k' - 2>/dev/null || echo 0)" -gt 20 ]; }
  wt_until 20 drawn || wt_fail "the installer's page was not drawn"
  import -window root "$out/veskor-installer-wine.png"
  echo "$name: the first page is in $out/veskor-installer-wine.png"
  exit 0
fi

installer=${1:?usage: installer_page_wine.sh INSTALLER_EXE OUT_DIR}
out=$(mkdir -p "${2:?}" && cd "$2" && pwd)
wt_run_inside 120 --no-sound --screen 800x600x24 "$installer" "$out"
