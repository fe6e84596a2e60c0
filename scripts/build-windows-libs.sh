#!/usr/bin/env bash
# Cross-builds the audio-file libraries of veskor-cli.exe with mingw-w64 from Debian's
# own source packages: libsndfile (WAV, RF64 and the other formats it reads without
# further libraries; FLAC and Ogg would need four more libraries and are left out) and
# libsoxr. Static libraries and their pkg-config files land in PREFIX, which the
# windows preset finds (build/windows-libs by default); a second run with the same
# versions does nothing.
#
#   scripts/build-windows-libs.sh [PREFIX]
#
# The sources come with `apt-get source` from the archive the machine already uses: a
# deb-src entry for it is added when there is none (one file in
# /etc/apt/sources.list.d, written from the machine's own deb entries).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-$root/build/windows-libs}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
packages=(libsndfile libsoxr)

if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi

# The source versions the archive offers now; nothing to do when those are built.
source_version() { { apt-cache showsrc "$1" 2>/dev/null || true; } | awk '/^Version:/ { print $2 }' | sort -V | tail -1; }

add_source_entries() {
  local list=/etc/apt/sources.list.d/veskor-deb-src.sources tmp
  tmp=$(mktemp)
  # deb822 files: every stanza of type deb, as deb-src.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$list" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n"; OFS = "\n"; ORS = "\n\n" } {
           binary = 0
           for (i = 1; i <= NF; i++) if ($i ~ /^Types:/) {
             n = split(substr($i, 7), types, /[ \t]+/)
             for (j = 1; j <= n; j++) if (types[j] == "deb") binary = 1
             $i = "Types: deb-src"
           }
           if (binary) print }' "$f" >>"$tmp"
  done
  # One-line lists.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$tmp"
  done
  if [ ! -s "$tmp" ]; then
    rm -f "$tmp"
    echo "build-windows-libs: no deb entry to make a deb-src entry from" >&2
    exit 1
  fi
  # One-line entries go into a .list file of their own beside the deb822 one.
  grep -q '^deb-src ' "$tmp" && grep '^deb-src ' "$tmp" | "${as_root[@]}" tee "${list%.sources}.list" >/dev/null
  grep -v '^deb-src ' "$tmp" | "${as_root[@]}" tee "$list" >/dev/null
  rm -f "$tmp"
  echo "build-windows-libs: added deb-src entries ($list)" >&2
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null
}

versions=""
for p in "${packages[@]}"; do versions+="$p=$(source_version "$p") "; done
if [[ "$versions" == *"= "* ]]; then
  add_source_entries
  versions=""
  for p in "${packages[@]}"; do versions+="$p=$(source_version "$p") "; done
fi
if [ -f "$prefix/built" ] && [ "$(cat "$prefix/built")" = "$versions" ]; then
  exit 0
fi

started=$(date +%s)
work=$prefix/src
rm -rf "$work" "$prefix/lib" "$prefix/include"
mkdir -p "$work"
(cd "$work" && apt-get source -q "${packages[@]}" >"$work/apt-source.log" 2>&1) || {
  cat "$work/apt-source.log" >&2
  echo "build-windows-libs: apt-get source failed" >&2
  exit 1
}

# The project's own mingw-w64 toolchain; the libraries' checks run nothing under Wine.
cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DCMAKE_CROSSCOMPILING_EMULATOR=
       -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF)
if command -v ccache >/dev/null 2>&1; then
  cross+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
build() {
  local name=$1
  shift
  local src
  src=$(find "$work" -maxdepth 1 -type d -name "$name-*" | head -1)
  [ -n "$src" ] || { echo "build-windows-libs: no source tree of $name" >&2; exit 1; }
  if ! { cmake -S "$src" -B "$work/build-$name" "${cross[@]}" "$@" &&
         cmake --build "$work/build-$name" -j 2 && cmake --install "$work/build-$name"; } >"$work/$name.log" 2>&1; then
    tail -40 "$work/$name.log" >&2
    echo "build-windows-libs: building $name failed (log: $work/$name.log)" >&2
    exit 1
  fi
}

build libsoxr -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF
build libsndfile -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DENABLE_EXTERNAL_LIBS=OFF \
  -DENABLE_MPEG=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF -DENABLE_PACKAGE_CONFIG=ON

echo "$versions" >"$prefix/built"
echo "build-windows-libs: ${versions% } built in $(( $(date +%s) - started )) s into $prefix" >&2
