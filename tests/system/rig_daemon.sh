# Stand-in radios for the scripts that test keying: the rig-control package's daemon
# with its dummy rig (rigctld -m 1 -P RIG; "-P RIG" lets the dummy rig be keyed by
# command) on 127.0.0.1. The daemon is given port 0, so the system picks a free port as
# it binds, and the port is read back from the daemon's own listening socket: two tests
# started together can never get the same one.
#
# Source it. rig_daemon_start sets `rig_port` and `rig_pid` and adds the daemon to
# `rig_daemons`; rig_daemons_stop ends them all by their process ids (call it on exit).

rig_daemons=()

# rig_listening_port PID: the TCP port the process listens on, if any.
rig_listening_port() {
  local pid=$1 fd link inodes=" " hex
  for fd in /proc/"$pid"/fd/*; do
    link=$(readlink "$fd" 2>/dev/null) || continue
    case "$link" in socket:\[*\]) inodes+="${link//[^0-9]/} " ;; esac
  done
  # /proc/net/tcp: local address (hex ip:port), state (0A listening), inode (field 10).
  hex=$(awk -v inodes="$inodes" '$4 == "0A" && index(inodes, " " $10 " ") {
      split($2, a, ":"); print a[2]; exit }' /proc/net/tcp /proc/net/tcp6 2>/dev/null)
  [ -z "$hex" ] || echo $((16#$hex))
}

# rig_ptt PORT: the daemon's PTT state (0 or 1), "none" when it does not answer.
rig_ptt() { rigctl -m 2 -r "127.0.0.1:$1" t 2>/dev/null || echo none; }

# rig_wait_ptt PORT STATE SECONDS: true once the daemon reads STATE.
rig_wait_ptt() {
  local deadline=$(($(date +%s%N) + $3 * 1000000000))
  while [ "$(rig_ptt "$1")" != "$2" ]; do
    [ "$(date +%s%N)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# rig_daemon_start: a daemon answering on `rig_port`, process `rig_pid`; fails the
# script when none starts within 20 s.
rig_daemon_start() {
  local deadline=$(($(date +%s%N) + 20 * 1000000000))
  rigctld -m 1 -P RIG -T 127.0.0.1 -t 0 </dev/null >/dev/null 2>&1 &
  rig_pid=$!
  rig_daemons+=("$rig_pid")
  rig_port=""
  while :; do
    kill -0 "$rig_pid" 2>/dev/null || { echo "rig_daemon: rigctld ended at start" >&2; exit 1; }
    [ -n "$rig_port" ] || rig_port=$(rig_listening_port "$rig_pid")
    [ -n "$rig_port" ] && [ "$(rig_ptt "$rig_port")" = 0 ] && return 0
    [ "$(date +%s%N)" -lt "$deadline" ] || { echo "rig_daemon: rigctld did not answer within 20 s" >&2; exit 1; }
    sleep 0.05
  done
}

# rig_unused_port: a port where nothing listens: a daemon's, after it ended.
rig_unused_port() {
  local pid port
  rig_daemon_start
  pid=$rig_pid port=$rig_port
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$port"
}

rig_daemons_stop() {
  local pid
  for pid in "${rig_daemons[@]}"; do
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rig_daemons=()
}
