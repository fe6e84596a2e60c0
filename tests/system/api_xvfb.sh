#!/usr/bin/env bash
# The local API of the real program in a virtual X server with a private sound server
# (its loopback lets the station hear itself) and a stand-in radio (the rig-control
# library's dummy rig behind its network daemon, its dial set with rigctl F):
#   - the example client (examples/veskor_api.py) over the API, tests/system/api_station_check.py:
#     hello, a text sent and its frame heard back with match true and the rig's dial;
#     a wrong token refused and the connection closed; 100 malformed lines, 100 errors,
#     and state after; a client silent for 60 s while messages arrive; set and archive;
#     the latencies;
#   - veskor-cli station send and station listen --json against the same station;
#   - the API switched off in the menu: api.token gone, nobody at the port.
#
#   tests/system/api_xvfb.sh VESKOR_BINARY VESKOR_CLI
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=api_xvfb
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"
# shellcheck source=rig_daemon.sh
source "$here/rig_daemon.sh"

dial=14072500

if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  cli=$3
  port=$4
  run=$5
  rig=$6
  trap 'wt_kill_on_exit; [ -z "${listen_pid:-}" ] || kill "$listen_pid" 2>/dev/null || true' EXIT
  printf 'api = on\napi_port = %s\nptt_method = cat\nrig_model = 2\nrig_port = 127.0.0.1:%s\n' "$port" "$rig" \
    >"$run/veskor.conf"
  wt_start
  wt_wait_status 10 "API для программ: 127.0.0.1 и ::1, порт $port"
  [ "$(stat -c %a "$run/api.token")" = 600 ] || wt_fail "api.token is not readable by its user alone"
  if wt_statuses | grep -qF "$(cat "$run/api.token")"; then wt_fail "the token was shown in the status bar"; fi

  python3 "$here/api_station_check.py" "$run" "$here/../../examples" "$dial" "$cli" || wt_fail "the API check failed"

  # veskor-cli against the same station: listen in the background, send in the foreground.
  "$cli" station listen --json --folder "$run" >"$run/listen.out" 2>"$run/listen.err" &
  listen_pid=$!
  "$cli" station send "CLI 73 de RA1XYZ" --folder "$run" >"$run/send.out" 2>"$run/send.err" ||
    wt_fail "veskor-cli station send: $(cat "$run/send.err")"
  grep -qx "передача окончена" "$run/send.out" || wt_fail "station send did not follow its message: $(cat "$run/send.out")"
  heard() { grep '"event":"frame"' "$run/listen.out" | grep -q '"text":"CLI 73 de RA1XYZ"'; }
  wt_until 60 heard || wt_fail "station listen printed no frame of the message: $(tail -5 "$run/listen.out")"
  grep '"event":"frame"' "$run/listen.out" | grep '"text":"CLI 73 de RA1XYZ"' | grep -q "\"dial_hz\":$dial" ||
    wt_fail "the frame station listen printed has no dial_hz $dial"
  wt_wait_archived 10 "CLI 73 de RA1XYZ"
  echo "$name: veskor-cli station send followed its message to its end; station listen --json printed its frame"
  "$cli" station state --folder "$run"

  # The menu item (the fourth, after "Рация…") switches the API off: the token goes, the
  # port closes, listen ends.
  wt_menu_open
  xdotool key Down Down Down Down Return
  wt_wait_status 10 "API для программ выключен"
  [ ! -e "$run/api.token" ] || wt_fail "api.token is still there with the API off"
  listen_ended() { ! kill -0 "$listen_pid" 2>/dev/null; }
  wt_until 10 listen_ended || wt_fail "station listen did not end when the API was switched off"
  grep -q "api = off" "$run/veskor.conf" || wt_fail "veskor.conf does not keep the API off"
  if "$cli" station state --folder "$run" 2>/dev/null; then wt_fail "station state answered with the API off"; fi
  listen_pid=""
  wt_stop TERM 10
  [ "$status" = 0 ] || wt_fail "SIGTERM: exit code $status"
  exit 0
fi

veskor=$(realpath "${1:?usage: api_xvfb.sh VESKOR_BINARY VESKOR_CLI}")
cli=$(realpath "${2:?usage: api_xvfb.sh VESKOR_BINARY VESKOR_CLI}")
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-api.XXXXXX")
trap 'rig_daemons_stop; rm -rf "$work"' EXIT
rig_daemon_start
rigctl -m 2 -r "127.0.0.1:$rig_port" F "$dial"
[ "$(rigctl -m 2 -r "127.0.0.1:$rig_port" f)" = "$dial" ] || { echo "$name: the dummy rig did not take F $dial" >&2; exit 1; }
# A port nobody else holds: one the system gives, free again at once.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir "$work/run"
wt_run_inside 400 "$veskor" "$cli" "$port" "$work/run" "$rig_port"
echo "$name: passed"
