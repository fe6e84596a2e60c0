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
name=window_xvfb_sound_faults
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"

if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  run=$3
  server_dir=$(dirname "${PULSE_SERVER#unix:}")
  second=""
  cleanup() {
    wt_kill_on_exit
    if [ -n "$second" ]; then
      kill -CONT "$second" 2>/dev/null || true
      kill "$second" 2>/dev/null || true
      wait "$second" 2>/dev/null || true
    fi
  }
  trap cleanup EXIT

  cut_text='Передача прервана: нет вывода звука'
  refused_text='Передача невозможна: нет вывода звука'
  lost_text='Нет звука: сервер недоступен'
  back_text='Звук восстановлен'

  wt_start
  wt_wait_icon 5 blue "idle"

  # Killed 3 s into a transmission.
  first='CQ CQ de UA3ABC первый'
  wt_type "$first"
  wt_press_transmit
  wt_wait_icon 5 red "transmitting"
  sleep 3  # how far into the transmission the server goes is the point
  kill -KILL "$VESKOR_PULSE_PID"
  wt_until 10 wt_status_line_shown "$cut_text" || wt_fail "no '$cut_text' in the status bar"
  wt_wait_icon 5 blue "after the cut"
  wt_press_transmit
  wt_until 5 wt_status_line_shown "$refused_text" || wt_fail "'Передать' without a server was not refused"
  sleep 1  # nothing may start in the second after the refusal
  wt_hue_is blue || wt_fail "a refused request turned the icon '$(wt_icon_hue)'"

  # A new server on the same socket, 3 s after the loss.
  sleep 2  # how long the sound was away is the point
  pulseaudio -n -F "$server_dir/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --log-target="file:$server_dir/pa-second.log" </dev/null >/dev/null 2>&1 &
  second=$!
  started=$(wt_now)
  wt_until 20 wt_status_line_shown "$back_text" || wt_fail "no '$back_text' after the server came back"
  echo "$name: server restart to '$back_text': $(wt_since "$started") s"

  second_text='QSL 599 второй 73'
  wt_type "$second_text"
  wt_press_transmit
  wt_wait_icon 5 red "the transmission after the return"
  wt_wait_archived 60 "$second_text"
  wt_wait_icon 5 green "after a good message"
  # The station hears itself: the frame cut by the loss (if its start was heard) is
  # archived as failed before the next one, never joined to it.
  verdicts=$(wt_verdicts | tr '\n' ' ')
  case "$verdicts" in
    "Успешно " | "Ошибка Успешно ") ;;
    *) wt_fail "not the cut frame (if any) and then one good entry: $verdicts" ;;
  esac
  wt_archived "$first" && wt_fail "the cut message was archived"

  # Frozen: the loss is shown, and the program still ends.
  kill -STOP "$second"
  wt_until 15 wt_status_line_shown "$lost_text" || wt_fail "no '$lost_text' with the server frozen"
  wt_menu_exit 30
  echo "$name: exit with the server frozen: $took s"
  awk -v t="$took" 'BEGIN { exit !(t < 10) }' || wt_fail "exit took $took s with the server frozen"
  exit 0
fi

veskor=$(realpath "${1:?usage: window_xvfb_sound_faults.sh VESKOR_BINARY}")
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-xvfb-faults.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
wt_run_inside 170 "$veskor" "$work/run"
echo "$name: passed"
