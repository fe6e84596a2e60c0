#!/usr/bin/env bash
# How long the program takes to end after SIGTERM, in four conditions: idle, while
# sending a long message, with its sound server frozen (SIGSTOP), and with the server
# gone (killed). Each condition is run N times (default 20) with a fresh program and
# server; the table gives the median and the maximum in milliseconds.
#
#   bench/exit_time.sh VESKOR_BINARY [N]
set -euo pipefail
veskor=$(realpath "${1:?usage: exit_time.sh VESKOR_BINARY [N]}")
runs=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${INNER:-}" != 1 ]; then
  if [ -z "${DISPLAY:-}" ]; then
    exec bash "$root/scripts/with-display.sh" bash "$0" "$veskor" "$runs"
  fi
  printf '%-10s %8s %8s\n' condition median_ms max_ms
  for condition in idle sending frozen gone; do
    times=()
    for _ in $(seq 1 "$runs"); do
      t=$(INNER=1 CONDITION=$condition timeout 60 bash "$root/scripts/with-pulse.sh" bash "$0" "$veskor")
      times+=("$t")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk -v c="$condition" '{v[NR]=$1} END {printf "%-10s %8d %8d\n", c, v[int((NR+1)/2)], v[NR]}'
  done
  exit 0
fi

# One run, inside its own sound server: prints the milliseconds from SIGTERM to exit.
run=$(mktemp -d "${TMPDIR:-/tmp}/veskor-exit-run.XXXXXX")
trap 'rm -rf "$run"' EXIT
cd "$run"
VESKOR_STATUS_LOG="$run/status.log" "$veskor" 2>/dev/null &
pid=$!
for _ in $(seq 1 100); do
  xdotool search --onlyvisible --name '^Veskor$' >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 1
case "$CONDITION" in
  sending)
    win=$(xdotool search --onlyvisible --name '^Veskor$' | head -1)
    xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
    xdotool type --delay 0 "a long message that keeps the transmitter going for a good while"
    xdotool key ctrl+Return
    for _ in $(seq 1 50); do grep -qa 'CRC\|Осталось' status.log 2>/dev/null && break; sleep 0.1; done
    sleep 2
    ;;
  frozen) kill -STOP "$VESKOR_PULSE_PID"; sleep 1 ;;
  gone) kill -9 "$VESKOR_PULSE_PID"; sleep 1 ;;
esac
start=$(date +%s%N)
kill -TERM "$pid"
wait "$pid" || true
end=$(date +%s%N)
[ "$CONDITION" != frozen ] || kill -CONT "$VESKOR_PULSE_PID" 2>/dev/null || true
echo $(((end - start) / 1000000))
