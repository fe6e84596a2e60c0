#!/usr/bin/env bash
# The window on a whole screen, under a window manager (openbox) on a 1280x800 screen,
# its sound looped back through a private sound server:
#   - a first start opens at 720x480 (at least 640x400);
#   - maximised it fills at least 95 % of the screen each way, and its waterfall is
#     taller than at the first start's size; closed maximised, it opens maximised
#     (veskor.conf says so, init.ini keeps the normal frame) and gives the normal frame
#     back when unmaximised;
#   - at its smallest size a message still goes out (typed, "Передать") and stops (Esc);
#   - a 1200 Hz tone played by another program shows under the scale's 1200 Hz tick: the
#     middle of the brightest columns of the picture lies within one pixel column of it;
#   - after a send, typing goes on in the upper pane.
# Screenshots of the three sizes go to OUT_DIR: screen-first-start.png,
# screen-maximised.png, screen-smallest.png (and screen-tone-1200.png).
# The Windows program (a path ending in .exe) runs under Wine the same way.
#
#   tests/system/window_xvfb_screen.sh VESKOR_BINARY OUT_DIR
#   WINEPREFIX=... tests/system/window_xvfb_screen.sh VESKOR_EXE OUT_DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=window_xvfb_screen
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"

# The waterfall's span, Hz (bins 26 to 358 of 7.8125 Hz).
low_hz=199.21875
high_hz=2800.78125

# The rows of a screenshot's column x (from the window's top) that are dark: the
# waterfall's picture while no signal is on, and its scale. Prints their count.
dark_rows() {
  convert "$1" -crop "1x${2}+${3}+0" +repage -depth 8 txt:- 2>/dev/null |
    awk -F'[(),]' 'NR > 1 { if ($2 < 90 && $3 < 90 && $4 < 90) n++ } END { print n + 0 }'
}

# The outer frame: left top width height, from the window and the frame's extents.
outer() {
  local x y w h l r t b
  x=$(xwininfo -id "$win" | awk '/Absolute upper-left X/ { print $4 }')
  y=$(xwininfo -id "$win" | awk '/Absolute upper-left Y/ { print $4 }')
  w=$(xwininfo -id "$win" | awk '/Width:/ { print $2 }')
  h=$(xwininfo -id "$win" | awk '/Height:/ { print $2 }')
  read -r l r t b < <(xprop -id "$win" _NET_FRAME_EXTENTS | sed 's/^[^=]*= //; s/,/ /g')
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}
framed() { xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; }
outer_is() { [ "$(outer 2>/dev/null)" = "$1" ]; }
outer_still() {
  local a
  a=$(outer 2>/dev/null)
  sleep 0.2
  [ "$(outer 2>/dev/null)" = "$a" ]
}

