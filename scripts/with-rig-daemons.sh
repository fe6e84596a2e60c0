#!/usr/bin/env bash
# Runs a command beside stand-in radios: the rig-control package's daemon with its dummy
# rig on 127.0.0.1, one that answers and one stopped (SIGSTOP), on ports the system
# picks, and a port where nothing listens. Their host:port go to the command as
# VESKOR_TEST_RIG_DAEMON, VESKOR_TEST_RIG_FROZEN and VESKOR_TEST_RIG_GONE; the daemons
# are ended afterwards. The exit status is the command's.
#
#   scripts/with-rig-daemons.sh COMMAND [ARGS...]
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi
# shellcheck source=../tests/system/rig_daemon.sh
source "$(dirname "$0")/../tests/system/rig_daemon.sh"
trap rig_daemons_stop EXIT
trap 'exit 143' INT TERM

rig_daemon_start
export VESKOR_TEST_RIG_DAEMON=127.0.0.1:$rig_port
rig_daemon_start
kill -STOP "$rig_pid"
export VESKOR_TEST_RIG_FROZEN=127.0.0.1:$rig_port
VESKOR_TEST_RIG_GONE=127.0.0.1:$(rig_unused_port)
export VESKOR_TEST_RIG_GONE

status=0
"$@" || status=$?
exit "$status"
