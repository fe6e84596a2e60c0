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
name=window_xvfb
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"

# ---------------------------------------------------------------------------------------
# Inside the X server and the sound server.
if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  run=$3
  out=$4
  trap wt_kill_on_exit EXIT

  wt_start
  # A first start: 720x480, centred on the 1024x768 screen.
  [ "$WIDTH" = 720 ] && [ "$HEIGHT" = 480 ] || wt_fail "window is ${WIDTH}x${HEIGHT}, not 720x480"
  [ $((X + WIDTH / 2 - 512)) -ge -2 ] && [ $((X + WIDTH / 2 - 512)) -le 2 ] && [ $((Y + HEIGHT / 2 - 384)) -ge -12 ] &&
    [ $((Y + HEIGHT / 2 - 384)) -le 12 ] || wt_fail "the window at $X,$Y is not centred on the screen"

  # Distinct colours in the status bar's text area: a blank bar has one or two.
  status_colours() {
    import -window "$win" -crop "300x12+4+$((HEIGHT - 16))" +repage png:- 2>/dev/null | identify -format '%k' -
  }
  status_has_text() { [ "$(status_colours)" -gt 4 ]; }
  text='CQ test 73 Привет 2024'

  wt_wait_icon 5 blue "idle"
  [ "$(status_colours)" -le 4 ] || wt_fail "the status bar is not blank at start"

  # Choose the input in "&Режимы" / "Вх&од звука": its first item, a submenu that opens
  # with its first item (the default device) chosen; the item after it is the first
  # source (the loopback's monitor).
  wt_menu_open
  wt_menu_choose Down Return
  xdotool key Down Return
  wt_until 5 wt_no_popup || wt_fail "the device menu did not close"

  # Type into the upper pane and press "Передать".
  wt_type "$text"
  wt_press_transmit
  wt_wait_icon 5 red "transmitting"
  wt_until 5 status_has_text || wt_fail "the status bar shows no text while transmitting"
  import -window "$win" "$out/veskor-window-transmitting.png"

  # The loopback brings the message back: archived with its verdict, green bell.
  wt_wait_archived 60 "$text"
  [ "$(wt_verdicts)" = Успешно ] || wt_fail "the archive holds '$(wt_verdicts | tr '\n' ' ')', not one 'Успешно'"
  wt_wait_icon 5 green "after a good message"
  wt_archive | head -1 | grep -Eq 'CRC ([0-9A-F]{4}) = \1 ' ||
    wt_fail "the archive entry does not carry matching check digits"

  # The lower pane holds the received text.
  wt_until 5 wt_lower_is "$text" || wt_fail "the lower pane holds '$(wt_pane_text "$LOWER_Y")', not '$text'"
  import -window "$win" "$out/veskor-window.png"

  wt_menu_exit
  exit 0
fi

# ---------------------------------------------------------------------------------------
veskor=$(realpath "${1:?usage: window_xvfb.sh VESKOR_BINARY [OUT_DIR]}")
out=$(mkdir -p "${2:-.}" && cd "${2:-.}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-xvfb.XXXXXX")
trap 'rm -rf "$work"' EXIT

# No display at all.
mkdir "$work/nodisplay"
status=0
(cd "$work/nodisplay" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
  timeout 20 "$veskor" 2>"$work/nodisplay.err") || status=$?
[ "$status" = 0 ] || wt_fail "without a display the exit code is $status"
grep -q 'Window Creation Failed!' "$work/nodisplay.err" || wt_fail "no 'Window Creation Failed!' on standard error"
[ ! -e "$work/nodisplay/init.ini" ] || wt_fail "settings written without a window"

# A real window and real sound.
mkdir "$work/run"
wt_run_inside 150 "$veskor" "$work/run" "$out"

[ -f "$work/run/init.ini" ] || wt_fail "no init.ini after closing"
size=$(stat -c %s "$work/run/init.ini")
[ "$size" = 32 ] || wt_fail "init.ini is $size bytes"
read -r out_id in_id _ < <(od -An -t d4 -N 8 "$work/run/init.ini")
[ "$out_id" = 501 ] && [ "$in_id" = 402 ] || wt_fail "device ids in init.ini are $out_id $in_id, not 501 402"
echo "$name: passed; screenshot $out/veskor-window.png"
