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
name=close_signals_xvfb
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"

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
  trap 'wt_kill_on_exit; rm -rf "$run"' EXIT
  [ -z "$settings" ] || printf "$(le32 $settings)" >"$run/init.ini"
  wt_start
  # The program places its window once it is shown: wholly on the screen.
  on_screen() {
    wt_geometry
    [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1024 ] && [ $((Y + HEIGHT)) -le 768 ] &&
      [ "$WIDTH" -ge 1 ] && [ "$HEIGHT" -ge 1 ]
  }
  wt_until 5 on_screen ||
    wt_fail "settings ${settings:-none}: the window is ${WIDTH}x${HEIGHT} at $X,$Y, not on the 1024x768 screen"

  wt_stop "$sig" 10
  [ "$status" = 0 ] || wt_fail "SIG$sig: exit code $status, not an orderly close"
  [ -f "$run/init.ini" ] || wt_fail "SIG$sig: no init.ini written"
  size=$(stat -c %s "$run/init.ini")
  [ "$size" = 32 ] || wt_fail "SIG$sig: init.ini is $size bytes"
  read -r _ _ x y left top right bottom < <(od -An -v -t d4 -w32 -N 32 "$run/init.ini")
  for v in "$x" "$left" "$right"; do [ "$v" -ge 0 ] && [ "$v" -le 1024 ] || wt_fail "SIG$sig: saved x $v off screen"; done
  for v in "$y" "$top" "$bottom"; do [ "$v" -ge 0 ] && [ "$v" -le 768 ] || wt_fail "SIG$sig: saved y $v off screen"; done
  echo "$name: SIG$sig, settings ${settings:-none}: window ${WIDTH}x${HEIGHT} at $X,$Y; saved $x $y $left $top $right $bottom"
  exit 0
fi

# ---------------------------------------------------------------------------------------
veskor=$(realpath "${1:?usage: close_signals_xvfb.sh VESKOR_BINARY}")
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
  wt_run_inside 60 "$veskor" "${c%%|*}" "${c#*|}"
done
echo "$name: passed"
