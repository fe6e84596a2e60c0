#!/usr/bin/env bash
# The band view and the marks of the signals heard, in the real program under a window
# manager in a virtual X server, its sound looped back through a private sound server so
# that it hears its own message:
#   - Ctrl+B opens "Сигналы в полосе" beside the main window, inside the screen, with the
#     program's icon;
#   - while the message is heard, the waterfall shows the open mark (a yellow bar with its
#     head on the newest row) at the centre, 1500 Hz, and the view its row "Приём…";
#   - with the mode ("Режим Olivia", 4/125) and the centre (a click at 2400 Hz, away from
#     the signal's band) moved off, a click on the open mark brings the mode and centre
#     back to the signal's: 8/1000 at 1500 Hz (veskor.conf, the status bar);
#   - once heard, its row (Ctrl+C copies it) holds the time UTC, its centre within 3 Hz
#     of 1500, 8/1000, the SNR, "Успешно" and the message, as the archive has it;
#   - moved off again each time: a click on its row, Enter on its row and a click on its
#     finished (green) mark on the waterfall each bring 8/1000 and its centre back;
#   - screenshots of the view at its first size (720x480), and, for the Windows program,
#     at 144 dots per inch too (a shorter message heard first), inside the screen.
# Screenshots go to OUT_DIR/band-SYSTEM-*.png (SYSTEM linux or wine).
# The Windows program (a path ending in .exe) runs under Wine the same way.
#
#   tests/system/window_band_view.sh VESKOR_BINARY OUT_DIR
#   WINEPREFIX=... tests/system/window_band_view.sh VESKOR_EXE OUT_DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=window_band_view
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"

screen_w=2200
screen_h=1200
# The waterfall's span, Hz (bins 26 to 358 of 7.8125 Hz).
low_hz=199.21875
high_hz=2800.78125
open_rgb="255,220,40"   # the mark of a signal heard now
passed_rgb="0,200,0"    # of a message that passed its check

# The column of the main window (and its waterfall, the full width) at HZ.
column_of() { awk -v w="$WIDTH" -v l="$low_hz" -v h="$high_hz" -v f="$1" 'BEGIN { printf "%d", (f - l) / (h - l) * w }'; }

# init.ini that puts the main window's frame at (10, 10), 720 x 480: room at its right.
place_main_window() {
  python3 - "$run/init.ini" <<'PY'
import struct, sys
open(sys.argv[1], "wb").write(struct.pack("<8i", 501, 401, 10, 10, 10, 10, 730, 490))
PY
}

# The outer frame of a window: left top width height.
outer_of() {
  local x y w h l r t b
  x=$(xwininfo -id "$1" | awk '/Absolute upper-left X/ { print $4 }')
  y=$(xwininfo -id "$1" | awk '/Absolute upper-left Y/ { print $4 }')
  w=$(xwininfo -id "$1" | awk '/Width:/ { print $2 }')
  h=$(xwininfo -id "$1" | awk '/Height:/ { print $2 }')
  read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed 's/^[^=]*= //; s/,/ /g')
  echo "$((x - ${l:-0})) $((y - ${t:-0})) $((w + ${l:-0} + ${r:-0})) $((h + ${t:-0} + ${b:-0}))"
}

band=""
band_shown() { band=$(xdotool search --onlyvisible --name '^Сигналы в полосе$' 2>/dev/null | head -1 || true); [ -n "$band" ]; }

# Opens the band view with Ctrl+B and checks where it is: inside the screen, beside the
# main window (WHERE: "beside") or anywhere on it.
open_band_view() {
  local try
  for try in 1 2 3; do
    wt_focus
    xdotool key ctrl+b
    wt_until 5 band_shown && break
  done
  [ -n "$band" ] || wt_fail "Ctrl+B opened no band view"
  local x y w h mx my mw mh
  read -r x y w h <<<"$(outer_of "$band")"
  read -r mx my mw mh <<<"$(outer_of "$win")"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le $screen_w ] && [ $((y + h)) -le $screen_h ] ||
    wt_fail "the band view at ${w}x${h}+${x}+${y} is beyond the ${screen_w}x${screen_h} screen"
  if [ "${1:-}" = beside ]; then
    [ "$x" -ge $((mx + mw - 2)) ] || wt_fail "the band view at x $x is not beside the main window (its right edge $((mx + mw)))"
  fi
  [ "$(wt_icon_hue "$band")" = blue ] || wt_fail "the band view has the icon '$(wt_icon_hue "$band")', not the globe"
  echo "$name: $system $scale: the band view ${w}x${h} at $x,$y, the main window ${mw}x${mh} at $mx,$my"
}

# Pixels of RGB in a screenshot of the main window within columns X0..X1 and rows Y0..Y1:
# their count and mean row.
pixels_of() {
  convert "$1" -crop "$(($3 - $2 + 1))x$(($5 - $4 + 1))+$2+$4" +repage -depth 8 txt:- 2>/dev/null |
    awk -F'[(),: ]+' -v want="$6" -v y0="$4" 'NR > 1 { if ($3 "," $4 "," $5 == want) { n++; s += $2 } }
      END { if (n > 0) printf "%d %d\n", n, y0 + s / n; else print "0 0" }'
}

