#!/usr/bin/env bash
# The real program keying a stand-in radio (the rig-control library's dummy rig behind
# its network daemon, rigctld -m 1 -P RIG, on 127.0.0.1) from the settings file
# veskor.conf, in a virtual X server with a private sound server:
#   - a click on "Передать" keys the rig while the transmission is on the air;
#   - closed mid-transmission (SIGTERM, as a logout does), the program ends in order
#     and leaves the rig unkeyed.
#
#   tests/system/ptt_program_xvfb.sh VESKOR_BINARY
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=ptt_program_xvfb
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"
# shellcheck source=rig_daemon.sh
source "$here/rig_daemon.sh"

if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  port=$3
  run=$4
  trap wt_kill_on_exit EXIT
  printf 'ptt_method = cat\nrig_model = 2\nrig_port = 127.0.0.1:%s\nptt_lead_ms = 50\n' "$port" >"$run/veskor.conf"
  wt_start
  [ "$(rig_ptt "$port")" = 0 ] || wt_fail "the rig is keyed before anything was sent"

  wt_type "UA3ABC UA3ABC UA3ABC 73"
  wt_press_transmit
  rig_wait_ptt "$port" 1 5 || wt_fail "the rig was not keyed after 'Передать'"
  sleep 1  # a second into the transmission
  [ "$(rig_ptt "$port")" = 1 ] || wt_fail "the rig did not stay keyed during the transmission"

  wt_stop TERM 10
  [ "$status" = 0 ] || wt_fail "SIGTERM mid-transmission: exit code $status"
  state=$(rig_ptt "$port")
  [ "$state" = 0 ] || wt_fail "the rig is left '$state' after the program closed mid-transmission"
  grep -q "ptt_method = cat" "$run/veskor.conf" || wt_fail "veskor.conf lost the keying settings"
  echo "$name: keyed by 'Передать', released when closed mid-transmission"
  exit 0
fi

veskor=$(realpath "${1:?usage: ptt_program_xvfb.sh VESKOR_BINARY}")
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-ptt.XXXXXX")
trap 'rig_daemons_stop; rm -rf "$work"' EXIT
rig_daemon_start
mkdir "$work/run"
wt_run_inside 90 "$veskor" "$rig_port" "$work/run"
echo "$name: passed"
