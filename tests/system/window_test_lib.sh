# What the scripts that drive the real program in a virtual X server share: running the
# script again inside private servers, starting the program (or the Windows program
# under Wine) and finding its window, typing and pasting into a pane, pressing its
# buttons and menus, sending, waiting for a status text, the icon or archive entries,
# reading the archive, closing. Every wait polls a condition with a deadline; nothing
# waits a fixed time for something to happen.
#
# Source it. The caller sets `name` (the test's name, for messages) and `run` (the
# program's working folder, which holds init.ini, veskor.conf, log.txt and the status
# log), and may set `out` (a folder for a screenshot when the test fails), `veskor`
# (the program) or `veskor_exe` (the Windows program, run with wine).

pid=""
win=""

# With WT_TRACE set, every command of the script is traced to that file, timed.
if [ -n "${WT_TRACE:-}" ]; then
  exec {wt_trace_fd}>>"$WT_TRACE"
  BASH_XTRACEFD=$wt_trace_fd
  PS4='+ $EPOCHREALTIME '
  set -x
fi

# wt_fail MESSAGE: says what failed, with the status texts, the archive and a screenshot.
wt_fail() {
  echo "$name: $*" >&2
  if [ -n "${run:-}" ]; then
    [ -f "$(wt_status_log)" ] && iconv -f CP1251 -t UTF-8 "$(wt_status_log)" | tail -20 | sed 's/^/  status: /' >&2
    [ -f "$run/log.txt" ] && iconv -f CP1251 -t UTF-8 "$run/log.txt" 2>/dev/null | tr -d '\r' | tail -30 | sed 's/^/  log.txt: /' >&2
    [ -s "$run/veskor.err" ] && sed 's/^/  veskor: /' "$run/veskor.err" | tail -30 >&2
  fi
  [ -n "${out:-}" ] && [ -n "${DISPLAY:-}" ] && import -window root "$out/$name-failure.png" 2>/dev/null || true
  # With WT_STACKS set, the stacks of the program's threads go to that file (for a hang).
  if [ -n "${WT_STACKS:-}" ] && [ -n "${pid:-}" ] && command -v gdb >/dev/null; then
    gdb -p "$pid" -batch -ex "thread apply all bt" >"$WT_STACKS" 2>&1 || true
  fi
  exit 1
}

# wt_until SECONDS COMMAND...: true as soon as the command is, false after the time.
wt_until() {
  local deadline=$(($(date +%s%N) + ${1%.*} * 1000000000))
  shift
  while :; do
    "$@" && return 0
    [ "$(date +%s%N)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

wt_now() { date +%s.%N; }
wt_since() { awk -v a="$1" -v b="$(wt_now)" 'BEGIN { printf "%.2f", b - a }'; }

# ---------------------------------------------------------------------------------------
# The servers.

# wt_run_inside SECONDS [--wm] [--screen WxHxD] [--no-sound] ARGS...: runs this script
# again as `SCRIPT --inner ARGS...` with a private sound server (its loopback lets the
# program hear itself; --no-sound: none) and a private X server (--wm: with a window
# manager), all ended after SECONDS at the latest. The exit status is the inner run's.
wt_run_inside() {
  local seconds=$1 sound=1 display=()
  shift
  while [ $# -gt 0 ]; do
    case "$1" in
      --wm) display+=(--wm); shift ;;
      --screen) display+=(--screen "$2"); shift 2 ;;
      --no-sound) sound=0; shift ;;
      *) break ;;
    esac
  done
  local scripts
  scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)
  local inner=(bash "$scripts/with-display.sh" "${display[@]}" bash "$0" --inner "$@")
  [ "$sound" = 0 ] || inner=(bash "$scripts/with-pulse.sh" "${inner[@]}")
  timeout "$seconds" "${inner[@]}"
}

# ---------------------------------------------------------------------------------------
# Starting and ending the program.

