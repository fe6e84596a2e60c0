#!/usr/bin/env bash
# The real program with its files and devices as an operator's machine may leave them, in
# a virtual X server with a window manager and a private sound server:
#   - the rig's sound card chosen (init.ini of an earlier version: by its place alone),
#     a message heard through it; then, between two starts, the card gone and another
#     added at its place: the status bar names the missing devices, "Передать" is
#     refused, no stream is opened on any other device; the card plugged in again:
#     found by its name and used;
#   - veskor.lock a folder, a FIFO, a symbolic link, or deleted while a station runs: a
#     second copy is refused each time (exit code 3) and touches nothing;
#   - init.ini of 32 zero bytes: the station hears and sends on the default devices;
#   - a 70 KiB veskor.conf, and a read-only init.ini and veskor.conf: said in the status
#     bar and left with their bytes after a change of the centre and the exit; a CR LF
#     veskor.conf keeps CR LF on every line.
#
#   tests/system/window_xvfb_files.sh VESKOR_BINARY OUT_DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=window_xvfb_files
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"

if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  run=$3
  out=$4
  trap wt_kill_on_exit EXIT
  mkdir -p "$run"

  # pactl's lines without the header; a null sink like the loopback, its module number.
  load_sink() {
    pactl load-module module-null-sink "sink_name=$1" rate=8000 channels=1 format=s16le norewinds=1 \
      "sink_properties=device.description=$2"
  }
  # The program's streams on the server: its playback and capture streams.
  veskor_streams() {
    { pactl list sink-inputs; pactl list source-outputs; } | grep -c 'application.name = "Veskor"' || true
  }
  streams_are() { [ "$(veskor_streams)" = "$1" ]; }
  le32() {
    local v=$(($1 & 0xFFFFFFFF))
    printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255))
  }
  # init.ini with these device ids and the window where the window system puts it.
  write_init() {
    printf '%b' "$(le32 "$1")$(le32 "$2")$(le32 -2147483648)$(le32 -2147483648)$(le32 0)$(le32 0)$(le32 0)$(le32 0)" \
      >"$run/init.ini"
  }
  ids_of_init() { od -An -t d4 -N 8 "$run/init.ini" | tr -s ' ' | sed 's/^ //'; }

  # ---- the rig's card: chosen, gone between two starts, back
  rig=$(load_sink rig Rig)
  write_init 504 404  # the third output and input: the rig's card and its monitor
  rm -f "$run/veskor.conf"
  wt_start
  wt_paste "via the rig 73"
  wt_send
  wt_wait_archived 90 "via the rig 73"
  wt_quit
  grep -qxF 'output_device = rig' "$run/veskor.conf" || wt_fail "the output was not kept by its name: $(tr '\n' '|' <"$run/veskor.conf")"
  grep -qxF 'input_device = rig.monitor' "$run/veskor.conf" || wt_fail "the input was not kept by its name"
  echo "$name: the rig's card chosen by its place, a message heard through it, kept by its name"

  pactl unload-module "$rig"
  speakers=$(load_sink speakers Speakers)  # where the rig's card was in the list
  entries=$(wt_entries)
  : >"$run/status.log"
  wt_start
  wt_wait_status 10 'Нет выхода звука «Rig» и входа «Monitor of Rig»: выберите их в меню'
  wt_status_shown 'сервер недоступен' && wt_fail "the status says the server is gone"
  import -window root "$out/files-device-missing.png" 2>/dev/null || true
  wt_paste "must not go out"
  wt_send
  wt_wait_status 5 'Передача невозможна: нет вывода звука'
  streams_are 0 || wt_fail "the program opened $(veskor_streams) streams with its devices gone"
  echo "$name: the card gone, another at its place: both devices said missing, sending refused, no stream opened"

  rig=$(load_sink rig Rig)  # plugged in again, now after "Speakers"
  wt_wait_status 15 'Звук восстановлен'
  wt_until 10 streams_are 2 || wt_fail "the program has $(veskor_streams) streams, not 2, with its card back"
  wt_paste "the card is back 73"
  wt_send
  wt_wait_archived 90 "the card is back 73"
  [ "$(wt_entries)" = $((entries + 1)) ] || wt_fail "entries: $(wt_entries), not $((entries + 1))"
  wt_archived "must not go out" && wt_fail "the refused message went out"
  wt_quit
  wt_start  # at the next start the menu ids follow the card's place, for init.ini's readers
  wt_quit
  [ "$(ids_of_init)" = "505 405" ] || wt_fail "init.ini's ids are $(ids_of_init), not the card's place now (505 405)"
  pactl unload-module "$rig"
  pactl unload-module "$speakers"
  echo "$name: plugged in again, the card was found at its new place and used"

  # ---- a second copy refused whatever veskor.lock is
  second_refused() {
    local what=$1 settings_before entries_before second_pid box second_status
    settings_before=$(md5sum "$run/init.ini")
    entries_before=$(wt_entries)
    (cd "$run" && exec "$veskor" 2>"$run/second.err") &
    second_pid=$!
    box=""
    box_shown() { box=$(xdotool search --onlyvisible --pid "$second_pid" 2>/dev/null | head -1 || true); [ -n "$box" ]; }
    wt_until 20 box_shown || wt_fail "$what: the second copy showed nothing"
    xdotool windowactivate --sync "$box" 2>/dev/null || true
    xdotool key Return
    second_ended() { ! kill -0 "$second_pid" 2>/dev/null; }
    wt_until 10 second_ended || wt_fail "$what: the second copy did not end after its message"
    second_status=0
    wait "$second_pid" || second_status=$?
    [ "$second_status" = 3 ] || wt_fail "$what: the second copy ended with $second_status, not 3"
    [ "$(md5sum "$run/init.ini")" = "$settings_before" ] || wt_fail "$what: the second copy wrote init.ini"
    [ "$(wt_entries)" = "$entries_before" ] || wt_fail "$what: the second copy wrote to the archive"
  }
  write_init 501 401
  rm -f "$run/veskor.conf"
  for odd in folder fifo link deleted; do
    rm -rf "$run/veskor.lock"
    case $odd in
      folder) mkdir "$run/veskor.lock" ;;
      fifo) mkfifo "$run/veskor.lock" ;;
      link) ln -s /nonexistent/veskor.lock "$run/veskor.lock" ;;
    esac
    wt_start
    [ "$odd" = deleted ] && rm -f "$run/veskor.lock"
    second_refused "veskor.lock $odd"
    case $odd in
      folder) [ -d "$run/veskor.lock" ] ;;
      fifo) [ -p "$run/veskor.lock" ] ;;
      link) [ -L "$run/veskor.lock" ] ;;
      deleted) true ;;
    esac || wt_fail "veskor.lock as a $odd was changed"
    wt_quit
    echo "$name: veskor.lock $odd: a second copy refused (exit 3), nothing written"
  done
  rm -rf "$run/veskor.lock"

  # ---- a zeroed init.ini: the default devices, heard and sent on
  rm -f "$run/veskor.conf"  # which names the rig's card
  head -c 32 /dev/zero >"$run/init.ini"
  : >"$run/status.log"
  wt_start
  wt_paste "zeroed init.ini 73"
  wt_send
  wt_wait_archived 90 "zeroed init.ini 73"
  wt_status_shown 'Нет звука' && wt_fail "the status said there is no sound"
  wt_quit
  [ "$(ids_of_init)" = "501 401" ] || wt_fail "a zeroed init.ini was written back with ids $(ids_of_init)"
  echo "$name: a zeroed init.ini: heard and sent on the default devices, written back with 501 401"

  # ---- settings files the program must leave as they are
  centre_changed() {
    xdotool mousemove --window "$win" $((WIDTH / 4)) "$STRIP_Y" click 1
    wt_wait_status 5 'Центр'
  }
  # 70 KiB: notes of the operator after the keys.
  {
    printf 'centre_hz = 1200\nmode = 102\n'
    for i in $(seq 1 1750); do printf '# line %04d of the notes of this station\n' "$i"; done
    printf 'rig_port = /dev/ttyUSB0\n# the end\n'
  } >"$run/veskor.conf"
  [ "$(stat -c %s "$run/veskor.conf")" -gt 65536 ] || wt_fail "the large veskor.conf is too small"
  conf_before=$(md5sum "$run/veskor.conf")
  : >"$run/status.log"
  wt_start
  wt_wait_status 5 'veskor.conf больше 64 КБ: не прочитан и не изменяется, настройки по умолчанию'
  centre_changed
  wt_quit
  [ "$(md5sum "$run/veskor.conf")" = "$conf_before" ] || wt_fail "the 70 KiB veskor.conf was changed"
  echo "$name: a 70 KiB veskor.conf: said, read as defaults, left with its bytes"

  printf 'centre_hz = 1200\r\n# mine\r\n' >"$run/veskor.conf"
  chmod 0444 "$run/veskor.conf" "$run/init.ini"
  conf_before=$(md5sum "$run/veskor.conf")
  init_before=$(md5sum "$run/init.ini")
  : >"$run/status.log"
  wt_start
  wt_wait_status 5 'init.ini только для чтения: настройки в него не записываются'
  wt_status_shown 'veskor.conf только для чтения: настройки в него не записываются' || wt_fail "the read-only veskor.conf was not said"
  import -window root "$out/files-read-only.png" 2>/dev/null || true
  centre_changed
  wt_quit
  [ "$(md5sum "$run/veskor.conf")" = "$conf_before" ] || wt_fail "the read-only veskor.conf was replaced"
  [ "$(md5sum "$run/init.ini")" = "$init_before" ] || wt_fail "the read-only init.ini was replaced"
  [ "$(stat -c %a "$run/veskor.conf") $(stat -c %a "$run/init.ini")" = "444 444" ] || wt_fail "a mode changed"
  echo "$name: read-only init.ini and veskor.conf: said, left with their bytes and mode"

  chmod 0644 "$run/veskor.conf" "$run/init.ini"
  wt_start
  centre_changed
  wt_quit
  grep -q 'centre_hz = ' "$run/veskor.conf" || wt_fail "the centre was not written"
  [ "$(grep -c $'\r$' "$run/veskor.conf")" = "$(wc -l <"$run/veskor.conf")" ] ||
    wt_fail "a CR LF veskor.conf got lines without CR: $(od -c "$run/veskor.conf" | head -20)"
  echo "$name: a CR LF veskor.conf keeps CR LF on every line, added ones included"
  exit 0
fi

veskor=$(realpath "${1:?usage: window_xvfb_files.sh VESKOR_BINARY OUT_DIR}")
out=$(mkdir -p "${2:?usage: window_xvfb_files.sh VESKOR_BINARY OUT_DIR}/test-artifacts" && cd "$2/test-artifacts" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-files.XXXXXX")
trap 'rm -rf "$work"' EXIT
wt_run_inside 420 --wm "$veskor" "$work/run" "$out"
echo "$name: passed"