# The open mark at the centre's column: its bar down from the newest rows (at least
# PIXELS of it; its head is under the centre's label).
open_mark_shown() {
  import -window "$win" "$run/shot.png" 2>/dev/null || return 1
  local n y
  read -r n y < <(pixels_of "$run/shot.png" $((x_centre - 8)) $((x_centre + 8)) $((STRIP_TOP - 12)) $((STRIP_TOP + 60)) "$open_rgb")
  [ "$n" -ge "${1:-30}" ]
}

# The row of the mode and the centre in veskor.conf.
conf_is() { grep -qx "mode = $1" "$run/veskor.conf" 2>/dev/null && grep -qx "centre_hz = $2" "$run/veskor.conf"; }
conf_centre() { sed -n 's/^centre_hz = //p' "$run/veskor.conf" 2>/dev/null; }
conf_mode() { sed -n 's/^mode = //p' "$run/veskor.conf" 2>/dev/null; }

# Moves the station off the signal: 4/125 (the second mode of "Режим Olivia", the fifth
# item of "Режимы") and a centre at 2400 Hz (a click on the waterfall, away from every
# mark); veskor.conf says so.
move_off() {
  local try
  for try in 1 2 3; do
    wt_menu_open
    xdotool key Down Down Down Down Down Right
    sleep 0.3  # the submenu opens with its first item chosen
    xdotool key Down Return
    wt_until 5 eval '[ "$(conf_mode)" = 94 ]' && break
    xdotool key Escape Escape
  done
  [ "$(conf_mode)" = 94 ] || wt_fail "the mode did not move to 4/125 (mode = $(conf_mode))"
  xdotool mousemove --window "$win" "$(column_of 2400)" "$STRIP_Y" click 1
  wt_until 5 eval '[ "$(conf_centre)" -gt 2300 ]' || wt_fail "a click at 2400 Hz did not move the centre ($(conf_centre))"
}

# Waits until a pick has brought the station to 8/1000 at about CENTRE: veskor.conf and
# the status bar say so. WHAT says what picked it.
picked_back() {
  local centre=$1 what=$2
  back() {
    [ "$(conf_mode)" = 102 ] && [ "$(conf_centre)" -ge $((centre - 3)) ] && [ "$(conf_centre)" -le $((centre + 3)) ]
  }
  wt_until 10 back || wt_fail "$what: veskor.conf holds mode $(conf_mode), centre $(conf_centre), not 8/1000 at $centre"
  wt_wait_status 5 "Режим 8/1000, центр $(conf_centre) Гц"
  echo "$name: $what: 8/1000 at $(conf_centre) Hz"
}

# The middle row of the band view's selected row, in its own window: the first run of
# strongly coloured pixels down its left edge (the selection; the view is active).
selected_row_y() {
  xdotool windowactivate --sync "$band" 2>/dev/null || true
  sleep 0.3
  import -window "$band" "$run/band.png" 2>/dev/null || return 1
  convert "$run/band.png" -crop "1x400+14+0" +repage -depth 8 txt:- 2>/dev/null | awk -F'[(),: ]+' '
    NR > 1 { r = $3; g = $4; b = $5; hi = r; if (g > hi) hi = g; if (b > hi) hi = b; lo = r; if (g < lo) lo = g; if (b < lo) lo = b
             if (hi - lo >= 60) { if (start < 0 || $2 != last + 1) { if (run >= 8) exit; start = $2; run = 0 } run++; last = $2 } }
    BEGIN { start = -1 }
    END { if (run >= 8) print start + int(run / 2); else exit 1 }'
}

# The band view's selected row copied (Ctrl+C): its cells.
copied_row() {
  wt_clip_own "wt-marker-$RANDOM$RANDOM"
  xdotool windowactivate --sync "$band" 2>/dev/null || true
  xdotool key Up Up ctrl+c
  if wt_until 5 wt_clip_taken; then wt_clip; fi
}

# Sends TEXT and waits until it is archived.
send_and_hear() {
  wt_type "$1"
  wt_press_transmit
  wt_wait_icon 10 red "sending '$1'"
}

