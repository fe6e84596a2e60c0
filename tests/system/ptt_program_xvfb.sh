#!/usr/bin/env bash
# The real program keying a stand-in radio (the rig-control library's dummy rig behind
# its network daemon, rigctld -m 1 -P RIG, on a free port of 127.0.0.1) from the
# settings file veskor.conf, in a virtual X server with a private sound server:
#   - a click on "Передать" keys the rig while the transmission is on the air;
#   - closed mid-transmission (SIGTERM, as a logout does), the program ends in order
#     and leaves the rig unkeyed.
#
#   tests/system/ptt_program_xvfb.sh VESKOR_BINARY
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

fail() {
  echo "ptt_program_xvfb: $*" >&2
  [ ! -s "${run:-.}/veskor.err" ] || sed 's/^/  veskor: /' "$run/veskor.err" >&2
  exit 1
}

# shellcheck source=xvfb_window_lib.sh
source "$here/xvfb_window_lib.sh"

rig_ptt() { rigctl -m 2 -r "127.0.0.1:$port" t 2>/dev/null || echo none; }

if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  port=$3
  run=$(mktemp -d "${TMPDIR:-/tmp}/veskor-ptt.XXXXXX")
  cd "$run"
  printf 'ptt_method = cat\nrig_model = 2\nrig_port = 127.0.0.1:%s\nptt_lead_ms = 50\n' "$port" >veskor.conf
  "$veskor" 2>"$run/veskor.err" &
  pid=$!
  trap 'kill -9 "$pid" 2>/dev/null || true; rm -rf "$run"' EXIT
  find_veskor_window "$pid" || true
  [ -n "$win" ] || fail "no window titled '  Veskor'"
  eval "$(xdotool getwindowgeometry --shell "$win")"  # WIDTH, HEIGHT
  [ "$(rig_ptt)" = 0 ] || fail "the rig is keyed before anything was sent"

  xdotool mousemove --window "$win" 60 50 click 1
  xdotool type --delay 20 "UA3ABC UA3ABC UA3ABC 73"
  sleep 0.3
  xdotool mousemove --window "$win" $((WIDTH - 50)) 40 click 1  # "Передать", above the waterfall
  wait_for 5 bash -c "[ \"\$(rigctl -m 2 -r 127.0.0.1:$port t 2>/dev/null)\" = 1 ]" ||
    fail "the rig was not keyed after 'Передать'"
  sleep 1
  [ "$(rig_ptt)" = 1 ] || fail "the rig did not stay keyed during the transmission"

  kill -s TERM "$pid"
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "SIGTERM mid-transmission: the program did not end"
  status=0
  wait "$pid" || status=$?
  [ "$status" = 0 ] || fail "SIGTERM mid-transmission: exit code $status"
  state=$(rig_ptt)
  [ "$state" = 0 ] || fail "the rig is left '$state' after the program closed mid-transmission"
  grep -q "ptt_method = cat" veskor.conf || fail "veskor.conf lost the keying settings"
  echo "ptt_program_xvfb: keyed by 'Передать', released when closed mid-transmission"
  exit 0
fi

veskor=${1:?usage: ptt_program_xvfb.sh VESKOR_BINARY}
# A port nobody listens on: the first in a range where no rig daemon answers.
port=""
for p in $(seq $((40000 + $$ % 5000)) $((40000 + $$ % 5000 + 50))); do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
    port=$p
    break
  fi
done
[ -n "$port" ] || fail "no free port"
rigctld -m 1 -P RIG -T 127.0.0.1 -t "$port" &
daemon=$!
trap 'kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true' EXIT
wait_for 5 bash -c "rigctl -m 2 -r 127.0.0.1:$port t >/dev/null 2>&1" || fail "rigctld did not start"
timeout 90 bash "$root/scripts/with-pulse.sh" \
  bash "$root/scripts/with-display.sh" bash "$here/ptt_program_xvfb.sh" --inner "$veskor" "$port"
echo "ptt_program_xvfb: passed"
