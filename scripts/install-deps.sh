#!/usr/bin/env bash
# Installs every Debian package the project needs, and only what is missing.
# Safe to run again: a second run does nothing but check.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  qt6-base-dev qt6-svg-dev libgl-dev libpulse-dev pulseaudio pulseaudio-utils
  xvfb xauth xdotool imagemagick x11-utils xclip openbox xdg-utils
  libsndfile1-dev libsoxr-dev nlohmann-json3-dev libcli11-dev
  dpkg-dev desktop-file-utils appstream
  libhamlib-dev libhamlib-utils
)
# The Windows build and its tests under Wine (scripts/test-windows.sh): only with
# --windows.
if [ "${1:-}" = "--windows" ]; then
  packages+=(g++-mingw-w64-x86-64-posix googletest wine wine64 nsis librsvg2-bin zip)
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

missing=()
for p in "${packages[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then
    missing+=("$p")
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
