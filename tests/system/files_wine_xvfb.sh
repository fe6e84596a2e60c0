#!/usr/bin/env bash
# The Windows program under Wine with its devices and its folder as an operator's machine
# may leave them, in a virtual X server with a private sound server (Wine's sound driver
# lists each of the server's sinks and sources by its description):
#   - the rig's sound card chosen by its place alone (init.ini of an earlier version): at
#     the start it is kept by its name in veskor.conf; between two starts the card gone
#     and another added: the status bar names the missing devices, "Передать" is
#     refused, no stream is opened on any other device; plugged in again, it is found
#     and used at the next start (Wine's sound driver lists the devices once, at the
#     program's start);
#   - veskor.lock a folder, a FIFO, a symbolic link, or deleted while a station runs: a
#     second copy is refused each time (exit code 3).
#
#   WINEPREFIX=... tests/system/files_wine_xvfb.sh VESKOR_EXE [OUT_DIR]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=files_wine_xvfb
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"

if [ "${1:-}" = "--inner" ]; then
  veskor_exe=$2
  run=$3
  out=$4
  trap wt_kill_on_exit EXIT
  wineserver -w
  export PULSE_LATENCY_MSEC=50

  load_sink() {
    pactl load-module module-null-sink "sink_name=$1" rate=8000 channels=1 format=s16le norewinds=1 \
      "sink_properties=device.description=$2"
  }
  # Every stream a client has open on the server.
  streams() { echo $(($(pactl list short sink-inputs | wc -l) + $(pactl list short source-outputs | wc -l))); }
  streams_are() { [ "$(streams)" = "$1" ]; }
  le32() {
    local v=$(($1 & 0xFFFFFFFF))
    printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255))
  }
  write_init() {
    printf '%b' "$(le32 "$1")$(le32 "$2")$(le32 -2147483648)$(le32 -2147483648)$(le32 0)$(le32 0)$(le32 0)$(le32 0)" \
      >"$run/init.ini"
  }

  # ---- the rig's card: kept by its name, gone between two starts, back
  rig=$(load_sink rig Rig)
  write_init 505 405  # Wine lists its default device first, then Loopback, Second, Rig
  wt_start
  wt_until 15 streams_are 2 || wt_fail "$(streams) streams, not 2, with the rig's card there"
  wt_menu_exit
  grep -qx $'output_device = Rig\r\\?' "$run/veskor.conf" || wt_fail "the output was not kept by its name: $(tr '\n' '|' <"$run/veskor.conf")"
  grep -qx $'input_device = Monitor of Rig\r\\?' "$run/veskor.conf" || wt_fail "the input was not kept by its name"
  echo "$name: the rig's card chosen by its place, kept by its name"

  pactl unload-module "$rig"
  speakers=$(load_sink speakers Speakers)  # where the rig's card was in the list
  : >"$run/status.log"
  wt_start
  wt_wait_status 15 'Нет выхода звука «Rig» и входа «Monitor of Rig»: выберите их в меню'
  wt_status_shown 'сервер недоступен' && wt_fail "the status says the server is gone"
  wt_paste "must not go out"
  wt_send
  wt_wait_status 5 'Передача невозможна: нет вывода звука'
  streams_are 0 || wt_fail "$(streams) streams open with the program's devices gone"
  import -window root "$out/files-wine-device-missing.png" 2>/dev/null || true
  echo "$name: the card gone, another at its place: said missing, sending refused, no stream opened"

  # Wine's sound driver lists the devices once, when the program starts: the card
  # plugged in again is found at the next start (now after "Speakers").
  wt_menu_exit
  rig=$(load_sink rig Rig)
  wt_start
  wt_until 15 streams_are 2 || wt_fail "$(streams) streams, not 2, with the card back"
  wt_menu_exit
  pactl unload-module "$rig"
  pactl unload-module "$speakers"
  rm -f "$run/veskor.conf"
  echo "$name: plugged in again, the card was found at its new place at the next start and used"

  # ---- a second copy refused whatever veskor.lock is
  write_init 501 401
  for odd in folder fifo link deleted; do
    rm -rf "$run/veskor.lock"
    case $odd in
      folder) mkdir "$run/veskor.lock" ;;
      fifo) mkfifo "$run/veskor.lock" ;;
      link) ln -s /nonexistent/veskor.lock "$run/veskor.lock" ;;
    esac
    wt_start
    [ "$odd" = deleted ] && rm -f "$run/veskor.lock"
    (cd "$run" && exec wine "$veskor_exe" >>"$run/second.out" 2>>"$run/second.err") &
    second_pid=$!
    box=""
    box_shown() {
      box=$(xdotool search --onlyvisible --name '^Veskor$' 2>/dev/null | grep -vx "$win" | head -1 || true)
      [ -n "$box" ]
    }
    wt_until 60 box_shown || wt_fail "veskor.lock $odd: the second copy showed nothing"
    import -window root "$out/files-wine-second-$odd.png" 2>/dev/null || true
    # Its OK button, in the middle at the bottom (no window manager gives it the focus).
    eval "$(xdotool getwindowgeometry --shell "$box" | sed 's/^/BOX_/')"
    xdotool mousemove --window "$box" $((BOX_WIDTH / 2)) $((BOX_HEIGHT - 22)) click 1
    second_ended() { ! kill -0 "$second_pid" 2>/dev/null; }
    wt_until 20 second_ended || wt_fail "veskor.lock $odd: the second copy did not end after its message"
    second_status=0
    wait "$second_pid" || second_status=$?
    [ "$second_status" = 3 ] || wt_fail "veskor.lock $odd: the second copy ended with $second_status, not 3"
    wt_menu_exit
    echo "$name: veskor.lock $odd: a second copy refused (exit 3)"
  done
  exit 0
fi

veskor=${1:?usage: files_wine_xvfb.sh VESKOR_EXE [OUT_DIR]}
veskor=$(cd "$(dirname "$veskor")" && pwd)/$(basename "$veskor")
out=$(mkdir -p "${2:-.}" && cd "${2:-.}" && pwd)
[ -n "${WINEPREFIX:-}" ] || wt_fail "WINEPREFIX is not set"
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-wine-files.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
wt_run_inside 400 "$veskor" "$work/run" "$out"
echo "$name: passed"
