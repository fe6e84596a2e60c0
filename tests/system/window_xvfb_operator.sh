#!/usr/bin/env bash
# The real program in a virtual X server with a window manager (openbox) and a private
# sound server whose loopback lets it hear itself:
#   - a text typed with "№" and guillemets is sent with Ctrl+Enter: the upper pane shows
#     what goes out ('Тест N 5 "ёлка"') and the loopback copy is archived "Успешно";
#   - "Архив" opens the archive view; its newest entry, copied with Ctrl+C, is that text;
#   - a text with "°" (no stand-in) is refused with a status text naming it and not sent;
#   - a long message stopped a few seconds in, once with "Стоп" (the transmit button while
#     sending) and once with Esc: the red bell goes within a few seconds, the receiving
#     side closes the cut frame as "Ошибка" once its signal is gone, the icon is the
#     globe again and no second "Успешно" follows;
#   - resized and moved, then started three more times: the outer frame comes back at
#     the same size and place every time, and init.ini stays the same 32 bytes;
#   - Ctrl+Q ends the program with exit code 0.
# Screenshots go to OUT_DIR (operator-*.png).
#
#   tests/system/window_xvfb_operator.sh VESKOR_BINARY OUT_DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=window_xvfb_operator
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"

if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  run=$3
  out=$4
  trap wt_kill_on_exit EXIT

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
  # The frame has come to rest: the same on two readings a moment apart.
  outer_still() {
    local a
    a=$(outer 2>/dev/null)
    sleep 0.2
    [ "$(outer 2>/dev/null)" = "$a" ]
  }
  # start [FRAME]: the program, its window framed by the window manager (at FRAME when
  # given) and idle.
  start() {
    wt_start
    wt_until 5 framed || wt_fail "the window manager did not frame the window"
    if [ -n "${1:-}" ]; then
      wt_until 5 outer_is "$1" || wt_fail "the outer frame is '$(outer)', not '$1' (init.ini:$saved)"
    fi
    wt_wait_icon 5 blue "idle"
    wt_geometry
  }

  # ---- characters the code does not carry
  start
  typed='Тест № 5 «ёлка»'
  sent='Тест N 5 "ёлка"'
  wt_type "$typed"
  wt_send
  wt_wait_icon 5 red "Ctrl+Enter did not start a transmission"
  wt_until 5 wt_pane_is "$sent" || wt_fail "the upper pane shows '$(wt_pane_text)', not what goes out ('$sent')"
  import -window root "$out/operator-sending.png"
  wt_wait_entries 90 1
  [ "$(wt_verdicts)" = Успешно ] || wt_fail "the loopback copy was not archived 'Успешно'"
  wt_archive | grep -qxF "$sent" || wt_fail "the archive does not hold '$sent'"
  wt_wait_icon 5 green "after a good message"
  import -window root "$out/operator-received.png"

  # ---- the archive view
  view=""
  view_shown() { view=$(xdotool search --onlyvisible --name '^Архив$' 2>/dev/null | head -1 || true); [ -n "$view" ]; }
  # After a reception the focus is on "Архив": Space presses it. Should that not open the
  # view, a click does.
  wt_focus
  for try in 1 2 3; do
    if [ "$try" = 1 ]; then
      xdotool key space
    else
      wt_press_archive
    fi
    wt_until 3 view_shown && break
  done
  [ -n "$view" ] || wt_fail "'Архив' opened no archive view"
  # The newest entry is selected: Ctrl+C copies its text.
  view_copy() {
    wt_clip_own "wt-marker-$RANDOM"
    xdotool windowactivate --sync "$view" 2>/dev/null || true
    xdotool key ctrl+c
    wt_until 2 wt_clip_taken && [ "$(wt_clip)" = "$sent" ]
  }
  wt_until 5 view_copy || wt_fail "the archive view's newest entry is '$(wt_clip)', not '$sent'"
  import -window root "$out/operator-archive.png"
  wt_focus

  # ---- a character without a stand-in: refused, nothing queued
  wt_type '5 °C'
  wt_send
  wt_wait_status 5 'Нельзя передать "°" (U+00B0)'
  import -window root "$out/operator-refused.png"
  sleep 2  # nothing may go on the air in the two seconds after the refusal
  wt_hue_is red && wt_fail "a refused text went on the air"
  wt_until 3 wt_pane_is '5 °C' || wt_fail "the refused text was changed in the pane"

  # ---- stopping a long message: with "Стоп" (the transmit button), then with Esc
  long=""
  for i in $(seq 1 30); do long+="STOP TEST $i "; done
  cuts=0
  for how in button Esc; do
    wt_paste "$long"
    wt_press_transmit
    wt_wait_icon 5 red "the long message did not start"
    sleep 4  # how far into the message the stop comes is the point
    import -window root "$out/operator-long-$how.png"
    if [ "$how" = button ]; then
      wt_press_transmit
    else
      xdotool key Escape
    fi
    asked=$(wt_now)
    # Sending ends: the red bell goes (after the link's 1.2 s hold-off); the yellow one
    # may show while the receiving side still holds the cut frame open.
    wt_until 5 wt_hue_is_not red || wt_fail "5 s after $how the icon is still the red bell"
    echo "$name: $how to the end of sending (icon not red): $(wt_since "$asked") s"
    # The cut frame is closed as a failure once its signal is gone.
    cuts=$((cuts + 1))
    cut_closed() { [ "$(wt_verdict_count Ошибка)" -ge "$cuts" ]; }
    wt_until 20 cut_closed || wt_fail "the cut frame was not closed as 'Ошибка' within 20 s of $how"
    [ "$(wt_verdict_count Ошибка)" = "$cuts" ] || wt_fail "more than one 'Ошибка' for the cut frame"
    echo "$name: $how to the cut frame's 'Ошибка': $(wt_since "$asked") s"
    wt_wait_icon 5 blue "after the cut frame"
    sleep 3  # no further entry may follow
    [ "$(wt_verdict_count Успешно)" = 1 ] || wt_fail "a second 'Успешно' after $how"
    wt_archived "STOP TEST 30" && wt_fail "the end of the stopped message was sent"
  done

  # ---- size and place over restarts
  before=$(outer)
  xdotool windowsize "$win" 760 520
  resized() { wt_geometry; [ "$WIDTH" = 760 ] && [ "$HEIGHT" = 520 ]; }
  wt_until 5 resized || wt_fail "the window is ${WIDTH}x${HEIGHT} after resizing it to 760x520"
  before=$(outer)
  xdotool windowmove "$win" 130 90
  moved() { ! outer_is "$before"; }
  wt_until 5 moved || wt_fail "the window did not move"
  wt_until 5 outer_still || wt_fail "the outer frame does not come to rest"
  first=$(outer)
  import -window root "$out/operator-resized.png"
  wt_quit
  [ "$(stat -c %s "$run/init.ini")" = 32 ] || wt_fail "init.ini is $(stat -c %s "$run/init.ini") bytes"
  saved=$(od -An -td4 "$run/init.ini" | tr -s ' ')
  for round in 1 2 3; do
    start "$first"
    wt_quit
    [ "$(stat -c %s "$run/init.ini")" = 32 ] || wt_fail "init.ini is $(stat -c %s "$run/init.ini") bytes after start $round"
    again=$(od -An -td4 "$run/init.ini" | tr -s ' ')
    [ "$again" = "$saved" ] || wt_fail "start $round: init.ini changed from '$saved' to '$again'"
  done
  echo "$name: outer frame after three restarts: $first (left top width height)"
  exit 0
fi

veskor=$(realpath "${1:?usage: window_xvfb_operator.sh VESKOR_BINARY OUT_DIR}")
out=$(mkdir -p "${2:?usage: window_xvfb_operator.sh VESKOR_BINARY OUT_DIR}/test-artifacts" && cd "$2/test-artifacts" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-xvfb-operator.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
wt_run_inside 380 --wm "$veskor" "$work/run" "$out"
echo "$name: passed"
