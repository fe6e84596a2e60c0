#!/usr/bin/env bash
# The Windows program under Wine in a virtual X server, with a private sound server whose
# loopback lets it hear its own transmission (Wine's sound driver reaches the server
# through PULSE_SERVER; its default input is the loopback's monitor):
#   - a Latin/Cyrillic/digit text typed into the upper pane and a click on "Передать"
#     turn the window icon red; the message comes back through the loopback into the
#     lower pane, is archived once in log.txt (Windows-1251, CR LF) with the verdict
#     "Успешно" and matching check digits, and the bell turns green;
#   - closed through its menu ("&Режимы" / "&Выход") it exits 0 and leaves a 32-byte
#     "init.ini".
# With RIG_PORT (a rig daemon, rigctld -m 1 -P RIG, on 127.0.0.1:RIG_PORT) the program
# keys it by CAT through the daemon (veskor.conf): PTT reads 1 while the message is on
# the air and 0 after it (rigctl -m 2 -r 127.0.0.1:RIG_PORT t).
# A screenshot of the window goes to OUT_DIR/veskor-window-wine.png.
#
#   WINEPREFIX=... tests/system/window_wine_xvfb.sh VESKOR_EXE [OUT_DIR [RIG_PORT]]
# WINEPREFIX must name a prefix made beforehand (wineboot -i).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

fail() {
  echo "window_wine_xvfb: $*" >&2
  # What the program showed in its status bar, and its archive, to tell why.
  if [ -n "${run:-}" ]; then
    for f in "$run/status.log" "$run/log.txt" "$run/veskor.err"; do
      [ -s "$f" ] && { echo "--- $(basename "$f")"; iconv -f CP1251 -t UTF-8 "$f"; } >&2
    done
  fi
  exit 1
}

# shellcheck source=xvfb_window_lib.sh
source "$here/xvfb_window_lib.sh"

