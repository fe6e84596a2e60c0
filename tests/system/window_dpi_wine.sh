#!/usr/bin/env bash
# The Windows program under Wine at 96 and at 144 dots per inch (the system at 100 % and
# at 150 %, LogPixels in the prefix's registry): at 144 the window, its panes, buttons
# and waterfall grow with the fonts, so each pane holds two typed lines with room to
# spare. A screenshot of each goes to OUT_DIR/veskor-window-wine-DPI.png.
#
#   WINEPREFIX=... tests/system/window_dpi_wine.sh VESKOR_EXE [OUT_DIR]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=window_dpi_wine
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"

if [ "${1:-}" = "--inner" ]; then
  veskor_exe=$2
  run=$3
  out=$4
  trap wt_kill_on_exit EXIT
  lines=$'Typing gjpqy 1\nSecond line gy 2'
  for dpi in 96 144; do
    wt_set_wine_dpi "$dpi"
    # Each run starts as a first run: the size the other one saved would be restored.
    rm -f "$run/init.ini" "$run/veskor.conf"
    wt_start
    # Two lines with descenders into the upper pane (a fifth of the way down, inside it
    # at either scale); read back, then the selection is dropped for the screenshot.
    UPPER_Y=$((HEIGHT / 5))
    xdotool mousemove --window "$win" 40 "$UPPER_Y" click 1
    xdotool type --delay 30 "Typing gjpqy 1"
    xdotool key Return
    xdotool type --delay 30 "Second line gy 2"
    wt_until 5 wt_pane_is "$lines" || wt_fail "$dpi DPI: the upper pane holds '$(wt_pane_text)'"
    xdotool key ctrl+End
    import -window "$win" "$out/veskor-window-wine-$dpi.png"
    echo "$name: $dpi DPI: window ${WIDTH}x${HEIGHT}"
    eval "size_$dpi=(\"$WIDTH\" \"$HEIGHT\")"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
    wineserver -k 2>/dev/null || true
    wineserver -w
  done
  wt_set_wine_dpi 96
  # The window's size follows the DPI (150 %, give or take what the frame keeps).
  # shellcheck disable=SC2154
  w96=${size_96[0]} h96=${size_96[1]} w144=${size_144[0]} h144=${size_144[1]}
  [ $((w144 * 100)) -ge $((w96 * 140)) ] && [ $((h144 * 100)) -ge $((h96 * 140)) ] ||
    wt_fail "the window is ${w144}x${h144} at 144 DPI and ${w96}x${h96} at 96: it did not grow with the DPI"
  exit 0
fi

veskor=${1:?usage: window_dpi_wine.sh VESKOR_EXE [OUT_DIR]}
veskor=$(cd "$(dirname "$veskor")" && pwd)/$(basename "$veskor")
out=$(mkdir -p "${2:-.}" && cd "${2:-.}" && pwd)
[ -n "${WINEPREFIX:-}" ] || wt_fail "WINEPREFIX is not set"
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-dpi.XXXXXX")
trap 'rm -rf "$work"' EXIT
wt_run_inside 180 --no-sound "$veskor" "$work" "$out"
echo "$name: passed; screenshots $out/veskor-window-wine-96.png, $out/veskor-window-wine-144.png"