# The file the program writes its status texts to: $run/status.log, or $WT_STATUS_LOG
# (for a run folder that cannot take it).
wt_status_log() { echo "${WT_STATUS_LOG:-$run/status.log}"; }

# wt_start [ARGS...]: starts the program in $run and waits for its window; sets `pid`,
# `win`, the window's WIDTH and HEIGHT, and the rows of the panes (UPPER_Y, LOWER_Y).
wt_start() {
  local seconds=30
  if [ -n "${veskor_exe:-}" ]; then
    # Wine's first start in a prefix takes longer than the program's.
    seconds=60
    (cd "$run" && VESKOR_STATUS_LOG=$(winepath -w "$(wt_status_log)" 2>/dev/null) \
      exec wine "$veskor_exe" "$@" >>"$run/veskor.out" 2>>"$run/veskor.err") &
  else
    (cd "$run" && VESKOR_STATUS_LOG="$(wt_status_log)" exec "$veskor" "$@" 2>>"$run/veskor.err") &
  fi
  pid=$!
  win=""
  wt_until "$seconds" wt_window_shown ||
    wt_fail "no window titled 'Veskor' after $seconds s (the program is $(awk '/^State/ { print $2, $3 }' "/proc/$pid/status" 2>/dev/null); the X server's windows: $(xwininfo -root -children 2>/dev/null | grep -o '"[^"]*"' | sort -u | tr '\n' ' '))"
  wt_geometry
}
wt_window_shown() {
  kill -0 "$pid" 2>/dev/null || wt_fail "the program ended before showing its window"
  win=$(xdotool search --onlyvisible --name '^Veskor$' 2>/dev/null | head -1 || true)
  [ -n "$win" ]
}

# The window's geometry and where its controls are. The window holds the menu bar
# (about 20 px), the two panes one above the other with a button at the right of each,
# the splitter bar (6 px), the waterfall (0.45 of the height below the top margin, as a
# first start has it; its frequency scale at its bottom) and the status bar (about 20 px).
# UPPER_Y and LOWER_Y are the middles of the panes, BUTTON_X, TRANSMIT_Y and ARCHIVE_Y
# points inside "Передать" and "Архив" (two lines high at the top of each pane's row),
# STRIP_TOP the top row of the waterfall (its newest row), STRIP_Y a row in its picture.
wt_geometry() {
  eval "$(xdotool getwindowgeometry --shell "$win")"
  local work strip panes pane
  work=$((HEIGHT - 40 - 4))
  strip=$((work * 45 / 100))
  panes=$((work - 6 - strip))
  pane=$(((panes - 4) / 2))
  UPPER_Y=$((20 + 4 + pane / 2))
  LOWER_Y=$((20 + 4 + pane + 4 + pane / 2))
  BUTTON_X=$((WIDTH - 40))
  TRANSMIT_Y=$((20 + 4 + 14))
  ARCHIVE_Y=$((20 + 4 + pane + 4 + 14))
  STRIP_TOP=$((20 + 4 + panes + 6))
  STRIP_Y=$((STRIP_TOP + strip / 3))
}

wt_ended() { ! kill -0 "$pid" 2>/dev/null; }

# wt_set_wine_dpi DPI: the Wine prefix's dots per inch (LogPixels, as the system at 100 %
# or 150 %), for the programs started after it.
wt_set_wine_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wineserver -w
}

# wt_wait_end SECONDS WHAT: waits for the program to end (killing it after the time);
# sets `status` to its exit code and `took` to the seconds since `asked`.
wt_wait_end() {
  wt_until "$1" wt_ended || { kill -9 "$pid" 2>/dev/null; wt_fail "$2: the program still runs after $1 s"; }
  took=$(wt_since "$asked")
  status=0
  wait "$pid" || status=$?
  pid=""
}

