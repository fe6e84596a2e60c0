#!/usr/bin/env bash
# Fuzzes with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer,
# for a bounded time: builds every tests/fuzz/*_fuzz.cpp with the fuzz preset
# (clang, into build/fuzz) and runs each program for the given seconds.
# Usage: scripts/fuzz.sh [seconds]   (default 60, per program)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
bash scripts/install-deps.sh

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

out=build/fuzz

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
  esac
}

for src in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$src" .cpp)
  program=$out/tests/fuzz/$name
  if [ ! -x "$program" ]; then
    echo "fuzz.sh: $program was not built" >&2
    exit 1
  fi
  corpus=$out/corpus/$name
  mkdir -p "$corpus"
  write_seeds "$name" "$corpus"

  echo "== fuzzing $name for ${seconds} s =="
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$out/$name-" "$corpus"
done
