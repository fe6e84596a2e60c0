#!/usr/bin/env bash
# Builds the Windows program (the windows preset: mingw-w64, static runtime, libsndfile
# and libsoxr cross-built from Debian's sources by scripts/build-windows-libs.sh and
# kept in build/windows-libs) and tests it under Wine: every test the Windows build
# registers with CTest (the unit test programs, the Win32 backend's own tests, keying
# through the real rig daemon, veskor-cli.exe against the Linux veskor-cli, the
# installer, and the real veskor.exe in a virtual X server with a private sound
# server). Each test runs in a Wine prefix of its own, copied from one fresh prefix
# booted here (scripts/with-wine.sh), so they run two at a time; every prefix is
# removed afterwards. The screenshots stay in build/windows/screenshots.
#
#   scripts/test-windows.sh [--build-only | --tests-only] [CTEST_ARGS...]
#   e.g. scripts/test-windows.sh -R cli_wine
# --build-only stops after the build; --tests-only runs the tests of the build there is.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
started=$(date +%s)
build=1
tests=1
case "${1:-}" in
  --build-only) tests=0; shift ;;
  --tests-only) build=0; shift ;;
esac

bash scripts/install-deps.sh --tests --windows
build_windows() {
  bash scripts/build-windows-libs.sh "$root/build/windows-libs"

  # The Linux veskor-cli that veskor-cli.exe is compared with: the one the Linux tests
  # built (build/ci under CI, build/release otherwise), built here when missing.
  linux_preset=release
  [ "${CI:-}" = "true" ] && linux_preset=ci
  linux_cli=$root/build/$linux_preset/tools/veskor-cli
  if [ ! -x "$linux_cli" ]; then
    cmake --preset "$linux_preset" >/dev/null
    cmake --build --preset "$linux_preset" --target veskor-cli
  fi

  # ccache for the cross compiler as for the native one.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake --preset windows "${launcher[@]}" -DVESKOR_LINUX_CLI="$linux_cli" >/dev/null
  # Everything, and the packages the installer tests run.
  cmake --build --preset windows -j 2 --target all veskor_zip veskor_installer
}
[ "$build" = 0 ] || build_windows
[ "$tests" = 1 ] || exit 0

# One fresh prefix, the template of every test's own.
work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-windows.XXXXXX")
trap 'rm -rf "$work"' EXIT
boot_start=$(date +%s.%N)
WINEPREFIX=$work/template WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  env -u DISPLAY timeout 300 wineboot -i >"$work/wineboot.log" 2>&1 || {
  cat "$work/wineboot.log" >&2
  echo "test-windows: wineboot failed" >&2
  exit 1
}
WINEPREFIX=$work/template wineserver -w
boot_end=$(date +%s.%N)
awk -v a="$boot_start" -v b="$boot_end" 'BEGIN { printf "test-windows: a fresh Wine prefix took %.1f s\n", b - a }'
export VESKOR_WINE_TEMPLATE=$work/template

status=0
env -u DISPLAY ctest --preset windows -j 2 "$@" || status=$?
echo "test-windows: $(( $(date +%s) - started )) s in all"
exit "$status"
