#!/usr/bin/env bash
# The real program in a virtual X server with a private sound server whose loopback lets
# it hear itself, its archive files made hostile:
#   - a FIFO in place of log.txt.idx: each message that comes back is shown with its
#     verdict, then "Архив не записан: log.txt.idx — не обычный файл (a FIFO)" with the
#     count of entries waiting to be written; log.txt is not made; SIGTERM ends the
#     program at once, naming the entries it could not write;
#   - a FIFO in place of log.txt itself: the same for log.txt;
#   - a log.txt of one 60 MB line: "Архив" shows the archive view at once, it adds under
#     50 MB to the program's peak memory (the line is never held whole), and SIGTERM
#     ends it at once.
# Prints the measured times.
#
#   tests/system/archive_files_xvfb.sh VESKOR_BINARY OUT_DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=window_xvfb_archive_files
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"

if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  run=$3
  out=$4
  trap wt_kill_on_exit EXIT
  mkdir -p "$run"
  # wt_shown_times TEXT N: the status bar has shown the line TEXT at least N times.
  wt_shown_times() { [ "$(wt_statuses | grep -cxF -- "$1" || true)" -ge "$2" ]; }

  # ---- a FIFO in place of the index, then of the log: refused and said at each message
  for hostile in log.txt.idx log.txt; do
    rm -f "$run/log.txt" "$run/log.txt.idx" "$run/status.log" "$run/veskor.err"
    mkfifo "$run/$hostile"
    wt_start
    for n in 1 2; do
      refused="Архив не записан: $hostile — не обычный файл (a FIFO) — ждут записи: $n (новая попытка каждую секунду)"
      wt_paste "ARCHIVE TEST $n"
      wt_send
      wt_until 90 wt_shown_times "$refused" 1 || wt_fail "message $n: no '$refused'"
    done
    wt_statuses | grep -qE '^CRC [0-9A-F]{4} = [0-9A-F]{4} ' || wt_fail "no verdict was shown before the refusal"
    [ -p "$run/$hostile" ] || wt_fail "$hostile is no longer a FIFO"
    for other in log.txt log.txt.idx; do
      [ "$other" = "$hostile" ] || [ ! -e "$run/$other" ] || wt_fail "$other was made while $hostile was refused"
    done
    wt_stop TERM 2
    # What could not be written is named on the way out, not lost without a word.
    grep -q "2 received message(s) could not be written" "$run/veskor.err" || wt_fail "the unwritten entries were not named"
    grep -q "ARCHIVE TEST 2" "$run/veskor.err" || wt_fail "the second unwritten entry was not named"
    echo "$name: a FIFO as $hostile: both messages kept waiting and said; SIGTERM obeyed in $took s, both named"
  done
  rm -f "$run/log.txt" "$run/log.txt.idx"

  # ---- a 60 MB log of one line: the view at once, SIGTERM at once while it reads
  { printf -- '------------   CRC 1234 = 1234 \xd3\xf1\xef\xe5\xf8\xed\xee     2026 / 01 / 01     00:00:00.000\r\n\r\n'
    head -c $((60 << 20)) /dev/zero | tr '\0' 'x'; } >"$run/log.txt"
  wt_start
  view_shown() { xdotool search --onlyvisible --name '^Архив$' >/dev/null 2>&1; }
  # The program's own peak before the view: its station and receivers are made before
  # its window shows.
  base=$(awk '/VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$pid/status")
  pressed=$(wt_now)
  wt_press_archive
  wt_until 5 view_shown || wt_fail "'Архив' opened no archive view"
  opened=$(wt_since "$pressed")
  awk -v s="$opened" 'BEGIN { exit !(s < 1.0) }' || wt_fail "the archive view took $opened s to show"
  peak=$(awk '/VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$pid/status")
  wt_stop TERM 2
  echo "$name: a 60 MB line: the archive view shown $opened s after the click, peak memory $peak MB ($base MB before it); SIGTERM obeyed in $took s"
  [ $((peak - base)) -lt 50 ] || wt_fail "peak memory $peak MB, $base MB before the view"
  exit 0
fi

veskor=$(realpath "${1:?usage: archive_files_xvfb.sh VESKOR_BINARY OUT_DIR}")
out=$(mkdir -p "${2:?usage: archive_files_xvfb.sh VESKOR_BINARY OUT_DIR}/test-artifacts" && cd "$2/test-artifacts" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-archive-files.XXXXXX")
trap 'rm -rf "$work"' EXIT
wt_run_inside 400 "$veskor" "$work/run" "$out"
echo "$name: passed"
