#!/usr/bin/env bash
# The real program in a virtual X server when its sound server fails under it:
#   - the server is killed 3 s into a transmission: the status bar says the transmission
#     was cut for lack of output and the icon goes back to the globe; "Передать" is then
#     refused with its reason and nothing is archived;
#   - a new server takes the socket 3 s later: without any menu choice the status bar
#     says the sound is back, and a new message goes out, comes back through the loopback
#     and is archived once (the cut one never);
#   - the server is frozen (SIGSTOP): the status bar says there is no sound, and
#     "&Режимы" / "&Выход" still ends the program, with exit code 0, within 10 s.
# The status bar's texts are read from the program's status log (VESKOR_STATUS_LOG).
# Prints the measured recovery and exit times.
#
#   tests/system/window_xvfb_sound_faults.sh VESKOR_BINARY
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

fail() {
  echo "window_xvfb_sound_faults: $*" >&2
  [ -n "${run:-}" ] && [ -f "$run/status.log" ] && iconv -f CP1251 -t UTF-8 "$run/status.log" >&2
  exit 1
}

# shellcheck source=xvfb_window_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_window_lib.sh"

if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  run=$3
  cd "$run"
  export VESKOR_STATUS_LOG="$run/status.log"
  server_dir=$(dirname "${PULSE_SERVER#unix:}")
  "$veskor" 2>"$run/veskor.err" &
  pid=$!
  second=""
  cleanup() {
    kill "$pid" 2>/dev/null || true
    if [ -n "$second" ]; then
      kill -CONT "$second" 2>/dev/null || true
      kill "$second" 2>/dev/null || true
      wait "$second" 2>/dev/null || true
    fi
  }
  trap cleanup EXIT

  find_veskor_window "$pid" || true
  [ -n "$win" ] || fail "no window titled '  Veskor'"
  eval "$(xdotool getwindowgeometry --shell "$win")"  # WIDTH, HEIGHT

  status_shown() { [ -f "$run/status.log" ] && iconv -f CP1251 -t UTF-8 "$run/status.log" | grep -qxF "$1"; }
  archived() { [ -s "$run/log.txt" ] && iconv -f CP1251 -t UTF-8 "$run/log.txt" | grep -qF "$1"; }
  now() { date +%s.%N; }
  since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
  send() {  # replaces the upper pane's text and presses "Передать"
    # Typing under a loaded machine can lose a character; the pane's text is
    # copied back and typed again until it is the one meant.
    for _ in 1 2 3; do
      xdotool mousemove --window "$win" 60 50 click 1
      xdotool key ctrl+a BackSpace
      xdotool type --delay 30 "$1"
      sleep 0.3
      xdotool key ctrl+a ctrl+c
      sleep 0.2
      [ "$(xclip -o -selection clipboard 2>/dev/null || true)" = "$1" ] && break
    done
    xdotool mousemove --window "$win" $((WIDTH - 50)) 40 click 1
  }
  cut_text='Передача прервана: нет вывода звука'
  refused_text='Передача невозможна: нет вывода звука'
  lost_text='Нет звука: сервер недоступен'
  back_text='Звук восстановлен'

  wait_for 5 hue_is blue || fail "idle icon is '$(icon_hue)', not the globe"

  # Killed 3 s into a transmission.
  first='CQ CQ de UA3ABC первый'
  send "$first"
  wait_for 5 hue_is red || fail "transmitting icon is '$(icon_hue)', not the red bell"
  sleep 3
  kill -KILL "$VESKOR_PULSE_PID"
  wait_for 10 status_shown "$cut_text" || fail "no '$cut_text' in the status bar"
  wait_for 5 hue_is blue || fail "icon after the cut is '$(icon_hue)', not the globe"
  send "$first"
  wait_for 5 status_shown "$refused_text" || fail "'Передать' without a server was not refused"
  sleep 1
  hue_is blue || fail "a refused request turned the icon '$(icon_hue)'"

  # A new server on the same socket.
  sleep 2
  pulseaudio -n -F "$server_dir/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --log-target="file:$server_dir/pa-second.log" </dev/null >/dev/null 2>&1 &
  second=$!
  started=$(now)
  wait_for 20 status_shown "$back_text" || fail "no '$back_text' after the server came back"
  echo "window_xvfb_sound_faults: server restart to '$back_text': $(since "$started") s"

  second_text='QSL 599 второй 73'
  send "$second_text"
  wait_for 5 hue_is red || fail "the transmission after the return did not start"
  wait_for 60 archived "$second_text" || fail "the message sent after the return was not archived"
  wait_for 5 hue_is green || fail "icon after a good message is '$(icon_hue)', not the green bell"
  [ "$(iconv -f CP1251 -t UTF-8 "$run/log.txt" | grep -c 'Успешно')" = 1 ] || fail "not exactly one archive entry"
  archived "$first" && fail "the cut message was archived"

  # Frozen: the loss is shown, and the program still ends.
  kill -STOP "$second"
  wait_for 15 status_shown "$lost_text" || fail "no '$lost_text' with the server frozen"
  xdotool mousemove --window "$win" 30 9 click 1
  sleep 0.5
  xdotool key Up Return
  asked=$(now)
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  took=$(since "$asked")
  kill -0 "$pid" 2>/dev/null && fail "the program still runs 30 s after '&Выход' with the server frozen"
  echo "window_xvfb_sound_faults: exit with the server frozen: $took s"
  awk -v t="$took" 'BEGIN { exit !(t < 10) }' || fail "exit took $took s with the server frozen"
  status=0
  wait "$pid" || status=$?
  [ "$status" = 0 ] || fail "exit code $status"
  exit 0
fi

veskor=${1:?usage: window_xvfb_sound_faults.sh VESKOR_BINARY}
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-xvfb-faults.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
timeout 170 bash "$root/scripts/with-pulse.sh" \
  bash "$root/scripts/with-display.sh" bash "$here/window_xvfb_sound_faults.sh" --inner "$veskor" "$work/run"
echo "window_xvfb_sound_faults: passed"
