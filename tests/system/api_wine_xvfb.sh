#!/usr/bin/env bash
# The local API of the Windows program under Wine in a virtual X server, with a private
# sound server whose loopback lets it hear itself and a stand-in radio (the dummy rig
# behind rigctld, its dial set with rigctl F): veskor-cli.exe station listen --json
# (in the station's folder, found by itself) and station send --folder (the folder named,
# Windows-style), both under Wine; the example client from the Linux side says hello to
# the same station and reads its state; api.token's access list is the user's alone
# (tests/platform/win32/secret_win32_test.cpp checks it), and the file goes when the
# program ends.
#
#   WINEPREFIX=... tests/system/api_wine_xvfb.sh VESKOR_EXE VESKOR_CLI_EXE
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=api_wine_xvfb
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"
# shellcheck source=rig_daemon.sh
source "$here/rig_daemon.sh"

dial=14072500

if [ "${1:-}" = "--inner" ]; then
  veskor_exe=$2
  cli_exe=$3
  port=$4
  run=$5
  rig=$6
  trap 'wt_kill_on_exit; [ -z "${listen_pid:-}" ] || kill "$listen_pid" 2>/dev/null || true' EXIT
  printf 'api = on\napi_port = %s\nptt_method = cat\nrig_port = 127.0.0.1:%s\nptt_lead_ms = 50\n' "$port" "$rig" \
    >"$run/veskor.conf"
  wineserver -w
  export PULSE_LATENCY_MSEC=50  # as window_wine_xvfb.sh: Wine's driver fed late on a busy machine
  wt_start
  wt_wait_status 20 "API для программ: 127.0.0.1 и ::1, порт $port"
  [ -s "$run/api.token" ] || wt_fail "no api.token"
  # Wine keeps the file's access list (the user alone) as a Unix mode: the user's full
  # access becomes 750 there (Wine gives the file's group read too); nothing for others.
  mode=$(stat -c %a "$run/api.token")
  echo "$name: api.token under Wine: mode $mode"
  [ $((8#$mode & 8#007)) = 0 ] || wt_fail "api.token is readable by others: mode $mode"

  # The example client, from the Linux side of the same loopback.
  state_of() {
    python3 - "$here/../../examples" "$run" <<'PY'
import json, sys
sys.path.insert(0, sys.argv[1])
from veskor_api import Station
with Station.in_folder(sys.argv[2]) as s:
    print(json.dumps(s.request("state")["state"]))
PY
  }
  has_dial() { state_of | grep -q "\"dial_hz\": $dial"; }
  wt_until 20 has_dial || wt_fail "the example client's state never showed dial_hz $dial: $(state_of)"
  echo "$name: the example client (Linux) read the Windows station's state: $(state_of)"

  folder=$(winepath -w "$run")
  (cd "$run" && exec wine "$cli_exe" station listen --json) >"$run/listen.out" 2>"$run/listen.err" &
  listen_pid=$!
  listening() { grep -q '"event":"state"' "$run/listen.out"; }
  wt_until 30 listening || wt_fail "station listen printed no state: $(cat "$run/listen.err")"
  text='Wine CLI 73 de RA1XYZ'
  wine "$cli_exe" station send "$text" --folder "$folder" >"$run/send.out" 2>"$run/send.err" ||
    wt_fail "veskor-cli.exe station send: $(cat "$run/send.err")"
  grep -q "передача окончена" "$run/send.out" || wt_fail "station send did not follow its message: $(cat "$run/send.out")"
  heard() { grep '"event":"frame"' "$run/listen.out" | grep -q "\"text\":\"$text\""; }
  wt_until 60 heard || wt_fail "station listen printed no frame of the message: $(tail -5 "$run/listen.out")"
  frame=$(grep '"event":"frame"' "$run/listen.out" | grep "\"text\":\"$text\"" | head -1)
  echo "$frame" | grep -q '"match":true' || wt_fail "the frame did not pass: $frame"
  echo "$frame" | grep -q "\"dial_hz\":$dial" || wt_fail "the frame has no dial_hz $dial: $frame"
  echo "$frame" | grep -q "\"rf_hz\":$((dial + 1500))" || wt_fail "the frame has no rf_hz $((dial + 1500)): $frame"
  wt_wait_archived 10 "$text"
  echo "$name: veskor-cli.exe station send followed its message to its end; station listen --json printed: $frame"
  wine "$cli_exe" station state --folder "$folder" || wt_fail "veskor-cli.exe station state failed"

  wt_menu_exit 20
  [ ! -e "$run/api.token" ] || wt_fail "api.token is left after the program ended"
  listen_ended() { ! kill -0 "$listen_pid" 2>/dev/null; }
  wt_until 10 listen_ended || wt_fail "station listen did not end with the station"
  listen_pid=""
  exit 0
fi

veskor=${1:?usage: api_wine_xvfb.sh VESKOR_EXE VESKOR_CLI_EXE}
cli=${2:?usage: api_wine_xvfb.sh VESKOR_EXE VESKOR_CLI_EXE}
veskor=$(cd "$(dirname "$veskor")" && pwd)/$(basename "$veskor")
cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")
[ -n "${WINEPREFIX:-}" ] || { echo "$name: WINEPREFIX is not set" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-api-wine.XXXXXX")
trap 'rig_daemons_stop; rm -rf "$work"' EXIT
rig_daemon_start
rigctl -m 2 -r "127.0.0.1:$rig_port" F "$dial"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir "$work/run"
wt_run_inside 400 "$veskor" "$cli" "$port" "$work/run" "$rig_port"
echo "$name: passed"
