#!/usr/bin/env bash
# veskor-cli.exe under Wine against the Linux veskor-cli and the real rig daemon:
#   - a message made by each program is decoded by the other (WAV and RF64), with
#     the same verdict, check value and text;
#   - the README's bad inputs give the same exit codes on both (2, and 1 for a file
#     with no message), with a Cyrillic file name and text through the command line;
#   - the same command lines and texts on both: words beginning with "/" are texts and
#     files, the help and the complaints in Russian, --mode by name, the window's
#     stand-ins, standard output as the audio's place, standard input read once, the
#     recording's own time in the archive line;
#   - `ptt test` and `ptt on` key the dummy rig behind rigctld -m 1 -P RIG (read with
#     rigctl -m 2 -r 127.0.0.1:PORT t: 1 while keyed, 0 after; `on` ends on Ctrl+C);
#     a daemon that is frozen or gone fails within the timeout, exit 3, in Russian; a
#     port that does not fit the way chosen is refused, exit 2, on both.
#
#   WINEPREFIX=... tests/system/cli_wine.sh VESKOR_CLI_EXE LINUX_VESKOR_CLI
set -euo pipefail

exe=${1:?usage: cli_wine.sh VESKOR_CLI_EXE LINUX_VESKOR_CLI}
linux=${2:?usage: cli_wine.sh VESKOR_CLI_EXE LINUX_VESKOR_CLI}
[ -n "${WINEPREFIX:-}" ] || { echo "cli_wine: WINEPREFIX is not set" >&2; exit 1; }
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
linux=$(cd "$(dirname "$linux")" && pwd)/$(basename "$linux")

