#!/usr/bin/env bash
# The .deb as a user gets it: built by CPack from this build tree, unpacked into a
# scratch root, and the program started the way the desktop menu starts it (the
# desktop entry's Exec line, the home directory as working directory) in a virtual
# X server:
#   - the package depends on the Qt and sound libraries, and holds the programs, the
#     desktop entry, the icon and the metainfo in their freedesktop places, all valid;
#   - veskor-cli --version prints the project's version;
#   - the installed program keeps init.ini and veskor.conf in ~/.local/share/veskor,
#     not in the working directory, and a SIGTERM closes it in order.
#
#   tests/system/installed_deb_xvfb.sh BUILD_DIR VERSION DESKTOP_ID
set -euo pipefail

fail() {
  echo "installed_deb_xvfb: $*" >&2
  [ ! -s "${W:-/nonexistent}/veskor.err" ] || sed 's/^/  veskor: /' "$W/veskor.err" >&2
  exit 1
}

# shellcheck source=xvfb_window_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/xvfb_window_lib.sh"

if [ "${1:-}" = "--inner" ]; then
  W=$2
  exec_line=$3
  cd "$HOME"
  # The Exec line's program, found the way the desktop finds it: through PATH.
  read -ra argv <<<"$exec_line"
  "${argv[@]}" 2>"$W/veskor.err" &
  pid=$!
  find_veskor_window "$pid" || true
  [ -n "$win" ] || { kill "$pid" 2>/dev/null; fail "no window titled '  Veskor'"; }
  sleep 0.5
  kill -TERM "$pid"
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; fail "the program did not close on SIGTERM"; }
  wait "$pid" || fail "exit code $? after SIGTERM"
  exit 0
fi

build=$1
version=$2
id=$3
W=$(mktemp -d "${TMPDIR:-/tmp}/veskor-deb.XXXXXX")
trap 'rm -rf "$W"' EXIT

(cd "$build" && cpack --config CPackConfig.cmake -B "$W/pkg" >"$W/cpack.log" 2>&1) ||
  { cat "$W/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$W"/pkg/*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "cpack made no .deb"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6svg6 libpulse0; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), not $version"

root=$W/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/veskor usr/bin/veskor-cli "usr/share/applications/$id.desktop" \
  "usr/share/metainfo/$id.metainfo.xml" "usr/share/icons/hicolor/scalable/apps/$id.svg"; do
  [ -e "$root/$f" ] || fail "the package lacks /$f"
done
desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "the desktop entry is not valid"
grep -q '^Categories=.*HamRadio;' "$root/usr/share/applications/$id.desktop" || fail "no HamRadio category"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$id.metainfo.xml" >"$W/appstream.log" 2>&1 ||
  { cat "$W/appstream.log" >&2; fail "the metainfo is not valid"; }

[ "$("$root/usr/bin/veskor-cli" --version)" = "veskor-cli $version" ] || fail "veskor-cli --version"

# A private home, as a fresh user has it.
export HOME=$W/home XDG_RUNTIME_DIR=$W/run
unset XDG_DATA_HOME
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
export PATH=$root/usr/bin:$PATH
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/$id.desktop")
[ "$exec_line" = veskor ] || fail "unexpected Exec line: $exec_line"
bash "$(dirname "$0")/../../scripts/with-display.sh" bash "$0" --inner "$W" "$exec_line"

data=$HOME/.local/share/veskor
[ "$(stat -c %s "$data/init.ini" 2>/dev/null)" = 32 ] || fail "no 32-byte init.ini in $data"
[ -s "$data/veskor.conf" ] || fail "no veskor.conf in $data"
[ ! -e "$HOME/init.ini" ] && [ ! -e "$HOME/veskor.conf" ] || fail "settings written to the working directory"
echo "installed_deb_xvfb: ok ($(basename "$deb"))"
