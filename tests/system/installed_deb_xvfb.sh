#!/usr/bin/env bash
# The .deb as a user gets it: built by CPack from this build tree, unpacked into a
# scratch root, and the program started the way the desktop menu starts it (the
# desktop entry's Exec line, the home directory as working directory) in a virtual
# X server:
#   - the package depends on the Qt and sound libraries, and holds the programs, the
#     desktop entry, the icon and the metainfo in their freedesktop places, all valid,
#     with the manual pages (English and Russian), the copyright file and the changelog;
#   - lintian finds no error and no warning in it;
#   - veskor-cli --version prints the project's version;
#   - the installed program keeps init.ini and veskor.conf in ~/.local/share/veskor,
#     not in the working directory, and a SIGTERM closes it in order.
#
#   tests/system/installed_deb_xvfb.sh BUILD_DIR VERSION DESKTOP_ID
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
name=installed_deb_xvfb
# shellcheck source=window_test_lib.sh
source "$here/window_test_lib.sh"

if [ "${1:-}" = "--inner" ]; then
  # The program runs in the home directory, as the desktop starts it; its error output
  # and status texts go there too.
  run=$HOME
  # The Exec line's program, found the way the desktop finds it: through PATH.
  read -ra argv <<<"$2"
  veskor=${argv[0]}
  trap wt_kill_on_exit EXIT
  wt_start "${argv[@]:1}"
  wt_stop TERM 10
  [ "$status" = 0 ] || wt_fail "exit code $status after SIGTERM"
  exit 0
fi

build=$1
version=$2
id=$3
W=$(mktemp -d "${TMPDIR:-/tmp}/veskor-deb.XXXXXX")
fail() {
  echo "$name: $*" >&2
  [ ! -s "$W/home/veskor.err" ] || sed "s/^/  veskor: /" "$W/home/veskor.err" >&2
  exit 1
}
trap 'rm -rf "$W"' EXIT

(cd "$build" && cpack --config CPackConfig.cmake -B "$W/pkg" >"$W/cpack.log" 2>&1) ||
  { cat "$W/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$W"/pkg/*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "cpack made no .deb"

# Debian's own checks of a package: the tags it reports are printed, and an error or a
# warning fails the test (lintian says when it runs as root; that is not about the package).
if ! lintian --fail-on error,warning --display-info "$deb" >"$W/lintian.log" 2>&1; then
  cat "$W/lintian.log" >&2
  fail "lintian reports errors or warnings"
fi
echo "$name: lintian: $(grep -c '^[EW]:' "$W/lintian.log") errors and warnings, $(grep -c '^I:' "$W/lintian.log") notes ($(grep '^I:' "$W/lintian.log" | cut -d' ' -f3 | sort -u | tr '\n' ' '))"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6svg6 libpulse0; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), not $version"

root=$W/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/veskor usr/bin/veskor-cli "usr/share/applications/$id.desktop" \
  "usr/share/metainfo/$id.metainfo.xml" "usr/share/icons/hicolor/scalable/apps/$id.svg" \
  usr/share/man/man1/veskor.1.gz usr/share/man/man1/veskor-cli.1.gz usr/share/man/ru/man1/veskor.1.gz \
  usr/share/man/ru/man1/veskor-cli.1.gz usr/share/doc/veskor/copyright usr/share/doc/veskor/changelog.gz; do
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
wt_run_inside 120 --no-sound "$exec_line"

data=$HOME/.local/share/veskor
[ "$(stat -c %s "$data/init.ini" 2>/dev/null)" = 32 ] || fail "no 32-byte init.ini in $data"
[ -s "$data/veskor.conf" ] || fail "no veskor.conf in $data"
[ ! -e "$HOME/init.ini" ] && [ ! -e "$HOME/veskor.conf" ] || fail "settings written to the working directory"
echo "$name: ok ($(basename "$deb"))"
