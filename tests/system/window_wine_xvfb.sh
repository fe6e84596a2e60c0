#!/usr/bin/env bash
# The Windows program under Wine in a virtual X server, with a private sound server whose
# loopback lets it hear its own transmission (Wine's sound driver reaches the server
# through PULSE_SERVER; its default input is the loopback's monitor):
#   - a Latin/Cyrillic/digit text typed into the upper pane and a click on "Передать"
#     turn the window icon red; the message comes back through the loopback into the
#     lower pane, is archived once in log.txt (Windows-1251, CR LF) with the verdict
#     "Успешно" and matching check digits, and the bell turns green;
#   - a pasted emoji is refused by name when sending: nothing goes out, the pane keeps it;
#   - closed through its menu ("&Режимы" / "&Выход") it exits 0 and leaves a 32-byte
#     "init.ini".
#   - it keys a stand-in radio by CAT through a rig daemon (rigctld -m 1 -P RIG, started
#     here, named in veskor.conf): PTT reads 1 while the message is on the air and 0
#     after it.
# A screenshot of the window goes to OUT_DIR/veskor-window-wine.png.
#
#   WINEPREFIX=... tests/system/window_wine_xvfb.sh VESKOR_EXE [OUT_DIR]
# WINEPREFIX must name a prefix made beforehand (wineboot -i; scripts/with-wine.sh).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=window_wine_xvfb
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"
# shellcheck source=rig_daemon.sh
source "$here/rig_daemon.sh"

# ---------------------------------------------------------------------------------------
# Inside the X server and the sound server.
if [ "${1:-}" = "--inner" ]; then
  veskor_exe=$2
  run=$3
  out=$4
  rig_port=$5
  trap wt_kill_on_exit EXIT
  printf 'ptt_method = cat\nrig_port = 127.0.0.1:%s\nptt_lead_ms = 50\n' "$rig_port" >"$run/veskor.conf"
  # Wine's server of an earlier program in the prefix is gone first, so that this run
  # starts from the same state each time.
  wineserver -w
  # Wine's sound driver keeps only a few milliseconds in the sound server by default:
  # on a busy machine its feeding thread comes late and the server plays silence
  # in between (5-15 ms gaps in the transmission, enough to spoil a frame). 50 ms
  # held in the server bridges those delays; measured with every core busy, the
  # transmission then reached the loopback without a gap.
  export PULSE_LATENCY_MSEC=50
  wt_start
  wt_wait_icon 5 blue "idle"

  # Type into the upper pane. xdotool types a character the keyboard map lacks through
  # a key it remaps for a moment, and Wine does not always see that in time: when the
  # pane does not hold the text then, it is pasted instead (as an operator may).
  text='CQ test 73 Привет 2024'
  if wt_type_tries 1 "$text"; then
    echo "$name: the text was typed"
  else
    echo "$name: typing the Cyrillic text did not reach the pane; pasting it"
    wt_paste "$text"
  fi

  wt_press_transmit
  wt_wait_icon 5 red "transmitting"
  import -window "$win" "$out/veskor-window-wine-transmitting.png"
  rig_wait_ptt "$rig_port" 1 5 || wt_fail "the rig was not keyed after 'Передать' (PTT $(rig_ptt "$rig_port"))"
  sleep 2  # two seconds into the transmission
  [ "$(rig_ptt "$rig_port")" = 1 ] || wt_fail "the rig did not stay keyed during the transmission"
  echo "$name: the rig daemon reads PTT 1 while the message is on the air"

  # The loopback brings the message back: archived with its verdict, green bell. The
  # frame takes about 50 s on the air.
  wt_wait_archived 120 "$text"
  [ "$(wt_verdicts)" = Успешно ] || wt_fail "the archive holds '$(wt_verdicts | tr '\n' ' ')', not one 'Успешно'"
  wt_wait_icon 5 green "after a good message"
  import -window "$win" "$out/veskor-window-wine.png"
  wt_archive | head -1 | grep -Eq 'CRC ([0-9A-F]{4}) = \1 ' ||
    wt_fail "the archive entry does not carry matching check digits"
  rig_wait_ptt "$rig_port" 0 10 || wt_fail "the rig is still keyed after the transmission (PTT $(rig_ptt "$rig_port"))"
  echo "$name: the rig daemon reads PTT 0 after the transmission"
  lines=$(tr -cd '\n' <"$run/log.txt" | wc -c)
  crlf=$(grep -c $'\r$' "$run/log.txt" || true)
  [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || wt_fail "log.txt lines do not all end in CR LF"

  # The lower pane holds the received text.
  wt_until 5 wt_lower_is "$text" || wt_fail "the lower pane holds '$(wt_pane_text "$LOWER_Y")', not '$text'"

  # A pasted emoji is refused by name when sending: nothing goes out, the pane keeps it.
  emoji='A😀B'
  wt_paste "$emoji"
  wt_send
  wt_wait_status 5 'Нельзя передать знак U+1F600'
  wt_hue_is red && wt_fail "the text with the emoji went on the air"
  wt_until 5 wt_pane_is "$emoji" || wt_fail "the pane no longer holds '$emoji'"
  echo "$name: the pasted emoji was refused by name and stayed in the pane"

  wt_menu_exit
  exit 0
fi

# ---------------------------------------------------------------------------------------
veskor=${1:?usage: window_wine_xvfb.sh VESKOR_EXE [OUT_DIR]}
veskor=$(cd "$(dirname "$veskor")" && pwd)/$(basename "$veskor")
out=$(mkdir -p "${2:-.}" && cd "${2:-.}" && pwd)
[ -n "${WINEPREFIX:-}" ] || wt_fail "WINEPREFIX is not set"
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-wine.XXXXXX")
trap 'rig_daemons_stop; rm -rf "$work"' EXIT
rig_daemon_start

mkdir "$work/run"
wt_run_inside 300 "$veskor" "$work/run" "$out" "$rig_port"

[ -f "$work/run/init.ini" ] || wt_fail "no init.ini after closing"
size=$(stat -c %s "$work/run/init.ini")
[ "$size" = 32 ] || wt_fail "init.ini is $size bytes"
echo "$name: passed; screenshot $out/veskor-window-wine.png"
