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
root=$(cd "$here/../.." && pwd)

fail() {
  echo "window_xvfb_operator: $*" >&2
  if [ -n "${run:-}" ]; then
    [ -f "$run/status.log" ] && iconv -f CP1251 -t UTF-8 "$run/status.log" | tail -20 >&2
    [ -f "$run/log.txt" ] && iconv -f CP1251 -t UTF-8 "$run/log.txt" >&2
  fi
  [ -n "${out:-}" ] && import -window root "$out/operator-failure.png" 2>/dev/null || true
  exit 1
}

# shellcheck source=xvfb_window_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_window_lib.sh"

if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  run=$3
  out=$4
  cd "$run"
  export VESKOR_STATUS_LOG="$run/status.log"
  pid=""
  wm=""
  cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  }
  trap cleanup EXIT

  openbox --sm-disable >"$run/openbox.log" 2>&1 &
  wm=$!
  wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  wait_for 10 wm_running || fail "openbox did not start"

  now() { date +%s.%N; }
  since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
  start() {
    "$veskor" 2>>"$run/veskor.err" &
    pid=$!
    find_veskor_window "$pid" || true
    [ -n "$win" ] || fail "no window titled '  Veskor'"
    wait_for 5 hue_is blue || fail "idle icon is '$(icon_hue)', not the globe"
    sleep 0.5  # the frame settles
    eval "$(xdotool getwindowgeometry --shell "$win")"  # WIDTH, HEIGHT (inside the frame)
  }
  quit() {  # Ctrl+Q; the program must end with 0
    xdotool windowactivate --sync "$win" 2>/dev/null || true
    xdotool key --clearmodifiers ctrl+q
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "the program still runs 10 s after Ctrl+Q"
    local status=0
    wait "$pid" || status=$?
    pid=""
    [ "$status" = 0 ] || fail "exit code $status after Ctrl+Q"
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
  clip() { xclip -o -selection clipboard 2>/dev/null || true; }
  pane_text() {  # the upper pane's text, through the clipboard
    xdotool mousemove --window "$win" 60 30 click 1
    xdotool key --clearmodifiers ctrl+a ctrl+c
    sleep 0.3
    clip
  }
  # Typing under a loaded machine can lose a character: the pane is read back and the
  # text typed again until it is the one meant.
  type_pane() {
    for _ in 1 2 3 4; do
      xdotool mousemove --window "$win" 60 30 click 1
      xdotool key --clearmodifiers ctrl+a BackSpace
      xdotool type --delay 40 "$1"
      sleep 0.3
      [ "$(pane_text)" = "$1" ] && return 0
    done
    fail "could not type '$1' into the upper pane"
  }
  status_shown() { [ -f "$run/status.log" ] && iconv -f CP1251 -t UTF-8 "$run/status.log" | grep -qF "$1"; }
  archive() { [ -s "$run/log.txt" ] && iconv -f CP1251 -t UTF-8 "$run/log.txt" | tr -d '\r' || true; }
  count() { archive | grep -c -- "$1" || true; }

  # ---- characters the code does not carry
  start
  typed='Тест № 5 «ёлка»'
  sent='Тест N 5 "ёлка"'
  type_pane "$typed"
  xdotool key --clearmodifiers ctrl+Return
  wait_for 5 hue_is red || fail "Ctrl+Enter did not start a transmission (icon '$(icon_hue)')"
  shown=$(pane_text)
  [ "$shown" = "$sent" ] || fail "the upper pane shows '$shown', not what goes out ('$sent')"
  import -window root "$out/operator-sending.png"
  for _ in $(seq 1 900); do
    [ "$(count 'Успешно')" -ge 1 ] && break
    sleep 0.1
  done
  [ "$(count 'Успешно')" = 1 ] || fail "the loopback copy was not archived 'Успешно'"
  archive | grep -qxF "$sent" || fail "the archive does not hold '$sent'"
  wait_for 5 hue_is green || fail "icon after a good message is '$(icon_hue)', not the green bell"
  import -window root "$out/operator-received.png"

  # ---- the archive view
  view=""
  # After a reception the focus is on "Архив": Space presses it. Should that not open the
  # view, a click does.
  xdotool windowactivate --sync "$win" 2>/dev/null || true
  for try in 1 2 3; do
    if [ "$try" = 1 ]; then
      xdotool key --clearmodifiers space
    else
      xdotool mousemove --window "$win" $((WIDTH - 50)) $((HEIGHT * 3 / 4 - 10)) click 1
    fi
    for _ in $(seq 1 30); do
      view=$(xdotool search --onlyvisible --name '^Архив$' 2>/dev/null | head -1 || true)
      [ -n "$view" ] && break 2
      sleep 0.1
    done
  done
  if [ -z "$view" ]; then
    for w in $(xwininfo -root -tree | awk '/1x1\+[1-9]/ { print $1 }'); do xprop -id "$w" | grep -E "TYPE|STATE|NAME|CLASS" >&2; xwininfo -id "$w" | grep -E "Map State|Override" >&2; done
    fail "'Архив' opened no archive view"
  fi
  sleep 0.5
  import -window root "$out/operator-archive.png"
  xdotool windowactivate --sync "$view" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+c
  sleep 0.3
  [ "$(clip)" = "$sent" ] || fail "the archive view's newest entry is '$(clip)', not '$sent'"
  xdotool windowactivate --sync "$win" 2>/dev/null || true

  # ---- a character without a stand-in: refused, nothing queued
  type_pane '5 °C'
  xdotool key --clearmodifiers ctrl+Return
  wait_for 5 status_shown 'Нельзя передать "°" (U+00B0)' || fail "'°' was not refused in the status bar"
  import -window root "$out/operator-refused.png"
  sleep 2
  hue_is red && fail "a refused text went on the air"
  [ "$(pane_text)" = '5 °C' ] || fail "the refused text was changed in the pane"

  # ---- stopping a long message: with "Стоп" (the transmit button), then with Esc
  long=""
  for i in $(seq 1 30); do long+="STOP TEST $i "; done
  not_red() { ! hue_is red; }
  cuts=0
  for how in button Esc; do
    printf %s "$long" | xclip -selection clipboard
    xdotool mousemove --window "$win" 60 30 click 1
    xdotool key --clearmodifiers ctrl+a ctrl+v
    sleep 0.3
    [ "$(pane_text)" = "$long" ] || fail "the long text did not reach the upper pane"
    xdotool mousemove --window "$win" $((WIDTH - 50)) $((HEIGHT / 4 - 10)) click 1
    wait_for 5 hue_is red || fail "the long message did not start (icon '$(icon_hue)')"
    sleep 4
    import -window root "$out/operator-long-$how.png"
    if [ "$how" = button ]; then
      xdotool mousemove --window "$win" $((WIDTH - 50)) $((HEIGHT / 4 - 10)) click 1
    else
      xdotool key --clearmodifiers Escape
    fi
    asked=$(now)
    # Sending ends: the red bell goes (after the link's 1.2 s hold-off); the yellow one
    # may show while the receiving side still holds the cut frame open.
    wait_for 5 not_red || fail "5 s after $how the icon is still the red bell"
    echo "window_xvfb_operator: $how to the end of sending (icon not red): $(since "$asked") s"
    # The cut frame is closed as a failure once its signal is gone.
    cuts=$((cuts + 1))
    for _ in $(seq 1 200); do
      [ "$(count 'Ошибка')" -ge "$cuts" ] && break
      sleep 0.1
    done
    [ "$(count 'Ошибка')" = "$cuts" ] || fail "the cut frame was not closed as 'Ошибка' within 20 s of $how"
    echo "window_xvfb_operator: $how to the cut frame's 'Ошибка': $(since "$asked") s"
    wait_for 5 hue_is blue || fail "after the cut frame the icon is '$(icon_hue)', not the globe"
    sleep 3
    [ "$(count 'Успешно')" = 1 ] || fail "a second 'Успешно' after $how"
    archive | grep -qF "STOP TEST 30" && fail "the end of the stopped message was sent"
  done

  # ---- size and place over restarts
  xdotool windowsize "$win" 520 300
  sleep 0.5
  xdotool windowmove "$win" 130 90
  sleep 0.5
  first=$(outer)
  import -window root "$out/operator-resized.png"
  quit
  [ "$(stat -c %s init.ini)" = 32 ] || fail "init.ini is $(stat -c %s init.ini) bytes"
  saved=$(od -An -td4 init.ini | tr -s ' ')
  for round in 1 2 3; do
    start
    now_outer=$(outer)
    [ "$now_outer" = "$first" ] || fail "start $round: outer frame '$now_outer', not '$first' (init.ini:$saved)"
    quit
    [ "$(stat -c %s init.ini)" = 32 ] || fail "init.ini is $(stat -c %s init.ini) bytes after start $round"
    again=$(od -An -td4 init.ini | tr -s ' ')
    [ "$again" = "$saved" ] || fail "start $round: init.ini changed from '$saved' to '$again'"
  done
  echo "window_xvfb_operator: outer frame after three restarts: $first (left top width height)"
  exit 0
fi

veskor=$(realpath "${1:?usage: window_xvfb_operator.sh VESKOR_BINARY OUT_DIR}")
out=$(mkdir -p "${2:?usage: window_xvfb_operator.sh VESKOR_BINARY OUT_DIR}/test-artifacts" && cd "$2/test-artifacts" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-xvfb-operator.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
timeout 380 bash "$root/scripts/with-pulse.sh" \
  bash "$root/scripts/with-display.sh" bash "$here/window_xvfb_operator.sh" --inner "$veskor" "$work/run" "$out"
echo "window_xvfb_operator: passed"
