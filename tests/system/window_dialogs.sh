#!/usr/bin/env bash
# The window's dialogs on a 1366x768 screen under a window manager, at two scales (the
# Windows program at 96 and 144 dots per inch; the Linux one at Qt's scale 1 and 1.5),
# each opened from the keyboard with a Latin layout (the X server's own):
#   - the description ("&О программе" / "&Описание": Alt+J, J): inside the screen, its
#     text scrolls rather than running off it, Esc closes it;
#   - "&Рация…" (Alt+H, H): inside the screen, every label and choice whole (looked at
#     in the screenshot), Esc closes it;
#   - both with the program's icon and nothing to maximise them;
#   - the archive view (Ctrl+L) over an archive with a message of several lines: inside
#     the screen, centred on the main window, Esc closes it; "Открыть файл" once log.txt
#     is gone (screenshot: the reason in Russian, the path in the system's spelling);
#   - F10 reaches the menu bar.
# Screenshots go to OUT_DIR/dialogs-SYSTEM-SCALE-{help,rig,archive,archive-open-failed}.png
# (SYSTEM linux or wine; SCALE 96 or 144).
# The Windows program (a path ending in .exe) runs under Wine the same way.
#
#   tests/system/window_dialogs.sh VESKOR_BINARY VESKOR_CLI OUT_DIR
#   WINEPREFIX=... tests/system/window_dialogs.sh VESKOR_EXE VESKOR_CLI OUT_DIR
# VESKOR_CLI is the Linux veskor-cli, which makes the archive the view shows.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=window_dialogs
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"

screen_w=1366
screen_h=768

# The outer frame of a window: left top width height, with the window manager's frame.
outer_of() {
  local x y w h l r t b
  x=$(xwininfo -id "$1" | awk '/Absolute upper-left X/ { print $4 }')
  y=$(xwininfo -id "$1" | awk '/Absolute upper-left Y/ { print $4 }')
  w=$(xwininfo -id "$1" | awk '/Width:/ { print $2 }')
  h=$(xwininfo -id "$1" | awk '/Height:/ { print $2 }')
  read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed 's/^[^=]*= //; s/,/ /g')
  echo "$((x - ${l:-0})) $((y - ${t:-0})) $((w + ${l:-0} + ${r:-0})) $((h + ${t:-0} + ${b:-0}))"
}

# dialog_shown TITLE: sets `dialog` to the visible window with that title.
dialog=""
dialog_shown() { dialog=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true); [ -n "$dialog" ]; }
dialog_gone() { ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

# on_screen WHAT: the dialog's outer frame lies inside the screen; says its size.
on_screen() {
  local x y w h
  read -r x y w h <<<"$(outer_of "$dialog")"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le $screen_w ] && [ $((y + h)) -le $screen_h ] ||
    wt_fail "$scale: $1 at ${w}x${h}+${x}+${y}, beyond the ${screen_w}x${screen_h} screen"
  echo "$name: $system $scale: $1 ${w}x${h} at $x,$y"
}

# dialog_look WHAT: the dialog carries the program's icon (the globe) and offers no
# maximising to the window manager.
dialog_look() {
  [ "$(wt_icon_hue "$dialog")" = blue ] || wt_fail "$scale: $1 has the icon '$(wt_icon_hue "$dialog")', not the globe"
  xprop -id "$dialog" _NET_WM_ALLOWED_ACTIONS 2>/dev/null | grep -q _NET_WM_ACTION_MAXIMIZE &&
    wt_fail "$scale: $1 can be maximised"
  return 0
}

# open_dialog KEYS TITLE WHAT: presses the keys in the main window until the dialog shows.
open_dialog() {
  local keys=$1 title=$2 try
  for try in 1 2 3; do
    wt_until 3 wt_no_popup || xdotool key Escape
    wt_focus
    # shellcheck disable=SC2086
    xdotool key $keys
    wt_until 5 dialog_shown "$title" && return 0
  done
  wt_fail "$scale: '$keys' opened no '$title' ($3)"
}

close_dialog() {
  xdotool windowactivate --sync "$dialog" 2>/dev/null || true
  xdotool key Escape
  wt_until 5 dialog_gone "$1" || wt_fail "$scale: Esc did not close '$1'"
}

