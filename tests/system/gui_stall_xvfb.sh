#!/usr/bin/env bash
# The real program in a virtual X server with a private sound server whose loopback lets
# it hear itself, its window system held up under it:
#   - the X server stopped (SIGSTOP) for 20 s while a message goes out and comes back:
#     the message is archived anyway, within 100 ms of its frame's end (the window is
#     told of it, never waited on); the window shows it once the server runs again;
#   - SIGTERM with the X server stopped: the program ends within 3 s, the settings and
#     the archive written.
# Prints the measured times.
#
#   tests/system/gui_stall_xvfb.sh VESKOR_BINARY OUT_DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=window_xvfb_gui_stall
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"

if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  run=$3
  out=$4
  xserver=${VESKOR_XVFB_PID:?run through scripts/with-display.sh}
  resume_x() { kill -CONT "$xserver" 2>/dev/null || true; }
  trap 'resume_x; wt_kill_on_exit' EXIT
  mkdir -p "$run"
  # Seconds from the end of the entry's frame (its time stamp) to the moment log.txt
  # held it (the file's time after the write).
  entry_delay() {
    local stamp
    stamp=$(iconv -f CP1251 -t UTF-8 "$run/log.txt" | grep -a "^------------" | tail -1 |
      sed -E 's/.*([0-9]{4}) \/ ([0-9]{2}) \/ ([0-9]{2}) +([0-9:.]+).*/\1-\2-\3 \4/')
    awk -v a="$(date -d "$stamp" +%s.%N)" -v b="$(date -r "$run/log.txt" +%s.%N)" 'BEGIN { printf "%.3f", b - a }'
  }
  archived() { [ -f "$run/log.txt" ] && iconv -f CP1251 -t UTF-8 "$run/log.txt" 2>/dev/null | grep -q "$1"; }

  # ---- the X server stopped for 20 s while the message goes out and comes back
  wt_start
  wt_paste "X STOPPED 20 S"
  wt_send
  wt_wait_icon 5 red "the message did not start"
  kill -STOP "$xserver"
  stopped=$(wt_now)
  wt_until 20 archived "X STOPPED 20 S" || { resume_x; wt_fail "not archived while the X server was stopped"; }
  delay=$(entry_delay)
  elapsed=$(wt_since "$stopped")
  left=$(awk -v s="$elapsed" 'BEGIN { r = 20 - s; if (r < 0) r = 0; printf "%.1f", r }')
  sleep "$left"
  kill -0 "$xserver" && grep -q '^State:.*T' "/proc/$xserver/status" || wt_fail "the X server was not stopped all along"
  resume_x
  awk -v d="$delay" 'BEGIN { exit !(d >= 0 && d <= 0.1) }' || wt_fail "archived $delay s after its frame's end"
  echo "$name: X server stopped 20 s: archived $delay s after the frame's end, $(wt_since "$stopped") s into the stop"
  wt_wait_status 10 "CRC "
  grep -c "^------------" "$run/log.txt" | grep -qx 1 || wt_fail "not archived exactly once"

  # ---- SIGTERM while the X server is stopped
  kill -STOP "$xserver"
  wt_stop TERM 3
  resume_x
  [ "$status" = 0 ] || wt_fail "exit code $status after SIGTERM with the X server stopped"
  [ -s "$run/init.ini" ] || wt_fail "init.ini was not written"
  echo "$name: SIGTERM with the X server stopped obeyed in $took s"
  echo "$name: passed"
  exit 0
fi

veskor=$(realpath "$1")
out=${2:-.}
mkdir -p "$out"
run=$(mktemp -d "${TMPDIR:-/tmp}/veskor-stall.XXXXXX")
trap 'rm -rf "$run"' EXIT
wt_run_inside 160 "$veskor" "$run" "$out"
