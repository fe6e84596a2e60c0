#!/usr/bin/env bash
# Installs the Debian packages a command needs, and only what is missing. Safe to run
# again: a second run does nothing but check.
#
#   scripts/install-deps.sh [--tests] [--windows] [--list]
#
# Without options: what building and running the program need (scripts/run.sh).
# --tests adds the test tools (scripts/test.sh, scripts/fuzz.sh): GoogleTest, the
# benchmark library, clang for the fuzzers, a sound server, the virtual X server and
# the tools that drive windows in it, the rig daemon, the package checkers (lintian for the .deb).
# --windows adds the Windows cross build and Wine (scripts/test-windows.sh).
# --list prints the packages asked for, one a line, and installs nothing.
set -euo pipefail

# Building: the compiler, CMake, and the libraries' development packages.
build=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-svg-dev libgl-dev libpulse-dev
  libsndfile1-dev libsoxr-dev nlohmann-json3-dev libcli11-dev
  libhamlib-dev
)
# Running: the desktop's editor for "log.txt" and a sound server. An entry "a|b" is
# satisfied by either package; the first is installed when neither is there (a desktop
# with one sound server keeps it).
run=(xdg-utils "pulseaudio|pipewire-pulse")
tests=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  pulseaudio pulseaudio-utils
  xvfb xdotool imagemagick x11-utils xclip openbox wmctrl
  dpkg-dev desktop-file-utils appstream lintian
  libhamlib-utils
)
windows=(g++-mingw-w64-x86-64-posix googletest wine wine64 nsis librsvg2-bin zip)

packages=("${build[@]}" "${run[@]}")
list=0
for arg in "$@"; do
  case "$arg" in
    --tests) packages+=("${tests[@]}") ;;
    --windows) packages+=("${windows[@]}") ;;
    --list) list=1 ;;
    *) echo "usage: $0 [--tests] [--windows] [--list]" >&2; exit 2 ;;
  esac
done

if [ "$list" = 1 ]; then
  # An alternative is listed by its first choice.
  printf '%s\n' "${packages[@]%%|*}" | awk '!seen[$0]++'
  exit 0
fi

# What is installed: every package in state "installed", by name and by the
# names it provides (a virtual package counts once something provides it).
# One dpkg-query for all, and a package on hold or for another architecture
# (name:arch) counts as well.
declare -A installed=()
while read -r status name provides; do
  [ "$status" = installed ] || continue
  installed[${name%%:*}]=1
  provides=${provides// /}
  IFS=, read -ra provided <<<"$provides"
  for p in "${provided[@]}"; do
    installed[${p%%(*}]=1
  done
done < <(dpkg-query -W -f='${db:Status-Status} ${binary:Package} ${Provides}\n' 2>/dev/null || true)

declare -A asked=()
missing=()
for entry in "${packages[@]}"; do
  IFS='|' read -ra choices <<<"$entry"
  have=0
  for p in "${choices[@]}"; do
    [ -z "${installed[$p]:-}" ] || have=1
  done
  first=${choices[0]}
  if [ "$have" = 0 ] && [ -z "${asked[$first]:-}" ]; then
    missing+=("$first")
    asked[$first]=1
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}" >&2
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
