#!/usr/bin/env bash
# The centre shown is the centre sent: the real program under a window manager in a
# virtual X server, its sound looped back through a private sound server and recorded
# there (parec) as a far station would hear it.
#   - A click on the waterfall near 1201 Hz: the status says "Центр N Гц"; a message sent
#     then is recorded, and the far station (veskor-cli receive --centre N, with the deep
#     and the classic receiver) decodes it within 1 Hz of N; so does the program itself
#     (its status); a spectrum of the recording finds the four opening marker tones at
#     N -+ 437.5 Hz and the data's eight tones where a 1500 Hz signal's lie moved to N,
#     within 1 Hz.
#   - 1531 typed into "Режимы" / "Центр…": the same at 1531 Hz; "Центр 1531 Гц" is kept in
#     veskor.conf.
#   - The tune carrier (Ctrl+T, then Esc): a spectrum finds it at 1531 Hz within 1 Hz.
#   - Signals of another station at -10, 0, +10 and +20 dB (SNR in 2500 Hz) played into
#     the loopback: screenshots of the window (1000x720) with each on its waterfall
#     (centre-waterfall-*.png), and of the program's own clean signal at a first start's
#     size (centre-own-signal-*.png); the program decodes those from 0 dB up.
# The Windows program (a path ending in .exe) runs under Wine the same way.
#
#   tests/system/window_xvfb_centre.sh VESKOR_BINARY VESKOR_CLI OUT_DIR
#   WINEPREFIX=... tests/system/window_xvfb_centre.sh VESKOR_EXE LINUX_VESKOR_CLI OUT_DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=window_xvfb_centre
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"
probe=(python3 "$here/audio_probe.py")

# The waterfall's span, Hz (bins 26 to 358 of 7.8125 Hz).
low_hz=199.21875
high_hz=2800.78125

