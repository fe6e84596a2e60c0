#!/usr/bin/env bash
# Runs a command in a private virtual X server and stops the server afterwards.
#
#   scripts/with-display.sh [--wm] [--screen WxHxD] COMMAND [ARGS...]
#
# The server picks a free display number itself and reports it (-displayfd), so two
# tests started at the same moment can never pick the same one. With --wm a window
# manager (openbox) runs on it too, for tests that need what a desktop does to a window
# (frames, placement, maximising). DISPLAY is set for the command, and VESKOR_XVFB_PID to
# the server's process; the exit status is the command's.
set -euo pipefail

wm=0
screen=1024x768x24
while [ $# -gt 0 ]; do
  case "$1" in
    --wm) wm=1; shift ;;
    --screen) screen=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ]; then
  echo "usage: $0 [--wm] [--screen WxHxD] COMMAND [ARGS...]" >&2
  exit 2
fi

W=$(mktemp -d "${TMPDIR:-/tmp}/veskor-display.XXXXXX")
xvfb_pid=""
wm_pid=""
cleanup() {
  [ -z "$wm_pid" ] || { kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true; }
  [ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; }
  rm -rf "$W"
}
trap cleanup EXIT
trap 'exit 143' INT TERM

# The server writes its display number to the pipe once it accepts clients. Without
# -noreset it would reset whenever its last client leaves, and refuse the next one
# meanwhile (a program that probes the display before opening it would then fail).
mkfifo "$W/displayfd"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$W/displayfd" >"$W/xvfb.log" 2>&1 &
xvfb_pid=$!
number=""
read -r -t 30 number <"$W/displayfd" || true
if [ -z "$number" ]; then
  echo "with-display: the X server did not start" >&2
  sed 's/^/  Xvfb: /' "$W/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
# Tests that stop the X server under a program (SIGSTOP) find it here.
export VESKOR_XVFB_PID=$xvfb_pid
unset XAUTHORITY WAYLAND_DISPLAY

if [ "$wm" = 1 ]; then
  openbox --sm-disable >"$W/openbox.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 1 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wm_pid" 2>/dev/null || { echo "with-display: the window manager ended" >&2; exit 1; }
    sleep 0.05
  done
fi

status=0
"$@" || status=$?
exit "$status"
