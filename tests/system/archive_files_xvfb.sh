#!/usr/bin/env bash
# The real program in a virtual X server with a private sound server, its archive files
# made hostile:
#   - a FIFO in place of log.txt.idx: each message that comes back through the loopback
#     is shown with its verdict, then "Архив не записан: log.txt.idx — не обычный файл
#     (a FIFO)", every time; nothing is written to log.txt;
#   - a FIFO in place of log.txt itself: the same for log.txt;
#   - a log.txt of one 60 MB line: "Архив" shows the archive view at once, and SIGTERM
#     ends the program at once while the view is still reading.
# The status bar's texts are read from the program's status log (VESKOR_STATUS_LOG).
# Prints the measured times.
#
#   tests/system/archive_files_xvfb.sh VESKOR_BINARY
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

fail() {
  echo "archive_files_xvfb: $*" >&2
  if [ -n "${run:-}" ]; then
    [ -f "$run/status.log" ] && iconv -f CP1251 -t UTF-8 "$run/status.log" | grep -v '^Осталось' >&2
    [ -f "$run/veskor.err" ] && tail -20 "$run/veskor.err" >&2
  fi
  exit 1
}

# shellcheck source=xvfb_window_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_window_lib.sh"

if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  run=$3
  cd "$run"
  export VESKOR_STATUS_LOG="$run/status.log"
  now() { date +%s.%N; }
  since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
  shown() { [ -f "$run/status.log" ] && iconv -f CP1251 -t UTF-8 "$run/status.log" | grep -cxF "$1" || true; }
  shown_times() { [ "$(shown "$1")" -ge "$2" ]; }
  send() {  # replaces the upper pane's text and presses "Передать"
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
  # start: the program, its window and its size.
  start() {
    "$veskor" 2>>"$run/veskor.err" &
    pid=$!
    find_veskor_window "$pid" || true
    [ -n "$win" ] || fail "no window titled '  Veskor'"
    eval "$(xdotool getwindowgeometry --shell "$win")"  # WIDTH, HEIGHT
    wait_for 5 hue_is blue || fail "idle icon is '$(icon_hue)', not the globe"
  }
  # term: SIGTERM, and the seconds until the program is gone.
  term() {
    local t0
    t0=$(now)
    kill -TERM "$pid"
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.02
    done
    kill -0 "$pid" 2>/dev/null && fail "SIGTERM did not end the program within 2 s"
    wait "$pid" 2>/dev/null || true
    since "$t0"
  }
  trap 'kill "${pid:-0}" 2>/dev/null || true' EXIT

  # ---- a FIFO in place of the index, then of the log
  for hostile in log.txt.idx log.txt; do
    rm -f log.txt log.txt.idx status.log
    mkfifo "$hostile"
    refused="Архив не записан: $hostile — не обычный файл (a FIFO)"
    start
    for n in 1 2; do
      send "ARCHIVE TEST $n"
      wait_for 90 shown_times "$refused" "$n" || fail "message $n: no '$refused'"
      iconv -f CP1251 -t UTF-8 status.log | grep -q "CRC .* = .* Успешно\|^CRC [0-9A-F]\{4\} = " ||
        fail "message $n: its verdict was not shown first"
    done
    [ -p "$hostile" ] || fail "$hostile is no longer a FIFO"
    for other in log.txt log.txt.idx; do
      [ "$other" = "$hostile" ] || [ ! -e "$other" ] || fail "$other was made while $hostile was refused"
    done
    echo "archive_files_xvfb: a FIFO as $hostile: both messages refused and said; SIGTERM exit $(term) s"
  done
  rm -f log.txt log.txt.idx

  # ---- a 60 MB log of one line: the view at once, SIGTERM at once while it reads
  { printf -- '------------   CRC 1234 = 1234 \xd3\xf1\xef\xe5\xf8\xed\xee     2026 / 01 / 01     00:00:00.000\r\n\r\n'
    head -c $((60 << 20)) /dev/zero | tr '\0' 'x'; } >log.txt
  start
  t0=$(now)
  # "Архив" stands beside the lower pane: the panes share what the menu bar and the
  # status bar (about 20 px each) and the waterfall strip (half the rest, at most 80 px)
  # leave.
  above=$((HEIGHT - 40))
  above=$((above - (above / 2 < 80 ? above / 2 : 80)))
  xdotool mousemove --window "$win" $((WIDTH - 50)) $((20 + above * 3 / 4)) click 1
  view_shown() { xdotool search --onlyvisible --name '^Архив$' >/dev/null 2>&1; }
  wait_for 5 view_shown || fail "'Архив' opened no archive view"
  opened=$(since "$t0")
  awk -v s="$opened" 'BEGIN { exit !(s < 1.5) }' || fail "the archive view took $opened s to show"
  rss=$(awk '/VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$pid/status")
  echo "archive_files_xvfb: a 60 MB line: archive view shown after $opened s, peak memory $rss MB; SIGTERM exit $(term) s"
  [ "$rss" -lt 100 ] || fail "peak memory $rss MB"
  trap - EXIT
  exit 0
fi

veskor=${1:?usage: archive_files_xvfb.sh VESKOR_BINARY}
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-archive-xvfb.XXXXXX")
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/run"
# An X server of our own on a display number it picks itself and tells us, so that
# tests of other checkouts running at the same time never share or take it; it keeps
# going when the last client leaves, for the program is started three times.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=":$(head -1 "$work/display")" timeout 400 bash "$root/scripts/with-pulse.sh" \
  bash "$here/archive_files_xvfb.sh" --inner "$veskor" "$work/run"
echo "archive_files_xvfb: passed"