# shellcheck source=rig_daemon.sh
source "$(dirname "$0")/rig_daemon.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-cli-wine.XXXXXX")
cleanup() {
  rig_daemons_stop
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

failed=0
fail() {
  echo "cli_wine: $*" >&2
  failed=1
}
win() { wine "$exe" "$@"; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }

# ---------------------------------------------------------------------------------------
# Decoded both ways: the fields that must agree, from --json.
fields() { sed -n 's/.*"verdict":"\([^"]*\)","match":\([a-z]*\),"crc":"\([0-9A-F]*\)","check_digits":"\([0-9A-F]*\)","text":"\([^"]*\)".*/\1 \2 \3 \4 \5/p'; }

text='Привет, op@example.org 73'
"$linux" send "$text" -o linux.wav >/dev/null
win send "$text" -o "виндоус.wav" >/dev/null
"$linux" send "$text" --rate 11025 -o linux-11025.wav >/dev/null
# The same audio as an RF64 file: "RF64", a ds64 chunk with the sizes, fmt, and data
# whose 32-bit size says "see ds64".
le() { local v=$1 n=$2 i; for ((i = 0; i < n; i++)); do printf "\\x$(printf %02x $(((v >> (8 * i)) & 255)))"; done; }
data_size=$(($(stat -c %s linux.wav) - 44))
{
  printf 'RF64'; le 4294967295 4; printf 'WAVE'
  printf 'ds64'; le 28 4; le $((4 + 36 + 24 + 8 + data_size)) 8; le "$data_size" 8; le $((data_size / 2)) 8; le 0 4
  printf 'fmt '; le 16 4; le 1 2; le 1 2; le 8000 4; le 16000 4; le 2 2; le 16 2
  printf 'data'; le 4294967295 4
  tail -c "$data_size" linux.wav
} >linux-rf64.wav

expected="Успешно true"
for pair in "linux.wav:win" "linux-11025.wav:win" "linux-rf64.wav:win" "виндоус.wav:linux"; do
  file=${pair%%:*} by=${pair##*:}
  if [ "$by" = win ]; then got=$(win receive --json "$file" | fields); else got=$("$linux" receive --json "$file" | fields); fi
  reference=$("$linux" receive --json linux.wav | fields)
  if [ "$got" = "$reference" ] && [[ "$got" == "$expected"* ]] && [[ "$got" == *" $text" ]]; then
    echo "cli_wine: $file decoded by the $by program: $got"
  else
    fail "$file decoded by the $by program: '$got', expected '$reference'"
  fi
done
if cmp -s linux.wav "виндоус.wav"; then
  echo "cli_wine: both programs make the same bytes for the message"
else
  echo "cli_wine: the two programs' files differ in $(cmp -l linux.wav "виндоус.wav" | wc -l) bytes (the C runtimes' sin and cos)"
fi

# ---------------------------------------------------------------------------------------
# Exit codes of the README's bad inputs, on both programs.
: >empty.wav
echo "not audio at all" >text.wav
mkdir folder.wav
head -c 30000 linux.wav >cut.wav
wav16() {  # RATE DATA_BYTES: a 16-bit mono WAV of silence
  printf 'RIFF'; le $((36 + $2)) 4; printf 'WAVEfmt '; le 16 4; le 1 2; le 1 2; le "$1" 4; le $(($1 * 2)) 4
  le 2 2; le 16 2; printf 'data'; le "$2" 4; head -c "$2" /dev/zero
}
wav16 3000 6000 >slow.wav
wav16 8000 160000 >silence.wav
{  # 32-bit float samples, one of them NaN
  printf 'RIFF'; le $((36 + 16)) 4; printf 'WAVEfmt '; le 16 4; le 3 2; le 1 2; le 8000 4; le 32000 4
  le 4 2; le 32 2; printf 'data'; le 16 4; le 0 4; printf '\x00\x00\xc0\x7f'; le 0 4; le 0 4
} >nan.wav
mkdir archive-folder

cases=(
  "2|a missing file|receive нет-такого.wav"
  "2|an empty file|receive empty.wav"
  "2|not audio|receive text.wav"
  "2|a folder|receive folder.wav"
  "2|a truncated file|receive cut.wav"
  "2|a rate below 4000 Hz|receive slow.wav"
  "2|NaN samples|receive nan.wav"
  "2|a text that cannot be sent|send ї1 -o out.wav"
  "2|a rate receive cannot read|send abc --rate 2000 -o out.wav"
  "2|a folder as the output|send abc -o folder.wav"
  "2|bad arguments|receive --channel 0 linux.wav"
  "2|an unknown option|send --fast text -o out.wav"
  "2|an archive that cannot be written|receive linux.wav --archive archive-folder"
  "1|a file with no message|receive silence.wav"
  "0|a good file|receive linux.wav"
)
for c in "${cases[@]}"; do
  IFS='|' read -r want what args <<<"$c"
  read -ra argv <<<"$args"
  l=0 w=0
  "$linux" "${argv[@]}" >/dev/null 2>linux.err || l=$?
  win "${argv[@]}" >/dev/null 2>win.err || w=$?
  if [ "$l" = "$want" ] && [ "$w" = "$want" ]; then
    echo "cli_wine: exit $w for $what: $(head -1 win.err)"
  else
    fail "$what: exit $w under Wine, $l on Linux, expected $want ($(head -1 win.err))"
  fi
done

# ---------------------------------------------------------------------------------------
# The same command lines, and the same texts, on both programs.
# WHAT ARGS...: exit code, standard output and error alike on both (of JSON lines, the
# fields that must agree: the C runtimes' sin and cos move the last digits of a measure).
same() {
  local what=$1 l=0 w=0 filter=cat
  shift
  [ "${1:-}" != receive ] || filter=fields
  "$linux" "$@" 2>linux.err | $filter >linux.out || l=${PIPESTATUS[0]}
  win "$@" 2>win.err | tr -d '\r' | $filter >win.out || w=${PIPESTATUS[0]}
  if [ "$l" = "$w" ] && cmp -s linux.out win.out && cmp -s linux.err <(tr -d '\r' <win.err); then
    echo "cli_wine: $what alike on both (exit $w): $(head -c 160 win.err | head -1)"
  else
    fail "$what differs: exit $w under Wine, $l on Linux; $(diff <(cat linux.out linux.err) <(cat win.out; tr -d '\r' <win.err) | head -5)"
  fi
}
same "the usage text" help
same "the help of send" send --help
same "a bad value" send abc --rate 2000 -o out.wav
same "a rate too low for the centre" send abc --rate 4000 --centre 1800 -o out.wav
same "an unknown option" receive --loud x.wav
same "a mode by name" receive --json --mode 8/1000 linux.wav
same "a mode that is not in the table" send abc --mode 9/1000 -o out.wav
same "an --also of another form" simulate abc --also "op@example.org"
same "an --also out of the band" simulate abc --also "x@3600"

# Two stations in one simulated channel: each heard in its mode at its centre on both.
verdicts() { tr -d '\r' | grep -E '^ {11}[0-9]+/[0-9]+, центр |^передача [0-9]: ' | sed 's/центр \([0-9]*\)\.[0-9] Гц.*: /центр \1 Гц: /'; }
"$linux" simulate "первая op@example.org" --snr 0 --also "second 16/500@2700/16/500,-3+2" | verdicts >linux.out
win simulate "первая op@example.org" --snr 0 --also "second 16/500@2700/16/500,-3+2" | verdicts >win.out
if grep -q '^передача 2: принята,' win.out && grep -qE '^ {11}16/500, центр 2[67][0-9]{2} Гц: передача 2$' win.out; then
  echo "cli_wine: simulate --also under Wine: $(grep -c '^передача [0-9]: принята,' win.out) of 2 transmissions, each in its mode"
else
  fail "simulate --also under Wine: $(cat win.out), on Linux $(cat linux.out)"
fi

# Words beginning with "/": a text, the text "/mode" before -o, an absolute path.
win send "/QRZ? 73" -o slash.wav >/dev/null 2>slash.err || fail "send \"/QRZ? 73\": $(cat slash.err)"
win send "/mode" -o mode.wav >/dev/null 2>mode.err || fail "send \"/mode\" -o: $(cat mode.err)"
got=$(win receive --json "$work/slash.wav" "$work/mode.wav" 2>slash.err | sed -n 's/.*"text":"\([^"]*\)".*/\1/p' | tr '\n' '|')
if [ "$got" = "/QRZ? 73|/mode|" ]; then
  echo "cli_wine: words beginning with \"/\" are texts and files: $got"
else
  fail "words beginning with \"/\": '$got' $(cat slash.err)"
fi

# The window's stand-ins, named alike; standard output carries the audio; standard
# input is read once.
numero="№ 5, «ok» — 73"
same "the stand-ins for № « » —" send "$numero" -o numero.wav
win receive --json numero.wav >numero.out 2>&1 || true
grep -qF '"text":"N 5, \"ok\" - 73"' numero.out || fail "the stand-ins arrived as $(cat numero.out)"
win send "через канал" -o - 2>pipe.err | "$linux" receive --json - >pipe.out 2>>pipe.err || true
if grep -qF '"text":"через канал"' pipe.out; then
  echo "cli_wine: send -o - under Wine into receive - on Linux: $(fields <pipe.out)"
else
  fail "send -o - through a pipe: $(cat pipe.out pipe.err)"
fi
l=0 w=0
"$linux" receive --json - - <linux.wav >linux.out 2>linux.err || l=$?
win receive --json - - <linux.wav >win.out 2>win.err || w=$?
if [ "$l" = 2 ] && [ "$w" = 2 ] && [ "$(fields <linux.out)" = "$(tr -d '\r' <win.out | fields)" ] &&
   cmp -s linux.err <(tr -d '\r' <win.err); then
  echo "cli_wine: standard input read once on both: $(head -1 win.err)"
else
  fail "standard input twice: exit $w under Wine, $l on Linux: $(cat win.err)"
fi
same "a folder as the output" send abc -o folder.wav
w=0
win send abc -o NUL >/dev/null 2>nul.err || w=$?
if [ "$w" = 2 ] && grep -qF "veskor-cli: NUL: это устройство, а не обычный файл" nul.err; then
  echo "cli_wine: send -o NUL refused: $(head -1 nul.err)"
else
  fail "send -o NUL: exit $w, $(cat nul.err)"
fi

# The time in the recording: the file's last write less its length, on both the same.
touch -d "2026-03-01 12:00:00" linux.wav
l=$("$linux" receive --json linux.wav | sed -n 's/.*"archive_line":"\([^"]*\)","time_source":"\([a-z]*\)".*/\1 \2/p')
w=$(win receive --json linux.wav | sed -n 's/.*"archive_line":"\([^"]*\)","time_source":"\([a-z]*\)".*/\1 \2/p')
if [ -n "$l" ] && [ "$l" = "$w" ] && [[ "$l" == *"2026 / 03 / 01     11:59:5"*" file" ]]; then
  echo "cli_wine: the recording's own time on both: $w"
else
  fail "the recording's time: '$w' under Wine, '$l' on Linux"
fi

# ---------------------------------------------------------------------------------------
# Keying through the rig daemon.
rig_daemon_start
live=$rig_port
rig=(--rig-port "127.0.0.1:$live")
t0=$(now)
win ptt test "${rig[@]}" >ptt.out 2>ptt.err &
pid=$!
rig_wait_ptt "$live" 1 10 && keyed_at=$(since "$t0") || fail "ptt test: the rig was never keyed"
status=0
wait "$pid" || status=$?
after=$(rig_ptt "$live")
if [ "$status" = 0 ] && [ "$after" = 0 ] && [ "$(tr -d '\r' <ptt.out)" = $'передача включена\nпередача выключена' ]; then
  echo "cli_wine: ptt test: the rig read PTT 1 ${keyed_at}s after the start, 0 after the exit ($(since "$t0") s in all)"
else
  fail "ptt test: exit $status, PTT $after after it, output '$(cat ptt.out)' $(cat ptt.err)"
fi

# A script's background command starts with SIGINT ignored; this one needs it.
env --default-signal=INT wine "$exe" ptt on "${rig[@]}" >ptt.out 2>ptt.err &
pid=$!
if rig_wait_ptt "$live" 1 10; then
  sleep 0.5  # still held half a second later
  held=$(rig_ptt "$live")
  kill -INT "$pid"  # Wine hands it to the program as Ctrl+C
  status=0
  wait "$pid" || status=$?
  after=$(rig_ptt "$live")
  if [ "$held" = 1 ] && [ "$status" = 0 ] && [ "$after" = 0 ]; then
    echo "cli_wine: ptt on: PTT 1 while held, 0 after Ctrl+C (exit 0)"
  else
    fail "ptt on: PTT $held while held, $after after Ctrl+C, exit $status $(cat ptt.err)"
  fi
else
  kill "$pid" 2>/dev/null || true
  fail "ptt on: the rig was never keyed $(cat ptt.err)"
fi

# A port that does not fit the way chosen: refused alike, the rig untouched.
same "RTS given a daemon's address" ptt test --ptt rts --rig-port "127.0.0.1:$live"
[ "$(rig_ptt "$live")" = 0 ] || fail "the rig was keyed by a refused ptt test"

rig_daemon_start
frozen=$rig_port
kill -STOP "$rig_pid"
gone=$(rig_unused_port)
for c in "frozen|$frozen|демон рации 127.0.0.1:$frozen не ответил за 500 мс" \
         "gone|$gone|нет связи с демоном рации 127.0.0.1:$gone ("; do
  IFS='|' read -r what p says <<<"$c"
  t0=$(now)
  status=0
  win ptt test --rig-port "127.0.0.1:$p" >ptt.out 2>ptt.err || status=$?
  took=$(since "$t0")
  if [ "$status" = 3 ] && grep -qF "veskor-cli: ошибка PTT: $says" ptt.err && awk -v t="$took" 'BEGIN { exit !(t < 6) }'; then
    echo "cli_wine: a $what daemon: exit 3 after $took s: $(head -1 ptt.err)"
  else
    fail "a $what daemon: exit $status after $took s: $(cat ptt.err)"
  fi
done

exit "$failed"
