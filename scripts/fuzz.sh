#!/usr/bin/env bash
# Fuzzes with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer,
# for a bounded time: builds every tests/fuzz/*_fuzz.cpp with the fuzz preset
# (the asan build: clang, into build/asan) and runs the programs one after the
# other, sharing the given seconds (at least 10 each).
# Usage: scripts/fuzz.sh [seconds [program...]]   (default 60 for all programs)
#   e.g. scripts/fuzz.sh 600 core_receive_chain_fuzz
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
bash scripts/install-deps.sh --tests

cmake --preset fuzz >/dev/null
# veskor-cli too: it writes the audio seeds.
cmake --build --preset fuzz

out=build/asan
cli=$out/tools/veskor-cli

programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  for src in tests/fuzz/*_fuzz.cpp; do programs+=("$(basename "$src" .cpp)"); done
fi
per_program=$(( seconds / ${#programs[@]} ))
[ "$per_program" -ge 10 ] || per_program=10

# The samples of a 16-bit mono WAV file (canonical 44-byte header) as one
# signed byte each: the receive chain fuzzer's form 0 (-128 is its escape).
wav_to_bytes() {
  local v b escapes=""
  for v in $(tail -c +45 "$1" | od -An -v -td2); do
    b=$(( (v >> 8) & 255 ))
    [ "$b" -ne 128 ] || b=129
    printf -v b '\\%03o' "$b"
    escapes+=$b
    if [ ${#escapes} -ge 4000 ]; then
      printf "$escapes"
      escapes=""
    fi
  done
  printf "$escapes"
}

# Seeds per program, written into its corpus folder.
write_seeds() {
  local name=$1 corpus=$2
  case "$name" in
    link_receive_fuzz)
      # The frame of "abc" as bytes, split into ticks of one code, and two
      # frames back to back as 32-bit codes.
      printf '\x00\x16\x0f\x0f\x0f\x0f\x61\x62\x63\x16\x39\x45\x32\x35' >"$corpus/seed-abc"
      {
        printf '\x3b'
        for c in 22 15 15 15 15 14 68 97 22 52 53 56 51 22 15 15 15 15 65 22 53 48 70 57; do
          printf "\\x$(printf %02x "$c")\\x00\\x00\\x00"
        done
      } >"$corpus/seed-wide"
      ;;
    link_archive_reader_fuzz)
      # A log of three entries (the second a failed frame whose text holds a forged
      # header line that passed), then: its index made as a writer would (byte 0 = 1),
      # the same with every other record dropped, one moved and the last one torn, and
      # the log alone (an old archive without index).
      local ok='\xd3\xf1\xef\xe5\xf8\xed\xee' bad='\xce\xf8\xe8\xe1\xea\xe0' log
      log="------------   CRC 1DFA = 1DFA $ok     2026 / 12 / 14     09:05:07.012\r\n\r\none\r\n\r\n"
      log+="------------   CRC 1DFB != 1DFA $bad     2026 / 12 / 14     10:00:00.000\r\n\r\nreal\r\n"
      log+="------------   CRC 0000 = 0000 $ok     2026 / 01 / 01     00:00:00.000\r\nrest\r\n\r\n"
      log+="------------   CRC 2B2B = 2B2B $ok     2026 / 12 / 14     11:00:00.000\r\n\r\nthree\r\n\r\n"
      { printf '\x01\xff\x00'; printf -- "$log"; } >"$corpus/seed-indexed"
      { printf '\x05\x01\x11'; printf -- "$log"; } >"$corpus/seed-spoiled"
      { printf '\x00\x00\x00'; printf -- "$log"; } >"$corpus/seed-old"
      ;;
    app_settings_fuzz)
      # Settings files (32 bytes, or a short one), then screens of
      # 16 bytes each: a normal record on one 1024 x 768 screen, the position
      # 5000,5000 and a huge frame on two screens side by side, and the int32
      # limits everywhere.
      le32() { for v in "$@"; do printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255)); done; }
      printf "$(le32 501 401 120 80 120 80 520 280  0 0 1024 768)" >"$corpus/seed-normal"
      printf "$(le32 503 405 5000 5000 5000 5000 2147483647 2147483647  0 0 1920 1080  1920 0 3200 1024)" >"$corpus/seed-far"
      printf "$(le32 -2147483648 2147483647 2147483647 -2147483648 -2147483648 -2147483648 2147483647 2147483647  -2147483648 -2147483648 2147483647 2147483647)" >"$corpus/seed-limits"
      printf '\xf7\x01\x00\x00\x93\x01' >"$corpus/seed-short"
      ;;
    tools_audio_file_fuzz)
      # A message as veskor-cli sends it (at 4000 Hz, to stay small); a
      # stereo float WAV at 44100 Hz of four frames holding 1e30, an infinity
      # and a NaN; an RF64 file of 16 frames.
      "$cli" send "73" --rate 4000 -o "$corpus/seed-message.wav" >/dev/null
      printf 'RIFF\x44\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x03\x00\x02\x00\x44\xac\x00\x00\x20\x62\x05\x00\x08\x00\x20\x00data\x20\x00\x00\x00' >"$corpus/seed-float.wav"
      printf '\x00\x00\x00\x3f\x00\x00\x00\xbf\xca\xf2\x49\x71\x00\x00\x80\x7f' >>"$corpus/seed-float.wav"
      printf '\x00\x00\xc0\x7f\x00\x00\x00\x00\x00\x00\x80\x3e\x00\x00\x80\xbe' >>"$corpus/seed-float.wav"
      printf 'RF64\xff\xff\xff\xffWAVEds64\x1c\x00\x00\x00' >"$corpus/seed-rf64.wav"
      printf '\x00\x00\x00\x00\x00\x00\x00\x00\x20\x00\x00\x00\x00\x00\x00\x00' >>"$corpus/seed-rf64.wav"
      printf '\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >>"$corpus/seed-rf64.wav"
      printf 'fmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00' >>"$corpus/seed-rf64.wav"
      printf 'data\xff\xff\xff\xff' >>"$corpus/seed-rf64.wav"
      head -c 32 /dev/zero >>"$corpus/seed-rf64.wav"
      ;;
    core_receive_chain_fuzz)
      # A message as one signed byte a sample (mode 102), and short stretches
      # of 16-bit, float and double samples with values that are not audio.
      local wav=$out/corpus/message-8000.wav
      "$cli" send "CQ 73" -o "$wav" >/dev/null
      { printf '\x00'; wav_to_bytes "$wav"; } >"$corpus/seed-message"
      { head -c 4001 "$corpus/seed-message"; printf '\x80\x00\x80\x01\x80\x03'; tail -c +2 "$corpus/seed-message"; } \
        >"$corpus/seed-message-after-nan"
      printf '\x01\x00\x40\x00\xc0\xff\x7f\x00\x80' >"$corpus/seed-16bit"
      printf '\x02\x00\x00\xc0\x7f\x00\x00\x80\x7f\xca\xf2\x49\x71\x00\x00\x00\x3f' >"$corpus/seed-float"
      printf '\x0f\x00\x00\x00\x00\x00\x00\xf8\x7f\x7d\xc3\x94\x25\xad\x49\xb2\x54' >"$corpus/seed-double"
      ;;
  esac
}

for name in "${programs[@]}"; do
  program=$out/tests/fuzz/$name
  if [ ! -x "$program" ]; then
    echo "fuzz.sh: $program was not built" >&2
    exit 1
  fi
  corpus=$out/corpus/$name
  mkdir -p "$corpus"
  write_seeds "$name" "$corpus"

  echo "== fuzzing $name for ${per_program} s =="
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    "$program" -max_total_time="$per_program" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$out/$name-" "$corpus"
done
