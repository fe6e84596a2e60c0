#!/usr/bin/env bash
# Build step of the Windows program: the window icons as .ico resources.
# make_icons.sh HOST_CXX OUT_DIR MANIFEST INCLUDE_DIR... : compiles dump_icons.cpp with
# the program's own icons.cpp for the build machine, runs it, and renders each SVG at
# 16, 24, 32 and 48 pixels into one .ico (rsvg-convert, then ImageMagick).
set -euo pipefail
cxx=$1 out=$2 manifest=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
includes=()
for d in "$@"; do includes+=(-I "$d"); done
mkdir -p "$out"
"$cxx" -std=c++20 -O0 "${includes[@]}" "$here/dump_icons.cpp" "$src/app/resources/icons.cpp" -o "$out/dump_icons"
"$out/dump_icons" "$out" "$manifest"
for svg in "$out"/icon_*.svg; do
  base=${svg%.svg}
  pngs=()
  for size in 16 24 32 48; do
    rsvg-convert -w "$size" -h "$size" "$svg" -o "$base-$size.png"
    pngs+=("$base-$size.png")
  done
  convert "${pngs[@]}" "$base.ico"
  rm -f "${pngs[@]}"
done