# wt_stop SIGNAL [SECONDS]: sends the signal and waits for the end (default 10 s);
# sets `status` to the exit code and `took` to the seconds it took.
wt_stop() {
  asked=$(wt_now)
  kill -s "$1" "$pid" 2>/dev/null || true
  wt_wait_end "${2:-10}" "SIG$1"
}

# wt_quit: Ctrl+Q; the program must end with exit code 0.
wt_quit() {
  wt_focus
  asked=$(wt_now)
  xdotool key ctrl+q
  wt_wait_end 10 "Ctrl+Q"
  [ "$status" = 0 ] || wt_fail "exit code $status after Ctrl+Q"
}

# wt_menu_exit [SECONDS]: "&Режимы" / "&Выход" (the menu's last item); the program must
# end within the time (default 10 s) with exit code 0. Sets `took`.
wt_menu_exit() {
  wt_menu_open
  asked=$(wt_now)
  xdotool key Up Return
  wt_wait_end "${1:-10}" "'&Выход'"
  [ "$status" = 0 ] || wt_fail "exit code $status after '&Выход'"
}

# wt_kill_on_exit: ends a program still running when the script ends (trap it).
wt_kill_on_exit() { [ -z "$pid" ] || kill -9 "$pid" 2>/dev/null || true; }

