#!/usr/bin/env bash
# The Windows program under Wine at 96 and at 144 dots per inch (the system at 100 % and
# at 150 %, LogPixels in the prefix's registry): at 144 the window, its panes, buttons
# and waterfall grow with the fonts, so each pane holds two typed lines with room to
# spare. A screenshot of each goes to OUT_DIR/veskor-window-wine-DPI.png.
#
#   WINEPREFIX=... tests/system/window_dpi_wine.sh VESKOR_EXE [OUT_DIR]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

fail() {
  echo "window_dpi_wine: $*" >&2
  exit 1
}

# shellcheck source=xvfb_window_lib.sh
source "$here/xvfb_window_lib.sh"

set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wineserver -w
}

if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  run=$3
  out=$4
  cd "$run"
  for dpi in 96 144; do
    set_dpi "$dpi"
    # Each run starts as a first run: the size the other one saved would be restored.
    rm -f init.ini veskor.conf
    wine "$veskor" >"$run/veskor.out" 2>"$run/veskor.err" &
    pid=$!
    win=""
    for _ in $(seq 1 300); do
      win=$(xdotool search --onlyvisible --name '^  Veskor$' 2>/dev/null | head -1 || true)
      [ -n "$win" ] && break
      kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window at $dpi DPI"
      sleep 0.1
    done
    [ -n "$win" ] || fail "no window at $dpi DPI"
    eval "$(xdotool getwindowgeometry --shell "$win")"  # WIDTH, HEIGHT
    # Two lines with descenders into the upper pane (a quarter down the panes' share).
    xdotool mousemove --window "$win" 40 $((HEIGHT / 5)) click 1
    sleep 0.3
    xdotool type --delay 30 "Typing gjpqy 1"
    xdotool key Return
    xdotool type --delay 30 "Second line gy 2"
    sleep 0.5
    import -window "$win" "$out/veskor-window-wine-$dpi.png"
    echo "window_dpi_wine: $dpi DPI: window ${WIDTH}x${HEIGHT}"
    eval "size_$dpi=(\"$WIDTH\" \"$HEIGHT\")"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    wineserver -w
  done
  set_dpi 96
  # The window's size follows the DPI (150 %, give or take what the frame keeps).
  # shellcheck disable=SC2154
  w96=${size_96[0]} h96=${size_96[1]} w144=${size_144[0]} h144=${size_144[1]}
  [ $((w144 * 100)) -ge $((w96 * 140)) ] && [ $((h144 * 100)) -ge $((h96 * 140)) ] ||
    fail "the window is ${w144}x${h144} at 144 DPI and ${w96}x${h96} at 96: it did not grow with the DPI"
  exit 0
fi

veskor=${1:?usage: window_dpi_wine.sh VESKOR_EXE [OUT_DIR]}
veskor=$(cd "$(dirname "$veskor")" && pwd)/$(basename "$veskor")
out=$(mkdir -p "${2:-.}" && cd "${2:-.}" && pwd)
[ -n "${WINEPREFIX:-}" ] || fail "WINEPREFIX is not set"
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-dpi.XXXXXX")
trap 'rm -rf "$work"' EXIT
timeout 180 bash "$here/../../scripts/with-display.sh" bash "$here/window_dpi_wine.sh" --inner "$veskor" "$work" "$out"
echo "window_dpi_wine: passed; screenshots $out/veskor-window-wine-96.png, $out/veskor-window-wine-144.png"
