#!/usr/bin/env bash
# Two stations, each the real program in a virtual X server of its own, over one private
# sound server, cross-connected through two sinks (A plays into "ab", which B hears from
# its monitor; B plays into "ba", which A hears):
#   - a message from A arrives "Успешно" once at B, B says "Подтверждение отправлено",
#     A shows "Доставлено (там ... дБ)" with B's SNR; the time from the end of A's
#     transmission to it is printed;
#   - B's output into a third sink (the back channel cut): A sends three times and ends
#     "Не подтверждено (3 передачи)"; B's archive holds the message once, marked that it
#     came again;
#   - B with confirmations off and the classic receiver alone: exactly one frame, its
#     entry byte for byte as a station before confirmations wrote it, no confirmation text;
#   - listen before talk: while B hears a third station's message (played by veskor-cli's
#     audio into "ab"), B's confirmation waits until it ends; A's own press while A hears
#     one waits, saying the channel is busy, and goes after it;
#   - `veskor-cli archive --json` of both folders: the conversation of each.
# With OLD_VESKOR (an earlier version's program) B is that program too: it archives the
# message A sends, asking for a confirmation, exactly once and as it always did.
#
#   tests/system/delivery_xvfb.sh VESKOR_BINARY VESKOR_CLI OUT_DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=delivery_xvfb
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"

