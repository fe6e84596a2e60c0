#!/usr/bin/env bash
# The real program under a window manager (openbox) in a virtual X server, its sound
# looped back through a private sound server:
#   - the waterfall strip shows the received audio and a click on it at about 1000 Hz
#     moves the centre: the message sent afterwards comes back at the new centre, is
#     archived once with "Успешно", and the status bar (its log, VESKOR_STATUS_LOG) shows
#     the verdict in words with the frequency offset in Hz and the SNR in dB;
#   - the centre chosen is kept in "veskor.conf" after "&Выход", and init.ini stays 32 bytes.
# Screenshots of the window while transmitting and after the message go to OUT_DIR.
#
#   tests/system/window_xvfb_waterfall.sh VESKOR_BINARY OUT_DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

fail() {
  echo "window_xvfb_waterfall: $*" >&2
  exit 1
}

# shellcheck source=xvfb_window_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_window_lib.sh"

# The waterfall's span, Hz (station/waterfall_rows.h: bins 26 to 358 of 7.8125 Hz).
low_hz=199.21875
high_hz=2800.78125
target_hz=1000

# ---------------------------------------------------------------------------------------
# Inside the X server and the sound server.
if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  run=$3
  out=$4
  cd "$run"
  openbox --sm-disable >"$run/openbox.log" 2>&1 &
  wm=$!
  pid=""
  cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    kill "$wm" 2>/dev/null || true
    wait "$wm" 2>/dev/null || true
  }
  trap cleanup EXIT
  sleep 1

  VESKOR_STATUS_LOG="$run/status.log" "$veskor" 2>"$run/veskor.err" &
  pid=$!
  find_veskor_window "$pid" || true
  [ -n "$win" ] || fail "no window titled '  Veskor'"
  eval "$(xdotool getwindowgeometry --shell "$win")"  # WIDTH, HEIGHT of the client
  wait_for 5 hue_is blue || fail "idle icon is '$(icon_hue)', not the globe"

  # The strip lies just above the 20-pixel status bar and spans the full width.
  strip_y=$((HEIGHT - 20 - 30))
  click_x=$(awk -v w="$WIDTH" -v l="$low_hz" -v h="$high_hz" -v t="$target_hz" 'BEGIN { printf "%d", (t - l) / (h - l) * w }')
  xdotool mousemove --window "$win" "$click_x" "$strip_y" click 1
  sleep 0.5  # the driver retunes within its 100 ms poll

  text='Waterfall 1000 Гц test 73'
  archived() { [ -s "$run/log.txt" ] && iconv -f CP1251 -t UTF-8 "$run/log.txt" | grep -qF "$text"; }
  status_line() { [ -f "$run/status.log" ] && iconv -f CP1251 -t UTF-8 "$run/status.log" | grep -E "$1" | tail -1; }
  for _ in 1 2 3; do
    xdotool mousemove --window "$win" 60 30 click 1
    xdotool key ctrl+a BackSpace
    xdotool type --delay 30 "$text"
    sleep 0.3
    xdotool key ctrl+a ctrl+c
    sleep 0.2
    [ "$(xclip -o -selection clipboard 2>/dev/null || true)" = "$text" ] && break
  done
  # "Передать": the upper of the two buttons on the right, in the top quarter of the panes.
  xdotool mousemove --window "$win" $((WIDTH - 50)) $(((HEIGHT - 100) / 4 + 20)) click 1
  wait_for 5 hue_is red || fail "transmitting icon is '$(icon_hue)', not the red bell"
  sleep 4  # the transmission scrolls through the strip
  import -window "$win" "$out/veskor-waterfall-transmitting.png"

  wait_for 60 archived || fail "no archive entry for the message at the new centre"
  entries=$(iconv -f CP1251 -t UTF-8 "$run/log.txt" | grep -c 'Успешно' || true)
  [ "$entries" = 1 ] || fail "$entries archive entries with 'Успешно' instead of one"
  # A loopback without noise: the SNR is the receiver's lower limit (">=").
  line=$(status_line '^CRC ([0-9A-F]{4}) = \1 Успешно   [-+][0-9]+\.[0-9] Гц   SNR (>= )?[-+][0-9]+\.[0-9] дБ$' || true)
  [ -n "$line" ] || fail "no status with the verdict, offset and SNR: $(iconv -f CP1251 -t UTF-8 "$run/status.log" | tr '\n' '|')"
  offset=$(echo "$line" | awk '{ print $6 }')
  awk -v o="$offset" 'BEGIN { exit !(o > -20 && o < 20) }' || fail "offset $offset Hz at the new centre"
  echo "window_xvfb_waterfall: status '$line'"
  sleep 0.5
  import -window "$win" "$out/veskor-waterfall.png"

  # Close through the menu: "&Режимы", then its last item "&Выход".
  xdotool mousemove --window "$win" 30 9 click 1
  sleep 0.5
  xdotool key Up Return
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end after '&Выход'"
  status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" = 0 ] || fail "exit code $status"
  exit 0
fi

# ---------------------------------------------------------------------------------------
veskor=$(realpath "${1:?usage: window_xvfb_waterfall.sh VESKOR_BINARY OUT_DIR}")
out=$(mkdir -p "${2:?usage: window_xvfb_waterfall.sh VESKOR_BINARY OUT_DIR}" && cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-xvfb-waterfall.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
timeout 150 bash "$root/scripts/with-pulse.sh" \
  bash "$root/scripts/with-display.sh" bash "$here/window_xvfb_waterfall.sh" --inner "$veskor" "$work/run" "$out"

size=$(stat -c %s "$work/run/init.ini")
[ "$size" = 32 ] || fail "init.ini is $size bytes"
centre=$(sed -n 's/^centre_hz = //p' "$work/run/veskor.conf")
[ -n "$centre" ] && [ $((centre > target_hz - 15 && centre < target_hz + 15)) = 1 ] ||
  fail "veskor.conf keeps centre_hz '$centre', not about $target_hz"
echo "window_xvfb_waterfall: passed (centre $centre Hz kept)"
