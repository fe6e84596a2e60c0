#!/usr/bin/env bash
# The Windows installer under Wine, silent (/S): it puts veskor.exe and veskor-cli.exe
# (the very files of the build) and its uninstaller into the prefix's Program Files;
# the uninstaller, silent too, hands over to a copy of itself in the temporary folder
# and returns at once: once the prefix's server is done, both programs are gone.
#
#   WINEPREFIX=... tests/system/installer_wine.sh INSTALLER_EXE VESKOR_EXE VESKOR_CLI_EXE
set -euo pipefail

installer=${1:?usage: installer_wine.sh INSTALLER_EXE VESKOR_EXE VESKOR_CLI_EXE}
veskor=${2:?}
cli=${3:?}
[ -n "${WINEPREFIX:-}" ] || { echo "installer_wine: WINEPREFIX is not set" >&2; exit 1; }

programs=$(winepath -u 'C:\Program Files\Veskor' 2>/dev/null)
env -u DISPLAY timeout 120 wine "$installer" /S
timeout 120 wineserver -w
for f in veskor.exe veskor-cli.exe uninstall.exe; do
  [ -f "$programs/$f" ] || { echo "installer_wine: the installer did not install $f" >&2; exit 1; }
done
cmp -s "$programs/veskor.exe" "$veskor" && cmp -s "$programs/veskor-cli.exe" "$cli" ||
  { echo "installer_wine: the installed programs are not the build's" >&2; exit 1; }
echo "installer_wine: the installer put veskor.exe, veskor-cli.exe and the uninstaller into $programs"

env -u DISPLAY timeout 120 wine "$programs/uninstall.exe" /S >/dev/null 2>&1 || true
timeout 120 wineserver -w
if [ -e "$programs/veskor.exe" ] || [ -e "$programs/veskor-cli.exe" ]; then
  echo "installer_wine: the uninstaller left the programs behind" >&2
  exit 1
fi
echo "installer_wine: the uninstaller removed them"