if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  run=$3
  out=$4
  trap wt_kill_on_exit EXIT
  system=linux
  scale=96
  if [[ "$veskor" == *.exe ]]; then
    veskor_exe=$veskor
    system=wine
    # As in the Wine window test: a fresh Wine server, and 50 ms kept in the sound server.
    wineserver -w
    export PULSE_LATENCY_MSEC=50
  fi
  place_main_window
  wt_start
  wt_wait_icon 5 blue "idle"
  x_centre=$(column_of 1500)

  open_band_view beside
  import -window "$band" "$out/band-$system-empty.png"

  # ---- the message heard: its open mark and row while it is under way
  text='Band view de UA3ABC: the signal heard now is marked on the waterfall and listed in the view, 73 73 73'
  send_and_hear "$text"
  wt_until 30 open_mark_shown || wt_fail "no open mark at the centre's column during the reception"
  # The screenshot once the bar has grown a little.
  wt_until 10 open_mark_shown 150 || true
  cp "$run/shot.png" "$out/band-$system-open-mark.png"
  import -window "$band" "$out/band-$system-receiving.png"
  echo "$name: the open mark is shown at 1500 Hz"

  # ---- moved off while it is heard; a click on its open mark brings mode and centre back
  move_off
  wt_until 5 open_mark_shown || wt_fail "the frame ended before its open mark could be clicked (make the message longer)"
  : >"$(wt_status_log)"
  xdotool mousemove --window "$win" "$x_centre" $((STRIP_TOP + 4)) click 1
  picked_back 1500 "a click on the open mark"

  # ---- heard: the row as the archive has it
  wt_wait_archived 90 "$text"
  [ "$(wt_verdicts)" = Успешно ] || wt_fail "the archive holds '$(wt_verdicts | tr '\n' ' ')', not one 'Успешно'"
  row_done() { [[ "$(copied_row)" == *$'\tУспешно\t'* ]]; }
  wt_until 15 row_done || wt_fail "the band view's row is '$(copied_row)', not a finished one"
  row=$(copied_row)
  echo "$name: the row: $row"
  IFS=$'\t' read -r r_time r_centre r_mode r_snr r_verdict r_text <<<"$row"
  now=$(date -u +%s)
  row_s=$(date -u -d "$(date -u +%F) $r_time" +%s 2>/dev/null || echo 0)
  age=$(((now - row_s + 86400) % 86400))
  [ "$age" -le 120 ] || wt_fail "the row's time '$r_time' UTC is $age s from now"
  [ "$r_centre" -ge 1497 ] && [ "$r_centre" -le 1503 ] || wt_fail "the row's centre is '$r_centre'"
  [ "$r_mode" = 8/1000 ] || wt_fail "the row's mode is '$r_mode'"
  [[ "$r_snr" =~ ^(\>=\ )?[-+][0-9]+\.[0-9]$ ]] || wt_fail "the row's SNR is '$r_snr'"
  [ "$r_verdict" = Успешно ] || wt_fail "the row's verdict is '$r_verdict'"
  [ "$r_text" = "$text" ] || wt_fail "the row's text is '$r_text'"
  import -window "$band" "$out/band-$system-heard.png"

  # ---- a click on its row
  move_off
  : >"$(wt_status_log)"
  y=$(selected_row_y) || wt_fail "no selected row found in the band view (see $run/band.png)"
  xdotool mousemove --window "$band" 60 "$y" click 1
  picked_back "$r_centre" "a click on its row"

  # ---- Enter on its row
  move_off
  : >"$(wt_status_log)"
  xdotool windowactivate --sync "$band" 2>/dev/null || true
  xdotool key Up Return
  picked_back "$r_centre" "Enter on its row"

  # ---- a click on its finished mark (green), wherever it has gone down the waterfall
  move_off
  : >"$(wt_status_log)"
  import -window "$win" "$run/shot.png"
  read -r n mark_y < <(pixels_of "$run/shot.png" $((x_centre - 8)) $((x_centre + 8)) "$STRIP_TOP" $((HEIGHT - 40)) "$passed_rgb")
  [ "$n" -ge 10 ] || wt_fail "no green mark at the centre's column"
  cp "$run/shot.png" "$out/band-$system-passed-mark.png"
  xdotool mousemove --window "$win" "$x_centre" "$mark_y" click 1
  picked_back "$r_centre" "a click on its green mark"
  wt_quit

  # ---- the Windows program at 144 dots per inch: the view with a message heard
  if [ "$system" = wine ]; then
    scale=144
    wt_set_wine_dpi 144
    rm -f "$run/init.ini" "$run/veskor.conf"
    wt_start
    wt_wait_icon 10 blue "idle at 144 DPI"
    # Heard first: the view may open over the main window (no room beside it).
    send_and_hear "DPI 144 de UA3ABC"
    wt_wait_archived 90 "DPI 144 de UA3ABC"
    open_band_view
    wt_until 15 row_done || wt_fail "144 DPI: the band view's row is '$(copied_row)'"
    sleep 0.5  # the view repainted
    import -window "$band" "$out/band-$system-144.png"
    wt_quit
    wt_set_wine_dpi 96
  fi
  exit 0
fi

veskor=$(realpath "${1:?usage: window_band_view.sh VESKOR_BINARY OUT_DIR}")
out=$(mkdir -p "${2:?usage: window_band_view.sh VESKOR_BINARY OUT_DIR}" && cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-band-view.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
wt_run_inside 400 --wm --screen ${screen_w}x${screen_h}x24 "$veskor" "$work/run" "$out"
echo "$name: passed"
