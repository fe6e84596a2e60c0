#!/usr/bin/env bash
# The real program in a virtual X server with a private sound server whose loopback lets
# it hear itself, its archive refused for a while:
#   - two messages pressed while a first one goes out, log.txt locked by another program
#     for 40 s meanwhile: the three go out in order, wait while the lock is held, said in
#     the status bar, and are written once each, in order, when it is let go;
#   - the folder's disk full (a small tmpfs, when this runs as root): the message waits,
#     log.txt and its index are left as they were, and it is written once when room is
#     made.
# Prints the measured times.
#
#   tests/system/archive_wait_xvfb.sh VESKOR_BINARY OUT_DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=window_xvfb_archive_wait
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"

# The texts of the archive's entries, in order, one a line.
archived_texts() { wt_archive | awk '/^------------/ { take = 1; next } take && NF { print; take = 0 }'; }
entries_are() { [ "$(archived_texts | paste -sd '|')" = "$1" ]; }

if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  run=$3
  out=$4
  locker=""
  trap '[ -z "$locker" ] || kill "$locker" 2>/dev/null; wt_kill_on_exit' EXIT
  mkdir -p "$run"

  # ---- two presses during a transmission, log.txt locked for 40 s (each message waits
  # for the channel to be free after the one before, which the station hears itself)
  : >"$run/log.txt"
  wt_start
  flock -x "$run/log.txt" sleep 40 &
  locker=$!
  locked=$(wt_now)
  wt_paste "FIRST ONE"
  wt_send
  wt_wait_icon 5 red "the first message did not start"
  wt_paste "SECOND ONE"
  wt_send
  wt_wait_status 5 "в очереди: 1"
  wt_paste "THIRD ONE"
  wt_send
  wt_wait_status 5 "в очереди: 2"
  wt_wait_status 20 "занят другой программой"
  wt_until 40 wt_status_shown "ждут записи: 3" || wt_fail "the three messages were not said to wait"
  [ ! -s "$run/log.txt" ] || wt_fail "log.txt was written while it was locked"
  wait "$locker" || true
  locker=""
  freed=$(wt_since "$locked")
  wt_wait_status 5 "Архив записан"
  entries_are "FIRST ONE|SECOND ONE|THIRD ONE" || wt_fail "archived: $(archived_texts | paste -sd '|')"
  echo "$name: log.txt locked $freed s: the 3 messages sent in order, written once each when it was let go"
  wt_quit

  # ---- a full disk, then room made
  if [ "$(id -u)" = 0 ] && mkdir -p "$run/disk" && mount -t tmpfs -o size=256k tmpfs "$run/disk" 2>/dev/null; then
    export WT_STATUS_LOG=$run/disk-status.log
    cp "$run/init.ini" "$run/disk/"
    run=$run/disk
    wt_start
    # What is left of the disk filled (the program's own files are already there).
    head -c 1M /dev/zero >"$run/filler" 2>/dev/null || true
    wt_paste "DISK FULL"
    wt_send
    wt_until 60 wt_status_shown "ждут записи: 1" || wt_fail "the message was not said to wait on a full disk"
    # Its entry in sent.txt waits from its start, the received one's from its end.
    wt_until 60 wt_status_shown "ждут записи: 2" || wt_fail "the message received was not said to wait on a full disk"
    [ ! -s "$run/log.txt" ] || wt_fail "a piece of the entry was left in log.txt on a full disk"
    [ ! -s "$run/log.txt.idx" ] || wt_fail "a piece of the index was left on a full disk"
    rm -f "$run/filler"
    made=$(wt_now)
    wt_wait_status 5 "Архив записан"
    entries_are "DISK FULL" || wt_fail "archived after the disk had room: $(archived_texts | paste -sd '|')"
    echo "$name: a full disk: the message waited, written once $(wt_since "$made") s after room was made"
    wt_quit
    run=${run%/disk}
    umount -l "$run/disk"
  else
    echo "$name: the full disk skipped (a tmpfs cannot be mounted here)"
  fi
  echo "$name: passed"
  exit 0
fi

veskor=$(realpath "$1")
out=${2:-.}
mkdir -p "$out"
run=$(mktemp -d "${TMPDIR:-/tmp}/veskor-archive-wait.XXXXXX")
trap 'umount -l "$run/disk" 2>/dev/null || true; rm -rf "$run"' EXIT
wt_run_inside 240 "$veskor" "$run" "$out"
