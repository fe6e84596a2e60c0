#!/usr/bin/env bash
# The longest status texts of the real window, at its first size (720x480) and at its
# least width (480), under a window manager with a private sound server whose loopback
# lets it hear what another program plays:
#   - a character the code cannot carry, refused by name;
#   - the tune carrier ("Настройка передатчика: тон …; Esc — конец …") with the red
#     "ПЕРЕДАЧА" beside it; asked for again while a message goes out, its refusal stays
#     in view against the count of the characters left;
#   - the verdict of a frame heard, with its offset and SNR;
#   - a keying that fails (CAT to a rig daemon nobody runs), beside the count.
# Each status text is waited for in the status log; a screenshot of the window with each
# goes to OUT_DIR/status-SYSTEM-WIDTH-CASE.png (SYSTEM linux or wine), to be looked at:
# the bar shows every word (the window suites check the fitting itself).
# The Windows program (a path ending in .exe) runs under Wine the same way.
#
#   tests/system/window_status_texts.sh VESKOR_BINARY VESKOR_CLI OUT_DIR
#   WINEPREFIX=... tests/system/window_status_texts.sh VESKOR_EXE VESKOR_CLI OUT_DIR
# VESKOR_CLI is the Linux veskor-cli, which writes the frame played to the window.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=window_status_texts
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"

# size_to W H: the window, framed by the window manager, is W x H inside (and stays so:
# the first size is given to the frame once the frame is known).
framed() { xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; }
sized() { wt_geometry; [ "$WIDTH" = "$1" ] && [ "$HEIGHT" = "$2" ]; }
size_to() {
  wt_until 5 framed || wt_fail "the window manager did not frame the window"
  local try
  for try in 1 2 3 4 5; do
    xdotool windowsize "$win" "$1" "$2"
    wt_until 3 sized "$1" "$2" && sleep 0.3 && sized "$1" "$2" && return 0
  done
  wt_fail "the window stays ${WIDTH}x${HEIGHT}, not $1x$2"
}

# shot WIDTH CASE: the window now.
shot() { import -window "$win" "$out/status-$system-$1-$2.png"; }

# The last status text shown is TEXT (UTF-8, a prefix of it).
last_status_starts() { [[ "$(wt_statuses | tail -1)" == "$1"* ]]; }

if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  cli=$3
  run=$4
  out=$5
  trap wt_kill_on_exit EXIT
  system=linux
  if [[ "$veskor" == *.exe ]]; then
    veskor_exe=$veskor
    system=wine
    wineserver -w
    export PULSE_LATENCY_MSEC=50
  fi
  "$cli" send "CQ UA3ABC" -o "$run/frame.wav" >/dev/null

  for width in 720 480; do
    # ---- no keying: a refusal, the tune carrier, a frame heard off the centre
    rm -f "$run/veskor.conf" "$run/init.ini"
    : >"$run/status.log"
    wt_start
    size_to "$width" 480
    wt_paste 'A😀B'
    wt_send
    wt_wait_status 5 'Нельзя передать знак U+1F600: сообщение не отправлено'
    shot "$width" refusal

    wt_focus
    xdotool key ctrl+t
    wt_wait_status 5 'Настройка передатчика: тон 1500 Гц'
    shot "$width" tune
    xdotool key Escape
    wt_wait_status 5 'Настройка передатчика окончена'

    paplay "$run/frame.wav"
    wt_wait_status 90 'CRC '
    wt_statuses | grep -E '^CRC [0-9A-F]{4} = [0-9A-F]{4} Успешно +[-+][0-9]+\.[0-9] Гц +SNR ' >/dev/null ||
      wt_fail "the frame's verdict is '$(wt_statuses | grep '^CRC' | tail -1)', without its offset and SNR"
    shot "$width" frame

    # The tune carrier asked for while a message goes out: its refusal stays in view
    # while the count goes on (checked for two seconds, well inside the time it stays).
    wt_type 'QRZ? QRZ? QRZ? QRZ? QRZ? QRZ?'
    wt_send
    wt_wait_status 5 'Осталось'
    wt_focus
    xdotool key ctrl+t
    wt_wait_status 5 'Настройка передатчика невозможна: идёт передача'
    refused_at=$(wt_now)
    while awk -v a="$refused_at" -v b="$(wt_now)" 'BEGIN { exit !(b - a < 2) }'; do
      last_status_starts 'Настройка передатчика невозможна' ||
        wt_fail "the refusal gave way to '$(wt_statuses | tail -1)' after $(wt_since "$refused_at") s"
      sleep 0.1
    done
    shot "$width" refused-while-sending
    wt_focus
    xdotool key Escape
    wt_wait_status 5 'Передача остановлена'
    wt_quit

    # ---- keying by CAT through a rig daemon nobody runs
    printf 'ptt_method = cat\nrig_model = 2\nrig_port = 127.0.0.1:9\nptt_lead_ms = 50\n' >"$run/veskor.conf"
    : >"$run/status.log"
    wt_start
    size_to "$width" 480
    wt_type 'UA3ABC UA3ABC UA3ABC de RK3XYZ RK3XYZ pse K'
    wt_send
    wt_wait_status 15 'Ошибка PTT'
    shot "$width" ptt
    # The count comes back once the error has been in view a while, the error beside it.
    counting_with_error() { wt_statuses | grep -q '^Осталось .*Ошибка PTT'; }
    wt_until 15 counting_with_error || wt_fail "no count with the keying error beside it"
    shot "$width" ptt-count
    wt_focus
    xdotool key Escape
    wt_quit
    echo "$name: $system $width: refusal, tune carrier, frame verdict, refusal kept against the count, keying error"
  done
  exit 0
fi

veskor=$(realpath "${1:?usage: window_status_texts.sh VESKOR_BINARY VESKOR_CLI OUT_DIR}")
cli=$(realpath "${2:?usage: window_status_texts.sh VESKOR_BINARY VESKOR_CLI OUT_DIR}")
out=$(mkdir -p "${3:?usage: window_status_texts.sh VESKOR_BINARY VESKOR_CLI OUT_DIR}" && cd "$3" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-status.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
wt_run_inside 400 --wm --screen 1280x800x24 "$veskor" "$cli" "$work/run" "$out"
echo "$name: passed"
