#!/usr/bin/env bash
# The real program at the edges of its promise, in a virtual X server with a window
# manager and a private sound server whose loopback lets it hear itself:
#   - a pasted emoji or CJK text is refused by name when sending: nothing goes on the
#     air and the pane keeps the text as it is;
#   - a press during a transmission waits, says so, and goes out after it: both arrive;
#   - Esc four seconds into a long message and Ctrl+Enter with a new text a second
#     later: the cut frame is archived "Ошибка", then the new text "Успешно";
#   - a second copy on the same folder is refused (exit code 3) and touches nothing;
#     after kill -9 of the first, the next start works;
#   - a setting changed and the program killed (-9) right after: the change is in
#     veskor.conf, reached through a symbolic link that stays one, with its comment
#     and an unknown key kept;
#   - a FIFO in place of init.ini and veskor.conf: the window comes, the status bar
#     names the files, SIGTERM ends the program at once, the FIFOs stay.
#
#   tests/system/window_xvfb_edges.sh VESKOR_BINARY OUT_DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
name=window_xvfb_edges

if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  run=$3
  out=$4
  # shellcheck source=window_test_lib.sh
  source "$here/window_test_lib.sh"
  pid=""
  trap '[ -z "$pid" ] || kill -9 "$pid" 2>/dev/null || true' EXIT
  mkdir -p "$run"

  # ---- characters Windows-1251 lacks: named, nothing sent, the pane as it was
  wt_start
  for case in 'A😀B|1F600' 'X中✓Y|4E2D' 'Привет 😀 мир|1F600'; do
    text=${case%|*}
    : >"$run/status.log"
    wt_paste "$text"
    wt_send
    wt_wait_status 5 "Нельзя передать знак U+${case#*|}: сообщение не отправлено"
    wt_status_shown 'Осталось' && wt_fail "'$text' went on the air"
    wt_pane_is "$text" || wt_fail "the pane holds '$(wt_pane_text)', not '$text'"
  done
  echo "$name: emoji and CJK refused by name, the pane unchanged"

  # ---- a press during a transmission goes out after it
  first='QTH Moscow, op@example.org'
  second='Второе сообщение 73'
  wt_paste "$first"
  wt_send
  wt_wait_status 5 'Осталось'
  wt_paste "$second"
  wt_send
  wt_wait_status 5 'Сообщение ждёт'
  wt_wait_entries 90 2
  [ "$(wt_verdicts | tr '\n' ' ')" = "Успешно Успешно " ] || wt_fail "verdicts: $(wt_verdicts | tr '\n' ' ')"
  [ "$(wt_archive | grep -xF -e "$first" -e "$second" | tr '\n' '|')" = "$first|$second|" ] ||
    wt_fail "the archive does not hold the two texts in order"
  echo "$name: a press during a transmission went out after it"

  # ---- Esc four seconds in, a new text a second later
  long=""
  for i in $(seq 1 30); do long+="ESC TEST $i "; done
  after='после Esc 599'
  wt_paste "$long"
  wt_send
  wt_wait_status 5 'Осталось'
  sleep 4  # how far into the message Esc comes is the point
  wt_focus
  xdotool key --clearmodifiers Escape
  sleep 1  # the second press comes while the transmission still finishes
  wt_paste "$after"
  wt_send
  wt_wait_entries 90 4
  [ "$(wt_verdicts | tail -2 | tr '\n' ' ')" = "Ошибка Успешно " ] ||
    wt_fail "after Esc the verdicts are: $(wt_verdicts | tr '\n' ' ')"
  [ "$(wt_archive | grep -cxF "$after")" = 1 ] || wt_fail "'$after' is not archived whole"
  wt_archive | grep -qF 'ESC TEST 30' && wt_fail "the end of the stopped message was sent"
  echo "$name: Esc then Ctrl+Enter: the cut frame 'Ошибка', then the new text 'Успешно'"

  # ---- a second copy on the same folder
  entries=$(wt_entries)
  settings_before=$(md5sum "$run/init.ini" 2>/dev/null || true)
  (cd "$run" && exec "$veskor" 2>"$run/second.err") &
  second_pid=$!
  box=""
  box_shown() { box=$(xdotool search --onlyvisible --pid "$second_pid" 2>/dev/null | head -1 || true); [ -n "$box" ]; }
  wt_until 20 box_shown || wt_fail "the second copy showed nothing"
  import -window root "$out/edges-second-copy.png" 2>/dev/null || true
  xdotool windowactivate --sync "$box" 2>/dev/null || true
  xdotool key --clearmodifiers Return
  second_ended() { ! kill -0 "$second_pid" 2>/dev/null; }
  wt_until 10 second_ended || wt_fail "the second copy did not end after its message"
  second_status=0
  wait "$second_pid" || second_status=$?
  [ "$second_status" = 3 ] || wt_fail "the second copy ended with $second_status, not 3"
  [ "$(wt_entries)" = "$entries" ] || wt_fail "the second copy wrote to the archive"
  [ "$(md5sum "$run/init.ini" 2>/dev/null || true)" = "$settings_before" ] || wt_fail "the second copy wrote init.ini"
  kill -9 "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  wt_start
  wt_quit
  echo "$name: a second copy refused (exit 3); after kill -9 the next start works"

  # ---- a setting kept the moment it changes, through a link, with what else the file holds
  mkdir -p "$run/conf"
  printf '# my station\ncentre_hz = 1500\nfuture_key = keep me\n' >"$run/conf/real.conf"
  rm -f "$run/veskor.conf"
  ln -s conf/real.conf "$run/veskor.conf"
  wt_start
  # A click on the waterfall, just above the status bar, a quarter of the way across.
  xdotool mousemove --window "$win" $((WIDTH / 4)) $((HEIGHT - 20 - 30)) click 1
  sleep 0.3  # "right after" the change is the point
  kill -9 "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  [ -L "$run/veskor.conf" ] || wt_fail "veskor.conf is no longer a symbolic link"
  centre=$(sed -n 's/^centre_hz = //p' "$run/conf/real.conf")
  [ -n "$centre" ] && [ "$centre" != 1500 ] || wt_fail "the new centre was not kept (conf: $(tr '\n' '|' <"$run/conf/real.conf"))"
  grep -qxF '# my station' "$run/conf/real.conf" || wt_fail "the comment was lost"
  grep -qxF 'future_key = keep me' "$run/conf/real.conf" || wt_fail "the unknown key was lost"
  echo "$name: the centre $centre Hz kept after kill -9, through the link, comment and unknown key kept"

  # ---- FIFOs in place of the settings files
  rm -f "$run/init.ini" "$run/veskor.conf" "$run/status.log"
  mkfifo "$run/init.ini" "$run/veskor.conf"
  started=$(wt_now)
  wt_start
  echo "$name: with FIFOs for both settings files the window came after $(wt_since "$started") s"
  wt_wait_status 5 'init.ini не используется: это не обычный файл'
  wt_status_shown 'veskor.conf не используется: это не обычный файл' || wt_fail "veskor.conf's FIFO was not named"
  wt_stop TERM 5
  [ "$status" = 0 ] || wt_fail "exit code $status after SIGTERM"
  [ -p "$run/init.ini" ] && [ -p "$run/veskor.conf" ] || wt_fail "a FIFO was replaced"
  echo "$name: FIFO settings named, SIGTERM obeyed in $took s"
  exit 0
fi

veskor=$(realpath "${1:?usage: window_xvfb_edges.sh VESKOR_BINARY OUT_DIR}")
out=$(mkdir -p "${2:?usage: window_xvfb_edges.sh VESKOR_BINARY OUT_DIR}/test-artifacts" && cd "$2/test-artifacts" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-edges.XXXXXX")
trap 'rm -rf "$work"' EXIT
timeout 400 bash "$root/scripts/with-pulse.sh" \
  bash "$root/scripts/with-display.sh" --wm bash "$here/window_xvfb_edges.sh" --inner "$veskor" "$work/run" "$out"
echo "$name: passed"
