#!/usr/bin/env bash
# Runs a command against a private sound server and stops the server afterwards.
#
#   scripts/with-pulse.sh COMMAND [ARGS...]
#
# The server has two null sinks at 8000 Hz mono s16le, "loop" (described "Loopback", the
# default sink; its monitor is the default source) and "loop2" ("Second"). The command
# runs with a private HOME and XDG_RUNTIME_DIR, PULSE_SERVER and PULSE_COOKIE pointing at
# the server, and VESKOR_PULSE_PID holding the server's process id (a test may kill it).
# The exit status is the command's.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

W=$(mktemp -d "${TMPDIR:-/tmp}/veskor-pulse.XXXXXX")
chmod 700 "$W"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$W"
}
trap cleanup EXIT
trap 'exit 143' INT TERM

mkdir -m 700 "$W/home" "$W/runtime"
cat > "$W/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$W/pulse.sock
load-module module-null-sink sink_name=loop rate=8000 channels=1 format=s16le norewinds=1 sink_properties=device.description=Loopback
load-module module-null-sink sink_name=loop2 rate=8000 channels=1 format=s16le norewinds=1 sink_properties=device.description=Second
set-default-sink loop
set-default-source loop.monitor
PA

export HOME="$W/home"
export XDG_RUNTIME_DIR="$W/runtime"
export PULSE_SERVER="unix:$W/pulse.sock"
export PULSE_COOKIE="$W/cookie"
unset PULSE_LATENCY_MSEC

pulseaudio -n -F "$W/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  --log-target="file:$W/pa.log" </dev/null >/dev/null 2>&1 &
server_pid=$!

ready=0
for _ in $(seq 1 100); do
  if pactl info >/dev/null 2>&1; then
    ready=1
    break
  fi
  if ! kill -0 "$server_pid" 2>/dev/null; then
    break
  fi
  sleep 0.05
done
if [ "$ready" -ne 1 ]; then
  echo "with-pulse: the sound server did not start" >&2
  cat "$W/pa.log" >&2 || true
  exit 1
fi

export VESKOR_PULSE_PID="$server_pid"
status=0
"$@" || status=$?
exit "$status"