# ---------------------------------------------------------------------------------------
# Inside the X server and the sound server.
if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  run=$3
  out=$4
  trap wt_kill_on_exit EXIT
  if [[ "$veskor" == *.exe ]]; then
    veskor_exe=$veskor
    # As in the Wine window test: a fresh Wine server, and 50 ms kept in the sound server.
    wineserver -w
    export PULSE_LATENCY_MSEC=50
  fi

  wt_start
  wt_wait_icon 5 blue "idle"
  wt_until 5 framed || wt_fail "the window manager did not frame the window"
  wt_until 5 outer_still || wt_fail "the outer frame does not come to rest"
  normal=$(outer)
  # The settled frame goes to init.ini (the window's own idea of it, which under Wine
  # is not the window manager's).
  ini_frame() { od -An -td4 -j16 -N16 "$run/init.ini" 2>/dev/null | tr -s ' ' | sed 's/^ //; s/ $//'; }
  ini_written() { [ "$(stat -c %s "$run/init.ini" 2>/dev/null)" = 32 ] && [ "$(ini_frame)" != "0 0 0 0" ]; }
  wt_until 5 ini_written || wt_fail "no init.ini with the frame after the first start"
  normal_ini=$(ini_frame)
  [ "$WIDTH" -ge 640 ] && [ "$HEIGHT" -ge 400 ] || wt_fail "a first start at ${WIDTH}x${HEIGHT}, not at least 640x400"
  first_w=$WIDTH
  first_h=$HEIGHT
  sleep 1  # a second of silence in the picture
  import -window "$win" "$out/screen-first-start.png"
  first_strip=$(dark_rows "$out/screen-first-start.png" "$HEIGHT" 1)

  # ---- maximised by the window manager
  wmctrl -i -r "$win" -b add,maximized_vert,maximized_horz
  maximised() { wt_geometry; [ "$WIDTH" -ge 1216 ] && [ "$HEIGHT" -ge 720 ]; }
  wt_until 5 maximised || wt_fail "maximised, the window is ${WIDTH}x${HEIGHT}"
  frame_h=$(xwininfo -id "$(xdotool getwindowfocus 2>/dev/null || echo "$win")" 2>/dev/null | sed -n 's/.*Height: //p' | head -1)
  sleep 1
  import -window "$win" "$out/screen-maximised.png"
  max_strip=$(dark_rows "$out/screen-maximised.png" "$HEIGHT" 1)
  [ "$max_strip" -gt "$first_strip" ] || wt_fail "maximised, the waterfall is $max_strip rows, not more than $first_strip"
  awk -v w="$WIDTH" -v h="$HEIGHT" 'BEGIN { exit !(w >= 0.95 * 1280 && h >= 0.95 * 800 - 40) }' ||
    wt_fail "maximised to ${WIDTH}x${HEIGHT}: less than 95 % of 1280x800 (a title bar of at most 40 px aside)"
  echo "$name: first start ${first_w}x${first_h} (waterfall and scale $first_strip rows), maximised ${WIDTH}x${HEIGHT} (waterfall and scale $max_strip rows; frame ${frame_h:-?})"

  # ---- closed maximised: it opens maximised, and its normal frame comes back
  wt_quit
  grep -qx 'window_maximised = yes' "$run/veskor.conf" || wt_fail "veskor.conf does not say the window was maximised"
  [ "$(stat -c %s "$run/init.ini")" = 32 ] || wt_fail "init.ini is $(stat -c %s "$run/init.ini") bytes"
  [ "$(ini_frame)" = "$normal_ini" ] || wt_fail "init.ini keeps the frame '$(ini_frame)', not the normal one '$normal_ini'"
  wt_start
  wt_until 5 maximised || wt_fail "closed maximised, the window opens at ${WIDTH}x${HEIGHT}"
  wmctrl -i -r "$win" -b remove,maximized_vert,maximized_horz
  wt_until 5 outer_is "$normal" || wt_fail "unmaximised, the outer frame is '$(outer)', not the normal one '$normal'"
  echo "$name: closed maximised, it opened maximised; unmaximised, its normal frame came back ($normal)"

  # ---- the smallest size: asked for far less, the window manager keeps the least.
  # Wine's X11 driver does not tell the window manager a resizable window's least size
  # (Windows keeps it only while the frame is dragged in Windows itself), so under Wine
  # the window is sized to the least size (480x360 with its frame) directly.
  if [ -n "${veskor_exe:-}" ]; then
    xdotool windowsize "$win" 480 340
  else
    xdotool windowsize "$win" 100 100
  fi
  smallest() { wt_geometry; [ "$WIDTH" -lt 700 ] && [ "$HEIGHT" -lt 460 ]; }
  wt_until 5 smallest || wt_fail "the window stays ${WIDTH}x${HEIGHT} when asked for 100x100"
  sleep 0.5
  wt_geometry
  # The least outer size is 480x360; the window manager's frame takes some of it.
  [ "$WIDTH" -ge 440 ] && [ "$HEIGHT" -ge 300 ] || wt_fail "the smallest size ${WIDTH}x${HEIGHT} is below 440x300"
  import -window "$win" "$out/screen-smallest.png"
  text='Smallest 73'
  wt_type "$text"
  wt_press_transmit
  wt_wait_icon 5 red "transmitting at the smallest size"
  # Typing goes on in the upper pane after the press, without a click.
  xdotool type --delay 60 'QRZ'
  typed_on() { wt_pane_is "${text}QRZ"; }
  wt_until 5 typed_on || wt_fail "after 'Передать' the upper pane holds '$(wt_pane_text "$UPPER_Y")', not '${text}QRZ'"
  wt_focus
  xdotool key Escape
  wt_wait_status 5 "Передача остановлена"
  wt_until 5 wt_hue_is_not red || wt_fail "still transmitting after Esc"
  echo "$name: smallest ${WIDTH}x${HEIGHT}: sent, typed on in the upper pane, stopped"

  # ---- a tone from another program under its label
  xdotool windowsize "$win" 720 480
  wt_until 5 eval '[ "$(xdotool getwindowgeometry --shell "$win" | sed -n "s/WIDTH=//p")" = 720 ]' || true
  python3 - "$run/tone.wav" <<'PY'
