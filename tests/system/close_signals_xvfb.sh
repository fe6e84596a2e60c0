#!/usr/bin/env bash
# The real program in a virtual X server (1024 x 768), started over hostile settings and
# ended by a signal, the way a desktop logout (SIGTERM), Ctrl+C (SIGINT) or a closed
# terminal (SIGHUP) ends it:
#   - whatever init.ini holds (no file, the position 5000,5000, 0x7FFFFFFF everywhere,
#     a frame from the int32 minimum to the maximum), the window appears wholly on the
#     screen;
#   - on the signal it closes in order: exit code 0, and a 32-byte init.ini that holds
#     the window's place on the screen.
#
#   tests/system/close_signals_xvfb.sh VESKOR_BINARY
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

fail() {
  echo "close_signals_xvfb: $*" >&2
  [ ! -s veskor.err ] || sed 's/^/  veskor: /' veskor.err >&2
  exit 1
}

# shellcheck source=xvfb_window_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_window_lib.sh"

# Little-endian 32-bit values as bytes.
le32() {
  local v
  for v in "$@"; do
    printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255))
  done
}

# ---------------------------------------------------------------------------------------
# Inside the X server: one case. $3 is the signal, $4 the settings (empty: no file).
if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  sig=$3
  settings=$4
  run=$(mktemp -d "${TMPDIR:-/tmp}/veskor-close.XXXXXX")
  trap 'rm -rf "$run"' EXIT
  cd "$run"
  [ -z "$settings" ] || printf "$(le32 $settings)" >init.ini
  "$veskor" 2>veskor.err &
  pid=$!
  find_veskor_window "$pid" || true
  [ -n "$win" ] || { kill "$pid"; fail "no window titled '  Veskor' (settings: ${settings:-none})"; }
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$win")"  # X, Y, WIDTH, HEIGHT
  if [ "$X" -lt 0 ] || [ "$Y" -lt 0 ] || [ $((X + WIDTH)) -gt 1024 ] || [ $((Y + HEIGHT)) -gt 768 ] ||
    [ "$WIDTH" -lt 1 ] || [ "$HEIGHT" -lt 1 ]; then
    kill -9 "$pid"
    fail "settings ${settings:-none}: the window is ${WIDTH}x${HEIGHT} at $X,$Y, not on the 1024x768 screen"
  fi

  kill -s "$sig" "$pid"
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid"
    fail "SIG$sig: the program did not end"
  fi
  status=0
  wait "$pid" || status=$?
  [ "$status" = 0 ] || fail "SIG$sig: exit code $status, not an orderly close"
  [ -f init.ini ] || fail "SIG$sig: no init.ini written"
  size=$(stat -c %s init.ini)
  [ "$size" = 32 ] || fail "SIG$sig: init.ini is $size bytes"
  read -r _ _ x y left top right bottom < <(od -An -v -t d4 -w32 -N 32 init.ini)
  for v in "$x" "$left" "$right"; do [ "$v" -ge 0 ] && [ "$v" -le 1024 ] || fail "SIG$sig: saved x $v off screen"; done
  for v in "$y" "$top" "$bottom"; do [ "$v" -ge 0 ] && [ "$v" -le 768 ] || fail "SIG$sig: saved y $v off screen"; done
  echo "close_signals_xvfb: SIG$sig, settings ${settings:-none}: window ${WIDTH}x${HEIGHT} at $X,$Y; saved $x $y $left $top $right $bottom"
  exit 0
fi

# ---------------------------------------------------------------------------------------
veskor=${1:?usage: close_signals_xvfb.sh VESKOR_BINARY}
max=2147483647
min=-2147483648
cases=(
  "TERM|"
  "INT|501 401 5000 5000 0 0 0 0"
  "HUP|501 401 $max $max $max $max $max $max"
  "TERM|501 401 5000 5000 $min $min $max $max"
  "TERM|501 401 -3000 100 -3000 100 -2000 $max"
)
for c in "${cases[@]}"; do
  timeout 60 bash "$root/scripts/with-pulse.sh" \
    bash "$root/scripts/with-display.sh" bash "$here/close_signals_xvfb.sh" --inner "$veskor" "${c%%|*}" "${c#*|}"
done
echo "close_signals_xvfb: passed"