# Keys are sent without xdotool's --clearmodifiers: it reads the buttons and modifiers
# held, lets them go and presses them again after the keys, and when the X server has
# not yet taken the release of a click just made, it presses the mouse button again and
# leaves it held (the next click is then lost in a drag).
wt_focus() { xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win" 2>/dev/null || true; }

# ---------------------------------------------------------------------------------------
# Menus: a popup menu is an override-redirect window of the root that is shown, made by
# the program's own connection to the X server (its ids share the main window's upper
# bits; the window manager's own windows do not), and neither a tooltip nor a speck
# (the toolkit keeps a 1x1 tooltip window where the pointer was).

wt_popups() {
  local id info
  for id in $(xwininfo -root -children 2>/dev/null | awk '$1 ~ /^0x/ { print $1 }'); do
    [ $((id >> 21)) = $((win >> 21)) ] || continue
    info=$(xwininfo -id "$id" 2>/dev/null) || continue
    [[ "$info" == *"Override Redirect State: yes"* && "$info" == *"Map State: IsViewable"* ]] || continue
    [[ "$info" =~ Width:\ +([0-9]+).*Height:\ +([0-9]+) ]] || continue
    [ "${BASH_REMATCH[1]}" -gt 4 ] && [ "${BASH_REMATCH[2]}" -gt 4 ] || continue
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_TOOLTIP || echo "$id"
  done
}
wt_popup_shown() { [ -n "$(wt_popups)" ]; }
wt_no_popup() { [ -z "$(wt_popups)" ]; }
# A popup that was not there before (its id is not among $1).
wt_new_popup_shown() {
  local id
  for id in $(wt_popups); do
    [[ " $1 " == *" $id "* ]] || return 0
  done
  return 1
}

# wt_menu_open: opens "&Режимы" (the menu bar's first menu) and waits for it to show.
wt_menu_open() {
  local try
  for try in 1 2 3; do
    wt_until 5 wt_no_popup || xdotool key Escape
    xdotool mousemove --window "$win" 30 9 click 1
    wt_until 5 wt_popup_shown && return 0
  done
  wt_fail "the menu '&Режимы' did not open"
}

# wt_menu_choose KEYS...: presses the keys in the open menu (the last one chooses) and
# waits for the popup menu the choice opens.
wt_menu_choose() {
  local before
  before=$(wt_popups | tr '\n' ' ')
  xdotool key "$@"
  wt_until 10 wt_new_popup_shown "$before" || wt_fail "no popup menu after '$*'"
}

# ---------------------------------------------------------------------------------------
# The panes and the buttons.

# The clipboard. Our text is held by an xclip of our own in the foreground (`clip_pid`),
# which ends as soon as another program takes the clipboard: so a copy in the program is
# seen to arrive, never guessed from the time.
# An earlier xclip ends by itself when the next one takes the clipboard.
clip_pid=""
clip_log=""
wt_clip() { xclip -o -selection clipboard 2>/dev/null | tr -d '\r' || true; }
wt_clip_holds() { [ "$(wt_clip)" = "$1" ]; }
wt_clip_taken() { ! kill -0 "$clip_pid" 2>/dev/null; }
# The requests for our text xclip has served (it counts them on standard error).
wt_clip_served() { grep -c 'selection request number' "$clip_log" 2>/dev/null || true; }
wt_clip_served_more() { [ "$(wt_clip_served)" -gt "$1" ]; }
# wt_clip_own TEXT [paste]: the clipboard holds TEXT, served by our xclip. Wine reads a
# new clipboard into its own when it changes hands: for a paste under Wine this waits
# until it has.
wt_clip_own() {
  [ -z "$clip_log" ] || rm -f "$clip_log"
  clip_log=$run/xclip-$BASHPID-$RANDOM.log
  printf %s "$1" | xclip -quiet -selection clipboard -t UTF8_STRING >"$clip_log" 2>&1 &
  clip_pid=$!
  wt_until 5 wt_clip_holds "$1" || wt_fail "xclip did not take the clipboard"
  if [ "${2:-}" = paste ] && [ -n "${veskor_exe:-}" ]; then
    wt_until 3 wt_clip_served_more 1 || true
  fi
}
# wt_copy_pane Y KEYS...: clicks into the pane at row Y, presses the keys and then
# Ctrl+A Ctrl+C; prints what the pane holds then (nothing when it copies nothing). The
# selection is dropped again (Ctrl+End): a later click on selected text would start
# dragging it when the program takes the press for a held button, as a busy program can.
wt_copy_pane() {
  local y=$1
  shift
  xdotool mousemove --window "$win" 60 "$y" click 1
  xdotool key "$@" ctrl+a ctrl+c ctrl+End
  if wt_until 5 wt_clip_taken; then wt_clip; fi
}
# wt_pane_text [Y]: the text of the pane at row Y (default the upper one).
wt_pane_text() {
  wt_clip_own "wt-marker-$RANDOM$RANDOM"
  wt_copy_pane "${1:-$UPPER_Y}"
}
wt_pane_is() { [ "$(wt_pane_text "${2:-$UPPER_Y}")" = "$1" ]; }
wt_lower_is() { wt_pane_is "$1" "$LOWER_Y"; }

# wt_paste TEXT: puts TEXT into the upper pane through the clipboard, as it is, and
# reads the pane back; pasted again until it holds TEXT.
wt_paste() {
  local try
  for try in 1 2 3 4 5; do
    wt_clip_own "$1" paste
    [ "$(wt_copy_pane "$UPPER_Y" ctrl+a ctrl+v)" = "$1" ] && return 0
  done
  wt_fail "could not paste '$1' into the upper pane"
}

# wt_type TEXT: types TEXT into the upper pane as an operator does. Typing under a loaded
# machine can lose a character (the typing tool maps a letter the keyboard lacks onto a
# spare key for a moment, and a busy program may read the key after it is mapped again):
# the pane is read back and the text typed again, and pasted when typing keeps failing.
wt_type() {
  wt_type_tries 3 "$1" && return 0
  echo "$name: typing '$1' kept losing characters; pasted instead" >&2
  wt_paste "$1"
}
# wt_type_tries TRIES TEXT: the same, false when no try put TEXT into the pane.
wt_type_tries() {
  local try
  for ((try = 0; try < $1; try++)); do
    xdotool mousemove --window "$win" 60 "$UPPER_Y" click 1
    xdotool key ctrl+a BackSpace
    xdotool type --delay 40 "$2"
    wt_pane_is "$2" && return 0
  done
  return 1
}

# Ctrl+Enter: send the upper pane's text.
wt_send() {
  wt_focus
  xdotool key ctrl+Return
}
# A click on "Передать" ("Стоп" while sending), and on "Архив".
wt_press_transmit() { xdotool mousemove --window "$win" "$BUTTON_X" "$TRANSMIT_Y" click 1; }
wt_press_archive() { xdotool mousemove --window "$win" "$BUTTON_X" "$ARCHIVE_Y" click 1; }

# ---------------------------------------------------------------------------------------
# What the program shows.

# The status texts shown so far (UTF-8); wt_status_shown TEXT: one of them holds TEXT;
# wt_status_line_shown TEXT: one of them is TEXT.
wt_statuses() { [ -f "$(wt_status_log)" ] && iconv -f CP1251 -t UTF-8 "$(wt_status_log)" || true; }
wt_status_shown() { wt_statuses | grep -qF -- "$1"; }
wt_status_line_shown() { wt_statuses | grep -qxF -- "$1"; }
# wt_wait_status SECONDS TEXT
wt_wait_status() { wt_until "$1" wt_status_shown "$2" || wt_fail "no status text '$2' within $1 s"; }

# The colour most of the window icon's strongly coloured pixels have (the icon as the
# window system holds it: width, height, then ARGB words): blue for the globe (idle),
# red for the bell while sending, green or yellow after a message. wt_icon_hue [WINDOW]:
# of that window (default the main one).
wt_icon_hue() {
  xprop -id "${1:-$win}" -f _NET_WM_ICON 32c _NET_WM_ICON 2>/dev/null | sed 's/^[^=]*= //; s/,/ /g' | awk '{
    w = $1; h = $2; n = w * h; split("", c)
    for (i = 3; i < 3 + n && i <= NF; i++) {
      v = $i; a = int(v / 16777216) % 256; r = int(v / 65536) % 256; g = int(v / 256) % 256; b = v % 256
      if (a < 200) continue
      if (r > 150 && g > 150 && b < 100) c["yellow"]++
      else if (r > 150 && g < 100 && b < 100) c["red"]++
      else if (g > 120 && r < 100 && b < 120) c["green"]++
      else if (b > 150 && r < 100) c["blue"]++
    }
    best = "none"; m = 0
    for (k in c) if (c[k] > m) { m = c[k]; best = k }
    print best }'
}
wt_hue_is() { [ "$(wt_icon_hue)" = "$1" ]; }
wt_hue_is_not() { [ "$(wt_icon_hue)" != "$1" ]; }
# wt_wait_icon SECONDS COLOUR WHAT
wt_wait_icon() { wt_until "$1" wt_hue_is "$2" || wt_fail "$3: the icon is '$(wt_icon_hue)', not $2"; }

# The archive as UTF-8 lines; the verdicts of its entries, oldest first; and the count of
# entries whose header holds a verdict word.
wt_archive() { [ -s "$run/log.txt" ] && iconv -f CP1251 -t UTF-8 "$run/log.txt" | tr -d '\r' || true; }
wt_verdicts() { wt_archive | sed -n 's/^------------   CRC .* \(Успешно\|Ошибка\) .*/\1/p'; }
wt_entries() { wt_verdicts | grep -c . || true; }
wt_verdict_count() { wt_verdicts | grep -cx -- "$1" || true; }
# wt_wait_entries SECONDS N: at least N entries in the archive.
wt_wait_entries() {
  wt_until "$1" wt_has_entries "$2" || wt_fail "fewer than $2 archive entries after $1 s"
}
wt_has_entries() { [ "$(wt_entries)" -ge "$1" ]; }
# wt_wait_archived SECONDS TEXT: a line of the archive holds TEXT.
wt_archived() { wt_archive | grep -qF -- "$1"; }
wt_wait_archived() { wt_until "$1" wt_archived "$2" || wt_fail "'$2' was not archived within $1 s"; }
