#!/usr/bin/env bash
# The real program keying a stand-in radio (the rig-control library's dummy rig behind
# its network daemon, rigctld -m 1 -P RIG, on 127.0.0.1) from the settings file
# veskor.conf, in a virtual X server with a private sound server:
#   - a click on "Передать" keys the rig while the transmission is on the air;
#   - closed mid-transmission (SIGTERM, as a logout does), the program ends in order
#     and leaves the rig unkeyed;
#   - the daemon's HOST:PORT with the default model (rig_model = 1) keys the daemon too;
#     a port that does not fit the model (a serial model given HOST:PORT) is said in the
#     status bar at the start;
#   - a daemon that stops answering (SIGSTOP): "Ошибка PTT" soon after the press, and
#     the program closed while keyed by it ends soon (both times printed).
#
#   tests/system/ptt_program_xvfb.sh VESKOR_BINARY
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=ptt_program_xvfb
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"
# shellcheck source=rig_daemon.sh
source "$here/rig_daemon.sh"

conf() {  # MODEL PORT: the keying of veskor.conf
  printf 'ptt_method = cat\nrig_model = %s\nrig_port = 127.0.0.1:%s\nptt_lead_ms = 50\n' "$1" "$2" >"$run/veskor.conf"
}

if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  port=$3
  run=$4
  frozen_port=$5
  frozen_pid=$6
  trap 'kill -CONT "$frozen_pid" 2>/dev/null || true; wt_kill_on_exit' EXIT
  conf 2 "$port"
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

  # The default model with the daemon's address: the daemon, not the dummy that keys nothing.
  conf 1 "$port"
  wt_start
  wt_type "73"
  wt_press_transmit
  rig_wait_ptt "$port" 1 5 || wt_fail "rig_model = 1 with 127.0.0.1:$port: the daemon was never keyed"
  wt_stop TERM 10
  echo "$name: rig_model = 1 with the daemon's HOST:PORT keys the daemon"

  # A serial model given HOST:PORT: said at the start, not ignored.
  conf 1035 "$port"
  wt_start
  wt_wait_status 5 "Ошибка PTT: модель 1035 ("
  wt_stop TERM 10
  echo "$name: rig_model = 1035 with HOST:PORT: '$(wt_statuses | grep -m1 -F 'модель 1035')'"

  # A daemon that stops answering: the status says so soon after the press, and the
  # program closed while keyed by it does not wait long for the release.
  conf 2 "$frozen_port"
  wt_start
  kill -STOP "$frozen_pid"
  wt_type "73"
  asked=$(wt_now)
  wt_press_transmit
  wt_until 5 wt_status_shown "Ошибка PTT: демон рации 127.0.0.1:$frozen_port не ответил" ||
    wt_fail "no 'Ошибка PTT' within 5 s of the press with a frozen daemon"
  shown=$(wt_since "$asked")
  wt_stop TERM 10
  echo "$name: a frozen daemon: 'Ошибка PTT' $shown s after the press, closed in $took s"
  kill -CONT "$frozen_pid"
  # The key the program asked for while the daemon was frozen may reach it only now
  # (the program is gone): it answers again, and is let go by hand before the next part.
  rig_answers() { [ "$(rig_ptt "$frozen_port")" != none ]; }
  wt_until 5 rig_answers || wt_fail "the thawed daemon does not answer"
  rigctl -m 2 -r "127.0.0.1:$frozen_port" T 0 >/dev/null 2>&1 || true
  rig_wait_ptt "$frozen_port" 0 5 || wt_fail "the thawed daemon does not let go of its key"
  wt_start
  wt_type "UA3ABC UA3ABC UA3ABC 73"
  wt_press_transmit
  rig_wait_ptt "$frozen_port" 1 5 || wt_fail "the rig was not keyed after 'Передать'"
  # Past the opening marker tones, which are played out whole when the program closes.
  sleep 1.2
  kill -STOP "$frozen_pid"
  wt_stop TERM 10
  [ "$status" = 0 ] || wt_fail "SIGTERM while keyed by a frozen daemon: exit code $status"
  echo "$name: closed while keyed by a daemon that stopped answering: ended in $took s"
  exit 0
fi

veskor=$(realpath "${1:?usage: ptt_program_xvfb.sh VESKOR_BINARY}")
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-ptt.XXXXXX")
trap 'rig_daemons_stop; rm -rf "$work"' EXIT
rig_daemon_start
live=$rig_port
rig_daemon_start
mkdir "$work/run"
wt_run_inside 150 "$veskor" "$live" "$work/run" "$rig_port" "$rig_pid"
echo "$name: passed"