# |A - B| <= LIMIT
within() { awk -v a="$1" -v b="$2" -v l="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= l) }'; }

# Recording the loopback as the far station hears it.
rec_pid=""
record_start() {
  parec --device=loop.monitor --rate=8000 --channels=1 --format=s16le --file-format=wav "$1" &
  rec_pid=$!
}
record_stop() {
  kill -INT "$rec_pid" 2>/dev/null || true
  wait "$rec_pid" 2>/dev/null || true
  rec_pid=""
}
stop_all() {
  [ -z "$rec_pid" ] || kill "$rec_pid" 2>/dev/null || true
  wt_kill_on_exit
}

# The centre the status bar said last ("Центр N Гц").
shown_centre() { wt_statuses | sed -n 's/^Центр \([0-9]*\) Гц$/\1/p' | tail -1; }

# sent_at CENTRE TEXT: sends TEXT, records it, and checks what the far station, the
# program itself and the spectrum find against CENTRE.
sent_at() {
  local centre=$1 text=$2 rec="$run/sent-$1.wav" ref="$run/reference.wav" f k expected
  record_start "$rec"
  wt_type "$text"
  wt_press_transmit
  wt_wait_icon 5 red "sending at $centre Hz"
  wt_wait_archived 90 "$text"
  wt_until 15 wt_hue_is_not red || wt_fail "still sending at $centre Hz"
  sleep 0.5  # the closing marker tones' last block leaves the server
  record_stop
  import -window "$win" "$out/centre-own-signal-$centre.png"
  # The far station, tuned to the centre shown: the message, within 1 Hz of it.
  local receiver offset
  for receiver in deep classic; do
    offset=$("$cli" receive "$rec" --centre "$centre" --receiver "$receiver" --json |
      grep -F "\"text\":\"$text\"" | grep -o '"frequency_offset_hz":[^,]*' | head -1 | cut -d: -f2)
    [ -n "$offset" ] || wt_fail "the far station ($receiver) did not receive '$text' at $centre Hz"
    within "$offset" 0 1 || wt_fail "the far station ($receiver) hears the signal $offset Hz off $centre Hz"
    echo "$name: at $centre Hz the far station's $receiver receiver reads $offset Hz"
  done
  # The program itself (its own loopback): the verdict's offset.
  local line
  line=$(wt_statuses | grep -E '^CRC ([0-9A-F]{4}) = \1 Успешно   [-+][0-9.]+ Гц' | tail -1)
  offset=$(echo "$line" | awk '{ print $6 }')
  within "$offset" 0 1 || wt_fail "the program hears itself $offset Hz off $centre Hz ('$line')"
  # The spectrum: the opening marker tones, and the data's tones.
  k=0
  for f in $("${probe[@]}" markers "$rec" "$centre"); do
    expected=$(awk -v c="$centre" -v k=$k 'BEGIN { print c + (k % 2 ? 437.5 : -437.5) }')
    within "$f" "$expected" 1 || wt_fail "marker tone $k at $f Hz, not $expected Hz"
    k=$((k + 1))
  done
  [ "$k" = 4 ] || wt_fail "$k marker tones measured"
  "$cli" send "$text" --centre 1500 -o "$ref" >/dev/null
  local shift reference_shift
  shift=$("${probe[@]}" comb "$rec" "$centre")
  reference_shift=$("${probe[@]}" comb "$ref" 1500)
  within "$shift" "$reference_shift" 1 ||
    wt_fail "the data tones lie $shift Hz off $centre Hz's, a 1500 Hz signal's $reference_shift Hz off 1500 Hz's"
  echo "$name: at $centre Hz the markers at $(echo $("${probe[@]}" markers "$rec" "$centre")) Hz, the data comb at $shift Hz (1500 Hz: $reference_shift)"
}

# ---------------------------------------------------------------------------------------
# Inside the X server and the sound server.
if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  cli=$3
  run=$4
  out=$5
  trap stop_all EXIT
  if [[ "$veskor" == *.exe ]]; then
    veskor_exe=$veskor
    # As in the Wine window test: a fresh Wine server, and 50 ms kept in the sound server.
    wineserver -w
    export PULSE_LATENCY_MSEC=50
  fi
  wt_start
  wt_wait_icon 5 blue "idle"

  # ---- a click as near 1201 Hz as the pixels go (a column is some 3.6 Hz): a column
  # over, and clicked again, while the centre shown is farther than half a column
  click_x=$(awk -v w="$WIDTH" -v l="$low_hz" -v h="$high_hz" 'BEGIN { printf "%d", (1201 - l) / (h - l) * w }')
  hz_per_px=$(awk -v w="$WIDTH" -v l="$low_hz" -v h="$high_hz" 'BEGIN { print (h - l) / w }')
  for try in 1 2 3; do
    : >"$run/status.log"
    xdotool mousemove --window "$win" "$click_x" "$STRIP_Y" click 1
    clicked() { [ -n "$(shown_centre)" ]; }
    wt_until 5 clicked || wt_fail "no 'Центр N Гц' after the click"
    centre=$(shown_centre)
    awk -v c="$centre" -v p="$hz_per_px" 'BEGIN { d = c - 1201; if (d < 0) d = -d; exit !(d <= p / 2 + 0.5) }' && break
    click_x=$(awk -v x="$click_x" -v c="$centre" -v p="$hz_per_px" 'BEGIN { printf "%d", x + (1201 - c) / p + (c < 1201 ? 0.5 : -0.5) }')
  done
  within "$centre" 1201 3 || wt_fail "the click near 1201 Hz chose $centre Hz"
  echo "$name: the click chose $centre Hz"
  sent_at "$centre" "Centre click 73"

  # ---- 1531 typed into "Центр…" (the sixth item from the menu's end)
  wt_menu_open
  xdotool key Up Up Up Up Up Up Return
  form() { xdotool search --onlyvisible --name 'Центр сигнала' 2>/dev/null | head -1; }
  form_shown() { [ -n "$(form)" ]; }
  wt_until 10 form_shown || wt_fail "no form 'Центр сигнала'"
  xdotool windowactivate --sync "$(form)" 2>/dev/null || true
  import -window root "$out/centre-form.png"
  xdotool key End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
  xdotool type --delay 60 1531
  xdotool key Return
  typed() { [ "$(shown_centre)" = 1531 ]; }
  wt_until 10 typed || wt_fail "the centre typed is $(shown_centre), not 1531"
  kept() { grep -qx 'centre_hz = 1531' "$run/veskor.conf" 2>/dev/null; }
  wt_until 5 kept || wt_fail "veskor.conf does not keep centre_hz = 1531"
  sent_at 1531 "Centre typed 73"

  # ---- the tune carrier at the centre
  record_start "$run/tune.wav"
  wt_focus
  xdotool key ctrl+t
  wt_wait_status 5 "Настройка передатчика: тон 1531 Гц"
  sleep 2  # two seconds of the carrier
  wt_focus
  xdotool key Escape
  wt_wait_status 5 "Настройка передатчика окончена"
  record_stop
  tune=$("${probe[@]}" tone "$run/tune.wav" 1531)
  within "$tune" 1531 1 || wt_fail "the tune carrier at $tune Hz, not 1531 Hz"
  echo "$name: the tune carrier at $tune Hz"

  # ---- another station's signals at four levels, shown on the waterfall, the window
  # larger than at a first start so that the picture has a row of pixels a line
  xdotool windowsize "$win" 1000 720
  larger() { wt_geometry; [ "$WIDTH" -ge 960 ] && [ "$HEIGHT" -ge 680 ]; }
  wt_until 5 larger || wt_fail "the window stays ${WIDTH}x${HEIGHT} when asked for 1000x720"
  for snr in -10 0 10 20; do
    text="Far station $snr dB: CQ CQ de UA3ABC UA3ABC pse k, op@example.org 73"
    "$cli" send "$text" --centre 1531 -o "$run/far.wav" >/dev/null
    "${probe[@]}" noisy "$run/far.wav" "$run/far-noisy.wav" "$snr" "$((snr + 100))"
    paplay "$run/far-noisy.wav"
    import -window "$win" "$out/centre-waterfall-${snr}dB.png"
    if [ "$snr" -ge 0 ]; then
      wt_wait_archived 30 "$text"
    fi
    echo "$name: another station at $snr dB: $(wt_archived "$text" && echo decoded || echo not decoded)"
  done

  wt_menu_exit
  exit 0
fi

# ---------------------------------------------------------------------------------------
veskor=$(realpath "${1:?usage: window_xvfb_centre.sh VESKOR_BINARY VESKOR_CLI OUT_DIR}")
cli=$(realpath "${2:?usage: window_xvfb_centre.sh VESKOR_BINARY VESKOR_CLI OUT_DIR}")
out=$(mkdir -p "${3:?usage: window_xvfb_centre.sh VESKOR_BINARY VESKOR_CLI OUT_DIR}" && cd "$3" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-xvfb-centre.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
wt_run_inside 400 --wm "$veskor" "$cli" "$work/run" "$out"
echo "$name: passed"
