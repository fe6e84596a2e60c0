#!/usr/bin/env bash
# The real program in a virtual X server, with a private sound server whose loopback lets
# it hear its own transmission:
#   - without any display it says "Window Creation Failed!" on standard error, exits 0
#     and writes no settings;
#   - with one: the input device is chosen in the "&Вход звука" menu (the loopback's
#     monitor); a Latin/Cyrillic/digit text typed into the upper pane and a click on
#     "Передать" turn the window icon red and fill the status bar; the message comes back
#     through the loopback into the lower pane, is archived once with the verdict
#     "Успешно" and the bell turns green;
#   - closed through its menu ("&Режимы" / "&Выход") it exits 0 and leaves a 32-byte
#     "init.ini".
# A screenshot of the window goes to OUT_DIR/veskor-window.png.
#
#   tests/system/window_xvfb.sh VESKOR_BINARY [OUT_DIR]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

fail() {
  echo "window_xvfb: $*" >&2
  exit 1
}

# shellcheck source=xvfb_window_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_window_lib.sh"

# ---------------------------------------------------------------------------------------
# Inside the X server and the sound server.
if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  run=$3
  out=$4
  cd "$run"
  "$veskor" 2>"$run/veskor.err" &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT

  find_veskor_window "$pid" || true
  [ -n "$win" ] || fail "no window titled '  Veskor'"
  eval "$(xdotool getwindowgeometry --shell "$win")"  # WIDTH, HEIGHT
  [ "$WIDTH" = 400 ] && [ "$HEIGHT" = 200 ] || fail "window is ${WIDTH}x${HEIGHT}, not 400x200"

  # Distinct colours in the status bar's text area: a blank bar has one or two.
  status_colours() {
    import -window "$win" -crop "300x12+4+$((HEIGHT - 16))" +repage png:- 2>/dev/null | identify -format '%k' -
  }
  status_has_text() { [ "$(status_colours)" -gt 4 ]; }
  text='CQ test 73 Привет 2024'
  archived() { [ -s "$run/log.txt" ] && iconv -f CP1251 -t UTF-8 "$run/log.txt" | grep -qF "$text"; }

  wait_for 5 hue_is blue || fail "idle icon is '$(icon_hue)', not the globe"
  [ "$(status_colours)" -le 4 ] || fail "the status bar is not blank at start"

  # Choose the input in "&Режимы" / "&Вход звука": its first item, then in the device
  # menu the item after the default one, the first source (the loopback's monitor).
  xdotool mousemove --window "$win" 30 9 click 1
  sleep 0.5
  xdotool key Down Return
  sleep 0.8
  xdotool key Down Down Return
  sleep 0.5

  # Type into the upper pane and press "Передать" (client area below a menu bar).
  xdotool mousemove --window "$win" 60 50 click 1
  xdotool type --delay 30 "$text"
  sleep 0.3
  xdotool mousemove --window "$win" $((WIDTH - 50)) 40 click 1
  wait_for 5 hue_is red || fail "transmitting icon is '$(icon_hue)', not the red bell"
  wait_for 5 status_has_text || fail "the status bar shows no text while transmitting"
  import -window "$win" "$out/veskor-window-transmitting.png"

  # The loopback brings the message back: archived with its verdict, green bell.
  wait_for 60 archived || fail "no archive entry for the message"
  iconv -f CP1251 -t UTF-8 "$run/log.txt" | grep -q 'Успешно' || fail "the archive entry is not 'Успешно'"
  wait_for 5 hue_is green || fail "icon after a good message is '$(icon_hue)', not the green bell"
  sleep 0.3
  import -window "$win" "$out/veskor-window.png"
  entries=$(iconv -f CP1251 -t UTF-8 "$run/log.txt" | grep -c 'Успешно')
  [ "$entries" = 1 ] || fail "$entries archive entries instead of one"
  iconv -f CP1251 -t UTF-8 "$run/log.txt" | head -1 | grep -Eq 'CRC ([0-9A-F]{4}) = \1 ' ||
    fail "the archive entry does not carry matching check digits"

  # The lower pane holds the received text: select it all and read the clipboard.
  xdotool mousemove --window "$win" 60 80 click 1
  xdotool key ctrl+a ctrl+c
  sleep 0.3
  lower=$(xclip -selection clipboard -o 2>/dev/null || true)
  [ "$lower" = "$text" ] || fail "the lower pane holds '$lower', not '$text'"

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
  trap - EXIT
  [ "$status" = 0 ] || fail "exit code $status"
  exit 0
fi

# ---------------------------------------------------------------------------------------
veskor=${1:?usage: window_xvfb.sh VESKOR_BINARY [OUT_DIR]}
out=$(mkdir -p "${2:-.}" && cd "${2:-.}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-xvfb.XXXXXX")
trap 'rm -rf "$work"' EXIT

# No display at all.
mkdir "$work/nodisplay"
status=0
(cd "$work/nodisplay" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
  timeout 20 "$veskor" 2>"$work/nodisplay.err") || status=$?
[ "$status" = 0 ] || fail "without a display the exit code is $status"
grep -q 'Window Creation Failed!' "$work/nodisplay.err" || fail "no 'Window Creation Failed!' on standard error"
[ ! -e "$work/nodisplay/init.ini" ] || fail "settings written without a window"

# A real window and real sound.
mkdir "$work/run"
timeout 150 bash "$root/scripts/with-pulse.sh" \
  bash "$root/scripts/with-display.sh" bash "$here/window_xvfb.sh" --inner "$veskor" "$work/run" "$out"

[ -f "$work/run/init.ini" ] || fail "no init.ini after closing"
size=$(stat -c %s "$work/run/init.ini")
[ "$size" = 32 ] || fail "init.ini is $size bytes"
read -r out_id in_id _ < <(od -An -t d4 -N 8 "$work/run/init.ini")
[ "$out_id" = 501 ] && [ "$in_id" = 402 ] || fail "device ids in init.ini are $out_id $in_id, not 501 402"
echo "window_xvfb: passed; screenshot $out/veskor-window.png"