# ---------------------------------------------------------------------------------------
# Inside the X server and the sound server.
if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  run=$3
  out=$4
  rig_port=${5:-}
  cd "$run"
  rig_ptt() { rigctl -m 2 -r "127.0.0.1:$rig_port" t 2>/dev/null || echo none; }
  if [ -n "$rig_port" ]; then
    printf 'ptt_method = cat\nrig_port = 127.0.0.1:%s\nptt_lead_ms = 50\n' "$rig_port" >veskor.conf
  fi
  # Wine's server of an earlier program in the prefix is gone first, so that this run
  # starts from the same state each time.
  wineserver -w
  # Wine's sound driver keeps only a few milliseconds in the sound server by default:
  # on a busy machine its feeding thread comes late and the server plays silence
  # in between (5-15 ms gaps in the transmission, enough to spoil a frame). 50 ms
  # held in the server bridges those delays; measured with every core busy, the
  # transmission then reached the loopback without a gap.
  PULSE_LATENCY_MSEC=50 VESKOR_STATUS_LOG=$(winepath -w "$run/status.log") wine "$veskor" \
    >"$run/veskor.out" 2>"$run/veskor.err" &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT

  # Wine's first start in a prefix takes a few seconds more than the program's.
  win=""
  for _ in $(seq 1 300); do
    win=$(xdotool search --onlyvisible --name '^  Veskor$' 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
    sleep 0.1
  done
  [ -n "$win" ] || fail "no window titled '  Veskor'"
  # Without a window manager the X window is the menu bar and the client area.
  eval "$(xdotool getwindowgeometry --shell "$win")"  # WIDTH, HEIGHT
  # Rows to click: the panes share what the menu bar (about 20 px), the status bar
  # (about 20 px) and the waterfall strip (at most half the rest and 80 px, leaving each
  # pane 44 px) leave; the buttons stand beside the panes' middles.
  above=$((HEIGHT - 40))
  strip=$((above / 2 < 80 ? above / 2 : 80))
  strip=$((above - strip < 88 ? above - 88 : strip))
  strip=$((strip < 0 ? 0 : strip))
  above=$((above - strip))
  upper_y=$((20 + above / 4))
  lower_y=$((20 + above * 3 / 4))

  text='CQ test 73 Привет 2024'
  archived() { [ -s "$run/log.txt" ] && iconv -f CP1251 -t UTF-8 "$run/log.txt" | grep -qF "$text"; }

  wait_for 5 hue_is blue || fail "idle icon is '$(icon_hue)', not the globe"

  # The text of a pane, through the clipboard.
  pane_text() {
    xdotool mousemove --window "$win" 60 "$1" click 1
    sleep 0.2
    xdotool key ctrl+a ctrl+c
    sleep 0.5
    xclip -selection clipboard -o 2>/dev/null | tr -d '\r' || true
  }

  # Type into the upper pane. xdotool types a character the keyboard map lacks through
  # a key it remaps for a moment, and Wine does not always see that in time: when the
  # pane does not hold the text then, it is pasted instead (as an operator may).
  xdotool mousemove --window "$win" 60 "$upper_y" click 1
  sleep 0.3
  xdotool type --delay 60 "$text"
  sleep 0.5
  if [ "$(pane_text "$upper_y")" = "$text" ]; then
    echo "window_wine_xvfb: the text was typed"
  else
    echo "window_wine_xvfb: typing the Cyrillic text did not reach the pane; pasting it"
    xdotool key ctrl+a BackSpace
    printf '%s' "$text" | xclip -selection clipboard -t UTF8_STRING
    sleep 1  # Wine notices that the clipboard changed hands
    xdotool key ctrl+v
    sleep 0.5
    [ "$(pane_text "$upper_y")" = "$text" ] || fail "the upper pane holds '$(pane_text "$upper_y")', not '$text'"
  fi

  # Press "Передать" (right of the upper pane, below the menu bar, above the waterfall).
  xdotool mousemove --window "$win" $((WIDTH - 50)) "$upper_y" click 1
  wait_for 5 hue_is red || fail "transmitting icon is '$(icon_hue)', not the red bell"
  import -window "$win" "$out/veskor-window-wine-transmitting.png"
  if [ -n "$rig_port" ]; then
    wait_for 5 bash -c "[ \"\$(rigctl -m 2 -r 127.0.0.1:$rig_port t 2>/dev/null)\" = 1 ]" ||
      fail "the rig was not keyed after 'Передать' (PTT $(rig_ptt))"
    sleep 2
    [ "$(rig_ptt)" = 1 ] || fail "the rig did not stay keyed during the transmission"
    echo "window_wine_xvfb: the rig daemon reads PTT 1 while the message is on the air"
  fi

  # The loopback brings the message back: archived with its verdict, green bell. The
  # frame takes about 50 s on the air.
  wait_for 120 archived || fail "no archive entry for the message"
  iconv -f CP1251 -t UTF-8 "$run/log.txt" | grep -q 'Успешно' || fail "the archive entry is not 'Успешно'"
  wait_for 5 hue_is green || fail "icon after a good message is '$(icon_hue)', not the green bell"
  sleep 0.3
  import -window "$win" "$out/veskor-window-wine.png"
  entries=$(iconv -f CP1251 -t UTF-8 "$run/log.txt" | grep -c 'Успешно')
  [ "$entries" = 1 ] || fail "$entries archive entries instead of one"
  iconv -f CP1251 -t UTF-8 "$run/log.txt" | head -1 | grep -Eq 'CRC ([0-9A-F]{4}) = \1 ' ||
    fail "the archive entry does not carry matching check digits"
  if [ -n "$rig_port" ]; then
    wait_for 10 bash -c "[ \"\$(rigctl -m 2 -r 127.0.0.1:$rig_port t 2>/dev/null)\" = 0 ]" ||
      fail "the rig is still keyed after the transmission (PTT $(rig_ptt))"
    echo "window_wine_xvfb: the rig daemon reads PTT 0 after the transmission"
  fi
  lines=$(tr -cd '\n' <"$run/log.txt" | wc -c)
  crlf=$(grep -c $'\r$' "$run/log.txt" || true)
  [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || fail "log.txt lines do not all end in CR LF"

  # The lower pane holds the received text.
  lower=$(pane_text "$lower_y")
  [ "$lower" = "$text" ] || fail "the lower pane holds '$lower', not '$text'"

  # A pasted emoji is refused by name when sending: nothing goes out, the pane keeps it.
  emoji='A😀B'
  xdotool mousemove --window "$win" 60 "$upper_y" click 1
  xdotool key ctrl+a BackSpace
  printf '%s' "$emoji" | xclip -selection clipboard -t UTF8_STRING
  sleep 1  # Wine notices that the clipboard changed hands
  xdotool key ctrl+v
  upper_is_emoji() { [ "$(pane_text "$upper_y")" = "$emoji" ]; }
  wait_for 5 upper_is_emoji || fail "the upper pane holds '$(pane_text "$upper_y")', not '$emoji'"
  xdotool key ctrl+Return
  refused() { [ -s "$run/status.log" ] && iconv -f CP1251 -t UTF-8 "$run/status.log" | grep -qF 'Нельзя передать знак U+1F600'; }
  wait_for 5 refused || fail "the emoji was not refused by name"
  hue_is red && fail "the text with the emoji went on the air"
  [ "$(pane_text "$upper_y")" = "$emoji" ] || fail "the pane no longer holds '$emoji'"
  echo "window_wine_xvfb: the pasted emoji was refused by name and stayed in the pane"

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
veskor=${1:?usage: window_wine_xvfb.sh VESKOR_EXE [OUT_DIR]}
veskor=$(cd "$(dirname "$veskor")" && pwd)/$(basename "$veskor")
out=$(mkdir -p "${2:-.}" && cd "${2:-.}" && pwd)
[ -n "${WINEPREFIX:-}" ] || fail "WINEPREFIX is not set"
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-wine.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir "$work/run"
timeout 300 bash "$root/scripts/with-pulse.sh" \
  bash "$root/scripts/with-display.sh" bash "$here/window_wine_xvfb.sh" --inner "$veskor" "$work/run" "$out" "${3:-}"

[ -f "$work/run/init.ini" ] || fail "no init.ini after closing"
size=$(stat -c %s "$work/run/init.ini")
[ "$size" = 32 ] || fail "init.ini is $size bytes"
echo "window_wine_xvfb: passed; screenshot $out/veskor-window-wine.png"