import math, struct, sys, wave
rate = 8000
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 1200 * i / rate))) for i in range(rate * 8)))
PY
  paplay "$run/tone.wav" &
  player=$!
  sleep 5  # the tone's rows fill the top of the picture
  wt_geometry
  import -window "$win" "$out/screen-tone-1200.png"
  wait "$player" || true
  # The picture's rows and the scale's labelled ticks (pure white) in the screenshot.
  convert "$out/screen-tone-1200.png" -depth 8 txt:- 2>/dev/null | awk -F'[,:() ]+' -v W="$WIDTH" \
    -v low="$low_hz" -v high="$high_hz" -v top="$STRIP_TOP" '
      NR == 1 { next }
      { x = $1; y = $2; r = $3; g = $4; b = $5 }
      # the brightest columns of the picture near 1200 Hz, on its newest rows
      y >= top + 3 && y <= top + 15 { v = r + g + b; sum[x] += v }
      # labelled ticks: pure white pixels on the scale (whose rows start with its grey)
      x == 1 && r == 32 && g == 32 && b == 32 { scale[y] = 1 }
      y > top + 20 && r == 255 && g == 255 && b == 255 { white[y] = white[y] " " x }
      END {
        expect = int((1200 - low) / (high - low) * W)
        best = -1
        for (x = expect - 40; x <= expect + 40; x++) if (sum[x] > best) best = sum[x]
        lo = -1; hi = -1
        for (x = expect - 40; x <= expect + 40; x++) if (sum[x] >= best * 0.98) { if (lo < 0) lo = x; hi = x }
        tick = -1
        for (y in white) if (y in scale) { n = split(white[y], xs, " "); for (i = 1; i <= n; i++) if (xs[i] >= expect - 2 && xs[i] <= expect + 2) { tick = xs[i]; ty = y } }
        # A strong tone is drawn at the top of the colour scale over a few bins: its middle.
        mid = (lo + hi) / 2
        printf "brightest columns %d..%d (middle %.1f), 1200 Hz tick at column %d (row %d)\n", lo, hi, mid, tick, ty
        exit !(tick >= 0 && mid >= tick - 1 && mid <= tick + 1 && hi - lo <= 12)
      }' > "$run/tone.txt" || { cat "$run/tone.txt"; wt_fail "the 1200 Hz tone is not under the 1200 Hz tick"; }
  echo "$name: $(cat "$run/tone.txt")"

  wt_menu_exit
  exit 0
fi

# ---------------------------------------------------------------------------------------
veskor=$(realpath "${1:?usage: window_xvfb_screen.sh VESKOR_BINARY OUT_DIR}")
out=$(mkdir -p "${2:?usage: window_xvfb_screen.sh VESKOR_BINARY OUT_DIR}" && cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-xvfb-screen.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
wt_run_inside 180 --wm --screen 1280x800x24 "$veskor" "$work/run" "$out"
echo "$name: passed"