if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  cli=$3
  run=$4
  out=$5
  trap wt_kill_on_exit EXIT
  system=linux
  if [[ "$veskor" == *.exe ]]; then
    veskor_exe=$veskor
    system=wine
    wineserver -w
  fi
  for scale in 96 144; do
    # An archive of three messages, the newest on three lines (CR LF between them, as a
    # pane sends them).
    rm -f "$run/log.txt" "$run/log.txt.idx"
    for text in "CQ CQ de UA3ABC" "Тест N 5" $'QTH Moscow\r\nop@example.org\r\n73'; do
      printf %s "$text" >"$run/text.txt"
      "$cli" send --text-file "$run/text.txt" -o "$run/m.wav" >/dev/null
      "$cli" receive "$run/m.wav" --archive "$run/log.txt" >/dev/null
    done

    if [ "$system" = wine ]; then
      wt_set_wine_dpi "$scale"
    elif [ "$scale" = 144 ]; then
      export QT_SCALE_FACTOR=1.5
    else
      unset QT_SCALE_FACTOR
    fi
    rm -f "$run/init.ini" "$run/veskor.conf"
    wt_start
    wt_until 5 eval 'xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | grep -q ='
    wt_wait_icon 5 blue "idle"

    # F10 reaches the menu bar: a popup opens (Qt) or its first menu is highlighted and
    # Down opens it (Win32).
    f10_opens() {
      wt_until 3 wt_no_popup || xdotool key Escape Escape
      wt_focus
      xdotool key F10
      wt_until 2 wt_popup_shown || xdotool key Down
      wt_until 3 wt_popup_shown
    }
    wt_until 20 f10_opens || wt_fail "$scale: F10 (and Down) opened no menu"
    xdotool key Escape Escape
    wt_until 5 wt_no_popup || xdotool key Escape

    open_dialog "alt+j j" "Описание" "the description"
    on_screen "the description"
    dialog_look "the description"
    import -window root "$out/dialogs-$system-$scale-help.png"
    close_dialog "Описание"

    open_dialog "alt+h h" "Рация: переключение на передачу \(PTT\)" "the keying form"
    on_screen "the keying form"
    dialog_look "the keying form"
    import -window root "$out/dialogs-$system-$scale-rig.png"
    close_dialog "Рация: переключение на передачу \(PTT\)"

    open_dialog "ctrl+l" "Архив" "the archive view"
    on_screen "the archive view"
    [ "$(wt_icon_hue "$dialog")" = blue ] || wt_fail "$scale: the archive view has the icon '$(wt_icon_hue "$dialog")'"
    read -r vx vy vw vh <<<"$(outer_of "$dialog")"
    read -r mx my mw mh <<<"$(outer_of "$win")"
    dx=$(((vx + vw / 2) - (mx + mw / 2)))
    dy=$(((vy + vh / 2) - (my + mh / 2)))
    # Centred on the main window, unless the screen's edge keeps it from that.
    if [ "$vx" -gt 0 ] && [ "$vy" -gt 0 ] && [ $((vx + vw)) -lt $screen_w ] && [ $((vy + vh)) -lt $screen_h ]; then
      [ "${dx#-}" -le 24 ] && [ "${dy#-}" -le 24 ] ||
        wt_fail "$scale: the archive view is ${dx},${dy} px off the main window's centre"
    fi
    # The newest message, of three lines, is selected.
    sleep 1  # the rows are read in the background; for the screenshot
    import -window root "$out/dialogs-$system-$scale-archive.png"
    # "Открыть файл" (at the view's top right) with log.txt gone: the view says why in
    # its words, with the path in the system's spelling, above the list as it was.
    rm -f "$run/log.txt"
    view_w=$(xwininfo -id "$dialog" | awk '/Width:/ { print $2 }')
    xdotool mousemove --window "$dialog" $((view_w - 40 * scale / 96)) $((20 * scale / 96)) click 1
    sleep 2  # the opener's answer (xdg-open ends in the background); for the screenshot
    import -window root "$out/dialogs-$system-$scale-archive-open-failed.png"
    close_dialog "Архив"
    wt_quit
  done
  [ "$system" = wine ] && wt_set_wine_dpi 96
  exit 0
fi

veskor=$(realpath "${1:?usage: window_dialogs.sh VESKOR_BINARY VESKOR_CLI OUT_DIR}")
cli=$(realpath "${2:?usage: window_dialogs.sh VESKOR_BINARY VESKOR_CLI OUT_DIR}")
out=$(mkdir -p "${3:?usage: window_dialogs.sh VESKOR_BINARY VESKOR_CLI OUT_DIR}" && cd "$3" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-dialogs.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
wt_run_inside 400 --wm --no-sound --screen ${screen_w}x${screen_h}x24 "$veskor" "$cli" "$work/run" "$out"
echo "$name: passed"
