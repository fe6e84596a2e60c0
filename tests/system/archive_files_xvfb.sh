#!/usr/bin/env bash
# The real program in a virtual X server with a private sound server whose loopback lets
# it hear itself, its archive files made hostile:
#   - a FIFO in place of log.txt.idx: each message that comes back is shown with its
#     verdict, then "Архив не записан: log.txt.idx — не обычный файл (a FIFO)", every
#     time; log.txt is not made; SIGTERM ends the program at once;
#   - a FIFO in place of log.txt itself: the same for log.txt;
#   - a log.txt of one 60 MB line: "Архив" shows the archive view at once, the program's
#     peak memory stays under 100 MB, and SIGTERM ends it at once.
# Prints the measured times.
#
#   tests/system/archive_files_xvfb.sh VESKOR_BINARY OUT_DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
name=window_xvfb_archive_files

if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  run=$3
  out=$4
  # shellcheck source=window_test_lib.sh
  source "$here/window_test_lib.sh"
  pid=""
  trap '[ -z "$pid" ] || kill -9 "$pid" 2>/dev/null || true' EXIT
  mkdir -p "$run"
  # wt_shown_times TEXT N: the status bar has shown the line TEXT at least N times.
  wt_shown_times() { [ "$(wt_statuses | grep -cxF -- "$1" || true)" -ge "$2" ]; }

  # ---- a FIFO in place of the index, then of the log: refused and said at each message
  for hostile in log.txt.idx log.txt; do
    rm -f "$run/log.txt" "$run/log.txt.idx" "$run/status.log"
    mkfifo "$run/$hostile"
    refused="Архив не записан: $hostile — не обычный файл (a FIFO)"
    wt_start
    for n in 1 2; do
      wt_paste "ARCHIVE TEST $n"
      wt_send
      wt_until 90 wt_shown_times "$refused" "$n" || wt_fail "message $n: no '$refused'"
    done
    wt_statuses | grep -qE '^CRC [0-9A-F]{4} = [0-9A-F]{4}$' || wt_fail "no verdict was shown before the refusal"
    [ -p "$run/$hostile" ] || wt_fail "$hostile is no longer a FIFO"
    for other in log.txt log.txt.idx; do
      [ "$other" = "$hostile" ] || [ ! -e "$run/$other" ] || wt_fail "$other was made while $hostile was refused"
    done
    wt_stop TERM 2
    echo "$name: a FIFO as $hostile: both messages refused and said; SIGTERM obeyed in $took s"
  done
  rm -f "$run/log.txt" "$run/log.txt.idx"

  # ---- a 60 MB log of one line: the view at once, SIGTERM at once while it reads
  { printf -- '------------   CRC 1234 = 1234 \xd3\xf1\xef\xe5\xf8\xed\xee     2026 / 01 / 01     00:00:00.000\r\n\r\n'
    head -c $((60 << 20)) /dev/zero | tr '\0' 'x'; } >"$run/log.txt"
  wt_start
  # "Архив" stands beside the lower pane: the panes share what the menu bar and the
  # status bar (about 20 px each) and the waterfall strip (half the rest, at most 80 px)
  # leave.
  above=$((HEIGHT - 40))
  above=$((above - (above / 2 < 80 ? above / 2 : 80)))
  view_shown() { xdotool search --onlyvisible --name '^Архив$' >/dev/null 2>&1; }
  pressed=$(wt_now)
  xdotool mousemove --window "$win" $((WIDTH - 50)) $((20 + above * 3 / 4)) click 1
  wt_until 5 view_shown || wt_fail "'Архив' opened no archive view"
  opened=$(wt_since "$pressed")
  awk -v s="$opened" 'BEGIN { exit !(s < 1.0) }' || wt_fail "the archive view took $opened s to show"
  peak=$(awk '/VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$pid/status")
  wt_stop TERM 2
  echo "$name: a 60 MB line: the archive view shown $opened s after the click, peak memory $peak MB; SIGTERM obeyed in $took s"
  [ "$peak" -lt 100 ] || wt_fail "peak memory $peak MB"
  exit 0
fi

veskor=$(realpath "${1:?usage: archive_files_xvfb.sh VESKOR_BINARY OUT_DIR}")
out=$(mkdir -p "${2:?usage: archive_files_xvfb.sh VESKOR_BINARY OUT_DIR}/test-artifacts" && cd "$2/test-artifacts" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-archive-files.XXXXXX")
trap 'rm -rf "$work"' EXIT
timeout 400 bash "$root/scripts/with-pulse.sh" \
  bash "$root/scripts/with-display.sh" bash "$here/archive_files_xvfb.sh" --inner "$veskor" "$work/run" "$out"
echo "$name: passed"