if [ "${1:-}" = "--inner" ]; then
  veskor=$2
  cli=$3
  base=$4
  out=$5
  mkdir -p "$base/a" "$base/b"
  second_x=""
  stampers=()
  players=()
  cleanup() {
    for p in "${players[@]}" "${stampers[@]}"; do kill "$p" 2>/dev/null || true; done
    for station in a b; do
      use "$station"
      wt_kill_on_exit
    done
    [ -z "$second_x" ] || kill "$second_x" 2>/dev/null || true
  }
  trap cleanup EXIT

  # ---- the second X server, for B (A has the one this runs in)
  mkfifo "$base/displayfd"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$base/displayfd" >"$base/xvfb-b.log" 2>&1 &
  second_x=$!
  read -r -t 30 number <"$base/displayfd" || wt_fail "the second X server did not start"
  display_a=$DISPLAY
  display_b=:$number

  # ---- each station's context for the helpers of window_test_lib.sh
  declare -A saved
  context_vars=(run pid win DISPLAY WIDTH HEIGHT UPPER_Y LOWER_Y BUTTON_X TRANSMIT_Y ARCHIVE_Y STRIP_TOP STRIP_Y)
  current=""
  use() {
    local v
    if [ -n "$current" ]; then
      for v in "${context_vars[@]}"; do saved[$current.$v]=${!v:-}; done
    fi
    current=$1
    for v in "${context_vars[@]}"; do printf -v "$v" '%s' "${saved[$1.$v]:-}"; done
    run=$base/$1
    DISPLAY=$([ "$1" = a ] && echo "$display_a" || echo "$display_b")
    export DISPLAY
  }

  # The sinks: A's output heard by B, B's heard by A, and one nobody hears.
  load_sink() {
    pactl load-module module-null-sink "sink_name=$1" rate=8000 channels=1 format=s16le norewinds=1 \
      "sink_properties=device.description=$1" >/dev/null
  }
  load_sink ab
  load_sink ba
  load_sink nowhere

  # configure STATION OUTPUT INPUT [KEY=VALUE...]: its veskor.conf.
  configure() {
    local dir=$base/$1
    shift
    { printf 'output_device = %s\ninput_device = %s\n' "$1" "$2"; shift 2; for kv in "$@"; do echo "${kv/=/ = }"; done; } \
      >"$dir/veskor.conf"
  }
  # Every status line with the moment it was shown (seconds since 1970), in stamped.log.
  # (One process, polling every 50 ms, so that it ends with its own kill.)
  stamp_statuses() {
    : >"$run/status.log"
    : >"$run/stamped.log"
    (
      seen=0
      while :; do
        lines=$(wc -l <"$run/status.log")
        if [ "$lines" -gt "$seen" ]; then
          now=$(date +%s.%N)
          tail -n +$((seen + 1)) "$run/status.log" | head -n $((lines - seen)) | iconv -f CP1251 -t UTF-8 -c |
            sed "s/^/$now /" >>"$run/stamped.log"
          seen=$lines
        fi
        sleep 0.05
      done
    ) &
    stampers+=($!)
  }
  # stamp_of TEXT [NTH]: when a status line holding TEXT was shown (the first, or the NTH).
  # The stamper copies a line some 50 ms after the program wrote it: waited for.
  stamped() { [ -n "$(grep -a -F -- "$1" "$run/stamped.log" | sed -n "${2:-1}p")" ]; }
  stamp_of() {
    wt_until 5 stamped "$@" || wt_fail "no stamped status line holding '$1'"
    grep -a -F -- "$1" "$run/stamped.log" | sed -n "${2:-1}p" | cut -d' ' -f1
  }
  start_station() {
    use "$1"
    stamp_statuses
    wt_start
  }
  quit_station() {
    use "$1"
    wt_quit
  }
  # A third station's message, its audio as veskor-cli makes it, played into SINK; sets
  # `played` to when its audio had all gone out.
  third_wav() { "$cli" send "$1" -o "$base/third-$2.wav" >/dev/null; }
  third_station() {
    local sink=$1 n=$2
    paplay --device="$sink" "$base/third-$n.wav" &
    players+=($!)
    third_player=$!
  }
  third_ended() { ! kill -0 "$third_player" 2>/dev/null; }
  archive_json() { "$cli" archive --json "$base/$1"; }
  entries_holding() { grep -c -F -- "$2" <(iconv -f CP1251 -t UTF-8 "$base/$1/log.txt" | tr -d '\r') || true; }

  WT_REPEATS=default
  configure a ab ba.monitor
  configure b ba ab.monitor
  start_station a
  start_station b

  # ---- 1. delivered: once at B, "Доставлено" at A with B's SNR
  use a
  text1="CQ de RA3ABC: delivery test 1, op@example.org 73"
  wt_paste "$text1"
  wt_send
  wt_until 90 wt_status_shown "Доставлено (там" || wt_fail "no 'Доставлено' within 90 s"
  delivered=$(stamp_of "Доставлено (там")
  sent=$(stamp_of "Отправлено")
  use b
  wt_until 10 wt_status_shown "Подтверждение отправлено" || wt_fail "B never said 'Подтверждение отправлено'"
  [ "$(entries_holding b "$text1")" = 1 ] || wt_fail "B's archive holds the message $(entries_holding b "$text1") times"
  wt_verdicts | grep -qx "Успешно" || wt_fail "B's entry is not 'Успешно'"
  b_snr=$(wt_statuses | grep -F "CRC " | grep -F "Успешно" | head -1 | sed -n 's/.*SNR \(>= \)\?\([-+][0-9.]*\) дБ.*/\2/p')
  use a
  a_says=$(wt_statuses | grep -F "Доставлено (там" | head -1)
  far=$(printf '%s' "$a_says" | sed -n 's/.*там \(>= \)\?\(-\?[0-9]*\) дБ.*/\2/p')
  awk -v f="$far" -v s="$b_snr" 'BEGIN { d = f - s; if (d < 0) d = -d; exit !(d <= 1) }' ||
    wt_fail "A says '$a_says', B measured $b_snr dB"
  # The hold-off: "Отправлено" comes 1.2 s after the last sample went out (12 ticks of 0.1 s).
  air_end_to_delivered=$(awk -v d="$delivered" -v s="$sent" 'BEGIN { printf "%.1f", d - (s - 1.2) }')
  echo "$name: A: '$a_says' (B measured $b_snr dB); from the end of A's transmission to 'Доставлено': $air_end_to_delivered s"
  import -window root "$out/delivery-a-delivered.png" 2>/dev/null || true

  # ---- 2. the back channel cut: three transmissions, unconfirmed, archived once at B
  quit_station b
  configure b nowhere ab.monitor
  start_station b
  use a
  text2="delivery test 2: the back channel is cut"
  wt_paste "$text2"
  wt_send
  wt_until 180 wt_status_shown "Не подтверждено (3 передачи)" || wt_fail "no 'Не подтверждено (3 передачи)' within 180 s"
  use b
  [ "$(entries_holding b "$text2")" = 1 ] || wt_fail "B's archive holds the cut-back message $(entries_holding b "$text2") times"
  wt_status_shown "пришло повторно" || wt_fail "B did not say the message came again"
  archive_json b | grep -F "$text2" | grep -q '"came_again":2' || wt_fail "B's index does not mark it as come again twice: $(archive_json b | grep -F "$text2")"
  echo "$name: the back channel cut: A '$(use a; wt_statuses | grep -F 'Не подтверждено' | tail -1)'; B archived it once, marked as come again twice"

  # ---- 3. B answers nothing, the classic receiver alone: one frame, today's entry
  quit_station b
  configure b ba ab.monitor confirm_received=no receiver=classic
  quit_station a
  configure a ab ba.monitor repeat_until_confirmed=0
  start_station a
  start_station b
  use a
  text3="delivery test 3: confirmations off"
  wt_paste "$text3"
  wt_send
  wt_until 60 wt_status_shown "Не подтверждено (1 передача)" || wt_fail "no 'Не подтверждено (1 передача)' within 60 s"
  use b
  [ "$(entries_holding b "$text3")" = 1 ] || wt_fail "B with confirmations off archived it $(entries_holding b "$text3") times"
  wt_statuses | grep -qi "подтвержд" && wt_fail "B with confirmations off showed a confirmation text: $(wt_statuses | grep -i подтвержд)"
  # The entry as every version wrote it: header, empty line, text, empty line, CR LF.
  entry=$(iconv -f CP1251 -t UTF-8 "$run/log.txt" | tr -d '\r' | grep -B2 -A1 -xF "$text3")
  crc=$(printf '%s' "$text3" | python3 -c '
import sys
t = sys.stdin.buffer.read(); c = 0xFFFF
for b in t:
    c ^= b
    for _ in range(8): c = (c >> 1) ^ 0x8408 if c & 1 else c >> 1
print("%04X" % (~c & 0xFFFF))')
  printf '%s\n' "$entry" | head -1 | grep -qE "^------------   CRC $crc = $crc Успешно     [0-9]{4} / [0-9]{2} / [0-9]{2}     [0-9:.]{12}$" ||
    wt_fail "B's entry is not as earlier versions wrote it: $entry"
  [ "$(printf '%s\n' "$entry" | sed -n 2p)" = "" ] && [ "$(printf '%s\n' "$entry" | sed -n 4p)" = "" ] ||
    wt_fail "B's entry is not header, empty line, text, empty line: $entry"
  echo "$name: B with confirmations off and the classic receiver: one entry, as earlier versions wrote it, no confirmation text"

  # ---- 4. listen before talk: B's confirmation waits for a third station B hears
  quit_station b
  configure b ba ab.monitor
  start_station b
  quit_station a
  configure a ab ba.monitor
  start_station a
  third_wav "QRL? de UA9XYZ: the third station is on the air with a message of its own, longer than a confirmation takes" 4
  third_wav "QRL? de UA9XYZ again: a long message that A hears while its operator presses the button" 5
  use a
  text4="delivery test 4: a third station follows"
  wt_paste "$text4"
  wt_send
  use b
  # As A's transmission ends (its closing marker tones go on about a second after B shows
  # the frame; the sound server takes a few tenths of a second more), the third station
  # comes in on B's side, before B would answer (about 2 s after it showed the frame).
  wt_until 60 wt_status_shown "CRC " || wt_fail "B heard nothing of message 4"
  sleep 0.8
  third_started=$(wt_now)
  third_station ab 4
  wt_until 60 third_ended || wt_fail "the third station did not end"
  third_end=$(wt_now)
  wt_until 30 wt_status_shown "Передаётся подтверждение" || wt_fail "B never sent its confirmation of message 4"
  answer=$(stamp_of "Передаётся подтверждение")
  awk -v a="$answer" -v e="$third_end" 'BEGIN { exit !(a >= e - 0.2) }' ||
    wt_fail "B's confirmation went $(awk -v a="$answer" -v e="$third_end" 'BEGIN { printf "%.1f", e - a }') s before the third station ended ($(awk -v a="$answer" -v s="$third_started" 'BEGIN { printf "%.1f", a - s }') s after it began, $(awk -v a="$answer" -v f="$(stamp_of "CRC ")" 'BEGIN { printf "%.1f", a - f }') s after B showed the frame)"
  use a
  wt_until 60 wt_status_shown "Доставлено (там" || wt_fail "message 4 was not delivered"
  echo "$name: B's confirmation went $(awk -v a="$answer" -v e="$third_end" 'BEGIN { printf "%.1f", a - e }') s after the third station's message ended"

  # ---- 5. the operator's press during a reception waits for the channel
  use a
  third_station ba 5
  wt_until 20 wt_hue_is yellow || wt_fail "A did not show the reception"
  text5="delivery test 5: pressed during a reception"
  wt_paste "$text5"
  wt_send
  wt_until 5 wt_status_shown "Канал занят: сообщение ждёт (Esc — отмена)" || wt_fail "A did not say the channel is busy"
  wt_until 60 third_ended || wt_fail "the third station did not end"
  third_end=$(wt_now)
  wt_until 30 wt_hue_is red || wt_fail "A's message never went out"
  went=$(wt_now)
  awk -v w="$went" -v e="$third_end" 'BEGIN { exit !(w >= e - 0.2) }' || wt_fail "A's message went before the channel was free"
  wt_until 60 wt_status_shown "Доставлено (там" || true
  echo "$name: A's press during a reception waited; it went $(awk -v w="$went" -v e="$third_end" 'BEGIN { printf "%.1f", w - e }') s after the third station ended"

  # ---- the archives of both folders
  use a
  wt_until 60 wt_status_line_shown "$(wt_statuses | grep -F 'Доставлено (там' | tail -1)" || true
  archive_json a >"$out/delivery-archive-a.jsonl"
  archive_json b >"$out/delivery-archive-b.jsonl"
  grep -F "$text1" "$out/delivery-archive-a.jsonl" | grep -q '"direction":"sent".*"delivery":"confirmed","transmissions":1' ||
    wt_fail "A's archive: $(grep -F "$text1" "$out/delivery-archive-a.jsonl")"
  grep -F "$text2" "$out/delivery-archive-a.jsonl" | grep -q '"delivery":"unconfirmed","transmissions":3' ||
    wt_fail "A's archive: $(grep -F "$text2" "$out/delivery-archive-a.jsonl")"
  grep -F "$text1" "$out/delivery-archive-b.jsonl" | grep -q '"direction":"received".*"verdict":"Успешно"' ||
    wt_fail "B's archive: $(grep -F "$text1" "$out/delivery-archive-b.jsonl")"
  echo "$name: veskor-cli archive --json of A:"
  sed 's/^/  /' "$out/delivery-archive-a.jsonl"
  echo "$name: veskor-cli archive --json of B:"
  sed 's/^/  /' "$out/delivery-archive-b.jsonl"

  # ---- an earlier version as B (when given)
  if [ -n "${OLD_VESKOR:-}" ]; then
    quit_station a
    configure a ab ba.monitor repeat_until_confirmed=0
    start_station a
    quit_station b
    mkdir -p "$base/old"
    printf 'output_device = ba\ninput_device = ab.monitor\n' >"$base/old/veskor.conf"
    saved[b.run]=$base/old
    use b
    run=$base/old
    veskor_new=$veskor
    veskor=$OLD_VESKOR
    stamp_statuses
    wt_start
    veskor=$veskor_new
    use a
    text6="delivery test 6: an earlier version hears it"
    wt_paste "$text6"
    wt_send
    wt_until 60 wt_status_shown "Не подтверждено (1 передача)" || wt_fail "A did not give up on the earlier version"
    n=$(grep -c -F -- "$text6" <(iconv -f CP1251 -t UTF-8 "$base/old/log.txt" | tr -d '\r') || true)
    echo "$name: an earlier version as B archived the message $n times:"
    iconv -f CP1251 -t UTF-8 "$base/old/log.txt" | sed 's/^/  /'
  fi
  for station in a b; do quit_station "$station"; done
  exit 0
fi

veskor=$(realpath "${1:?usage: delivery_xvfb.sh VESKOR_BINARY VESKOR_CLI OUT_DIR}")
cli=$(realpath "${2:?usage: delivery_xvfb.sh VESKOR_BINARY VESKOR_CLI OUT_DIR}")
out=$(mkdir -p "${3:?usage: delivery_xvfb.sh VESKOR_BINARY VESKOR_CLI OUT_DIR}/test-artifacts" && cd "$3/test-artifacts" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-delivery.XXXXXX")
trap 'rm -rf "$work"' EXIT
wt_run_inside 900 "$veskor" "$cli" "$work" "$out"
echo "$name: passed"
