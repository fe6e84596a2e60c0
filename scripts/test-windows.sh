#!/usr/bin/env bash
# Builds the Windows program (the windows preset: mingw-w64, static runtime, libsndfile
# and libsoxr cross-built from Debian's sources by scripts/build-windows-libs.sh and
# kept in build/windows-libs) and tests it under Wine: the core's unit tests as Windows
# programs (their exit codes), keying through the real rig daemon, veskor-cli.exe
# against the Linux veskor-cli (tests/system/cli_wine.sh), then the real veskor.exe in
# a virtual X server with a private sound server, keying the rig daemon
# (tests/system/window_wine_xvfb.sh). Everything Wine writes goes to a private prefix
# that is removed afterwards; the screenshots stay in build/windows/screenshots.
#
#   scripts/test-windows.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
started=$(date +%s)

bash scripts/install-deps.sh --windows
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
cmake --preset windows "${launcher[@]}" >/dev/null
unit_tests=(unit_station unit_text unit_link unit_modem unit_mfsk rig_win32)
cmake --build --preset windows -j 2 --target veskor veskor-cli veskor_zip veskor_installer "${unit_tests[@]}" \
  platform_win32 sound_win32
build=$root/build/windows

work=$(mktemp -d "${TMPDIR:-/tmp}/veskor-windows.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
daemons=()
cleanup() {
  # The rig daemons this script started, by their process ids.
  for pid in "${daemons[@]}"; do
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # The prefix's own server, started by this script's Wine programs.
  if [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

boot_start=$(date +%s.%N)
env -u DISPLAY timeout 300 wineboot -i >"$work/wineboot.log" 2>&1 || {
  cat "$work/wineboot.log" >&2
  echo "test-windows: wineboot failed" >&2
  exit 1
}
wineserver -w
boot_end=$(date +%s.%N)
awk -v a="$boot_start" -v b="$boot_end" 'BEGIN { printf "test-windows: a fresh Wine prefix took %.1f s\n", b - a }'

failed=0
# run_test NAME COMMAND...: one test program; its exit code decides.
run_test() {
  local name=$1 status=0
  shift
  # Each program gets a Wine server of its own: the one an earlier program started
  # keeps that program's display (or none) for its desktop, and windows of a later
  # program in a virtual X server could then not be made.
  timeout 120 wineserver -w || true
  (cd "$work" && "$@") || status=$?
  if [ "$status" = 0 ]; then
    echo "test-windows: $name passed"
  else
    echo "test-windows: $name failed (exit code $status)" >&2
    failed=1
  fi
}

# Stand-in radios for the keying tests: the rig-control package's daemon with its dummy
# rig on free ports of 127.0.0.1, one that answers and one stopped (SIGSTOP), and a
# port where nothing listens.
free_port() {
  local p
  for p in $(seq $((44200 + RANDOM % 2000)) 46300); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return 0
    fi
  done
  return 1
}
start_rig_daemon() {  # sets $rig_port and $rig_pid
  local attempt i
  for attempt in 1 2 3; do
    rig_port=$(free_port)
    rigctld -m 1 -P RIG -T 127.0.0.1 -t "$rig_port" &
    rig_pid=$!
    daemons+=("$rig_pid")
    for i in $(seq 1 100); do
      [ "$(rigctl -m 2 -r "127.0.0.1:$rig_port" t 2>/dev/null)" = 0 ] && return 0
      kill -0 "$rig_pid" 2>/dev/null || break
      sleep 0.05
    done
  done
  echo "test-windows: rigctld did not start" >&2
  exit 1
}
start_rig_daemon
export VESKOR_TEST_RIG_DAEMON=127.0.0.1:$rig_port
start_rig_daemon
kill -STOP "$rig_pid"
export VESKOR_TEST_RIG_FROZEN=127.0.0.1:$rig_port
export VESKOR_TEST_RIG_GONE=127.0.0.1:$(free_port)

# The receiver's golden digests fold the exact bits of every double it computes, and
# the Windows C runtime's sin, cos and exp differ from glibc's in the last bit: those
# digests are Linux's. Every other unit test runs as it is.
for t in "${unit_tests[@]}"; do
  filter=()
  [ "$t" = unit_mfsk ] && filter=(--gtest_filter=-ReceiverGolden.EveryResultMatchesTheRecordedDigest)
  run_test "$t.exe" timeout 900 wine "$build/tests/$t.exe" --gtest_brief=1 "${filter[@]}"
done

# The Win32 backend itself: windows and files in a virtual X server, sound through the
# private sound server's loopback.
run_test platform_win32.exe env -u DISPLAY timeout 300 bash "$root/scripts/with-display.sh" \
  wine "$build/tests/platform_win32.exe" --gtest_brief=1
# 50 ms held in the sound server for Wine's driver, as in the window test below.
run_test sound_win32.exe env -u DISPLAY timeout 120 bash "$root/scripts/with-pulse.sh" \
  env PULSE_LATENCY_MSEC=50 wine "$build/tests/sound_win32.exe" --gtest_brief=1

# The installer, silent, into the prefix's Program Files; then its uninstaller, which
# hands over to a copy of itself in the temporary folder and returns at once: the
# prefix's server ends when that copy is done.
installer=$(ls "$build"/package/veskor-*-setup-x64.exe)
programs=$(winepath -u 'C:\Program Files\Veskor' 2>/dev/null)
if env -u DISPLAY timeout 120 wine "$installer" /S && [ -f "$programs/veskor.exe" ] && [ -f "$programs/uninstall.exe" ] &&
  cmp -s "$programs/veskor.exe" "$build/app/veskor.exe" && cmp -s "$programs/veskor-cli.exe" "$build/tools/veskor-cli.exe"; then
  echo "test-windows: the installer put veskor.exe, veskor-cli.exe and the uninstaller into $programs"
  env -u DISPLAY timeout 120 wine "$programs/uninstall.exe" /S >/dev/null 2>&1 || true
  timeout 120 wineserver -w
  if [ ! -e "$programs/veskor.exe" ] && [ ! -e "$programs/veskor-cli.exe" ]; then
    echo "test-windows: the uninstaller removed it"
  else
    echo "test-windows: the uninstaller left veskor.exe behind" >&2
    failed=1
  fi
else
  echo "test-windows: the installer did not install veskor.exe" >&2
  failed=1
fi

run_test cli_wine.sh env -u DISPLAY bash "$root/tests/system/cli_wine.sh" "$build/tools/veskor-cli.exe" "$linux_cli"

# The installer's first page (a screenshot), before it is run silently below.
run_test installer_page_wine.sh env -u DISPLAY bash "$root/tests/system/installer_page_wine.sh" \
  "$(ls "$build"/package/veskor-*-setup-x64.exe)" "$build/screenshots"

# The window at 96 and 144 dots per inch (screenshots in build/windows/screenshots).
run_test window_dpi_wine.sh env -u DISPLAY bash "$root/tests/system/window_dpi_wine.sh" "$build/app/veskor.exe" \
  "$build/screenshots"

env -u DISPLAY bash tests/system/window_wine_xvfb.sh "$build/app/veskor.exe" "$build/screenshots" \
  "${VESKOR_TEST_RIG_DAEMON#*:}" || failed=1

echo "test-windows: $(( $(date +%s) - started )) s in all"
exit "$failed"
