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
name=window_xvfb_waterfall
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"

# The waterfall's span, Hz (bins 26 to 358 of 7.8125 Hz).
low_hz=199.21875
high_hz=2800.78125
target_hz=1000

# ---------------------------------------------------------------------------------------
# Inside the X server and the sound server.
if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  run=$3
  out=$4
  trap wt_kill_on_exit EXIT

  wt_start
  wt_wait_icon 5 blue "idle"

  # A click on the strip (the full width) at the target frequency; the new centre is
  # kept in veskor.conf at once.
  click_x=$(awk -v w="$WIDTH" -v l="$low_hz" -v h="$high_hz" -v t="$target_hz" 'BEGIN { printf "%d", (t - l) / (h - l) * w }')
  xdotool mousemove --window "$win" "$click_x" "$STRIP_Y" click 1
  centre_moved() { grep -q '^centre_hz = ' "$run/veskor.conf" 2>/dev/null && ! grep -qx 'centre_hz = 1500' "$run/veskor.conf"; }
  wt_until 5 centre_moved || wt_fail "the click on the waterfall did not move the centre"

  text='Waterfall 1000 Гц test 73'
  wt_type "$text"
  wt_press_transmit
  wt_wait_icon 5 red "transmitting"
  sleep 4  # the screenshot shows four seconds of the signal in the strip
  import -window "$win" "$out/veskor-waterfall-transmitting.png"

  wt_wait_archived 60 "$text"
  [ "$(wt_verdicts)" = Успешно ] || wt_fail "the archive holds '$(wt_verdicts | tr '\n' ' ')', not one 'Успешно'"
  # A loopback without noise: the SNR may be the receiver's lower limit (">=").
  verdict_re='^CRC ([0-9A-F]{4}) = \1 Успешно   [-+][0-9]+\.[0-9] Гц   SNR (>= )?[-+][0-9]+\.[0-9] дБ$'
  verdict_shown() { wt_statuses | grep -qE "$verdict_re"; }
  wt_until 5 verdict_shown || wt_fail "no status with the verdict, offset and SNR"
  line=$(wt_statuses | grep -E "$verdict_re" | tail -1)
  offset=$(echo "$line" | awk '{ print $6 }')
  awk -v o="$offset" 'BEGIN { exit !(o > -20 && o < 20) }' || wt_fail "offset $offset Hz at the new centre"
  echo "$name: status '$line'"
  import -window "$win" "$out/veskor-waterfall.png"

  wt_menu_exit
  exit 0
fi

# ---------------------------------------------------------------------------------------
veskor=$(realpath "${1:?usage: window_xvfb_waterfall.sh VESKOR_BINARY OUT_DIR}")
out=$(mkdir -p "${2:?usage: window_xvfb_waterfall.sh VESKOR_BINARY OUT_DIR}" && cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-xvfb-waterfall.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
wt_run_inside 150 --wm "$veskor" "$work/run" "$out"

size=$(stat -c %s "$work/run/init.ini")
[ "$size" = 32 ] || wt_fail "init.ini is $size bytes"
centre=$(sed -n 's/^centre_hz = //p' "$work/run/veskor.conf")
[ -n "$centre" ] && [ $((centre > target_hz - 15 && centre < target_hz + 15)) = 1 ] ||
  wt_fail "veskor.conf keeps centre_hz '$centre', not about $target_hz"
echo "$name: passed (centre $centre Hz kept)"
