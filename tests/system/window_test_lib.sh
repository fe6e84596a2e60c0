# What the scripts that drive the real program in a virtual X server share: starting it
# and finding its window, typing and pasting into the upper pane, sending, waiting for a
# status text or archive entries, reading the archive, closing. Every wait polls a
# condition with a deadline; nothing waits a fixed time for something to happen.
#
# Source it. The caller sets `name` (the test's name, for messages) and `run` (the
# program's working folder, which holds init.ini, veskor.conf, log.txt and the status
# log), and may set `out` (a folder for a screenshot when the test fails) and `veskor`
# (the program; a Wine command line with `veskor_cmd`).

# wt_fail MESSAGE: says what failed, with the status texts, the archive and a screenshot.
wt_fail() {
  echo "$name: $*" >&2
  if [ -n "${run:-}" ]; then
    [ -f "$run/status.log" ] && iconv -f CP1251 -t UTF-8 "$run/status.log" | tail -20 | sed 's/^/  status: /' >&2
    [ -f "$run/log.txt" ] && [ -f "$run/log.txt" ] && iconv -f CP1251 -t UTF-8 "$run/log.txt" 2>/dev/null | tr -d '\r' | tail -30 | sed 's/^/  log.txt: /' >&2
    [ -s "$run/veskor.err" ] && sed 's/^/  veskor: /' "$run/veskor.err" >&2
  fi
  [ -n "${out:-}" ] && import -window root "$out/$name-failure.png" 2>/dev/null || true
  exit 1
}

# wt_until SECONDS COMMAND...: true as soon as the command is, false after the time.
wt_until() {
  local deadline=$(($(date +%s%N) + $1 * 1000000000))
  shift
  while :; do
    "$@" && return 0
    [ "$(date +%s%N)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

wt_now() { date +%s.%N; }
wt_since() { awk -v a="$1" -v b="$(wt_now)" 'BEGIN { printf "%.2f", b - a }'; }

# wt_start [ARGS...]: starts the program in $run and waits for its window; sets `pid`,
# `win`, and the window's WIDTH and HEIGHT.
wt_start() {
  (cd "$run" && VESKOR_STATUS_LOG="$run/status.log" exec ${veskor_cmd:-"$veskor"} "$@" 2>>"$run/veskor.err") &
  pid=$!
  win=""
  wt_until 30 wt_window_shown || wt_fail "no window titled '  Veskor'"
  eval "$(xdotool getwindowgeometry --shell "$win")"
}
wt_window_shown() {
  kill -0 "$pid" 2>/dev/null || wt_fail "the program ended before showing its window"
  win=$(xdotool search --onlyvisible --name '^  Veskor$' 2>/dev/null | head -1 || true)
  [ -n "$win" ]
}

# wt_stop SIGNAL [SECONDS]: sends the signal and waits for the end (default 10 s);
# sets `status` to the exit code and `took` to the seconds it took.
wt_stop() {
  local sig=$1 limit=${2:-10} asked
  asked=$(wt_now)
  kill -s "$sig" "$pid" 2>/dev/null || true
  wt_until "$limit" wt_ended || { kill -9 "$pid" 2>/dev/null; wt_fail "SIG$sig: the program still runs after $limit s"; }
  took=$(wt_since "$asked")
  status=0
  wait "$pid" || status=$?
  pid=""
}
wt_ended() { ! kill -0 "$pid" 2>/dev/null; }

# wt_quit: Ctrl+Q; the program must end with exit code 0.
wt_quit() {
  wt_focus
  xdotool key --clearmodifiers ctrl+q
  wt_until 10 wt_ended || wt_fail "the program still runs 10 s after Ctrl+Q"
  status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" = 0 ] || wt_fail "exit code $status after Ctrl+Q"
}

wt_focus() { xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win" 2>/dev/null || true; }

wt_clip() { xclip -o -selection clipboard 2>/dev/null || true; }
# The upper pane's text, through the clipboard.
wt_pane_text() {
  xdotool mousemove --window "$win" 60 30 click 1
  xdotool key --clearmodifiers ctrl+a ctrl+c
  sleep 0.2
  wt_clip
}
# wt_paste TEXT: puts TEXT into the upper pane through the clipboard, as it is.
wt_paste() {
  local try
  for try in 1 2 3 4; do
    printf %s "$1" | xclip -selection clipboard
    xdotool mousemove --window "$win" 60 30 click 1
    xdotool key --clearmodifiers ctrl+a ctrl+v
    wt_until 2 wt_pane_is "$1" && return 0
  done
  wt_fail "could not paste '$1' into the upper pane"
}
wt_pane_is() { [ "$(wt_pane_text)" = "$1" ]; }
# Ctrl+Enter: send the upper pane's text.
wt_send() {
  wt_focus
  xdotool key --clearmodifiers ctrl+Return
}

# The status texts shown so far (UTF-8); wt_status_shown TEXT: one of them holds TEXT.
wt_statuses() { [ -f "$run/status.log" ] && iconv -f CP1251 -t UTF-8 "$run/status.log" || true; }
wt_status_shown() { wt_statuses | grep -qF -- "$1"; }
# wt_wait_status SECONDS TEXT
wt_wait_status() { wt_until "$1" wt_status_shown "$2" || wt_fail "no status text '$2' within $1 s"; }

# The archive as UTF-8 lines; the verdicts of its entries, oldest first; and the count of
# entries whose header holds a verdict word.
wt_archive() { [ -s "$run/log.txt" ] && iconv -f CP1251 -t UTF-8 "$run/log.txt" | tr -d '\r' || true; }
wt_verdicts() { wt_archive | sed -n 's/^------------   CRC .* \(Успешно\|Ошибка\) .*/\1/p'; }
wt_entries() { wt_verdicts | grep -c . || true; }
# wt_wait_entries SECONDS N: at least N entries in the archive.
wt_wait_entries() {
  wt_until "$1" wt_has_entries "$2" || wt_fail "fewer than $2 archive entries after $1 s"
}
wt_has_entries() { [ "$(wt_entries)" -ge "$1" ]; }
