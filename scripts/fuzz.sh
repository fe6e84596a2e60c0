#!/usr/bin/env bash
# Fuzzes the link controller's receive processing with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer, for a bounded time.
# Built directly with clang++ (not through CMake) into build/fuzz.
# Usage: scripts/fuzz.sh [seconds]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
bash scripts/install-deps.sh

cxx=clang++
command -v clang++-14 >/dev/null 2>&1 && cxx=clang++-14

out=build/fuzz
mkdir -p "$out/corpus"
"$cxx" -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -Wall -Wextra -Wpedantic -Werror -I. \
  link/*.cpp station/station.cpp tests/fuzz/link_receive_fuzz.cpp \
  -o "$out/link_receive_fuzz"

# Seeds: the frame of "abc" as bytes, split into ticks of one code, and two
# frames back to back as 32-bit codes.
printf '\x00\x16\x0f\x0f\x0f\x0f\x61\x62\x63\x16\x39\x45\x32\x35' >"$out/corpus/seed-abc"
{
  printf '\x3b'
  for c in 22 15 15 15 15 14 68 97 22 52 53 56 51 22 15 15 15 15 65 22 53 48 70 57; do
    printf "\\x$(printf %02x "$c")\\x00\\x00\\x00"
  done
} >"$out/corpus/seed-wide"

echo "== fuzzing the link receive processing for ${seconds} s =="
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$out/link_receive_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus"
