#!/usr/bin/env bash
# The Windows installer under Wine, silent (/S): it puts veskor.exe and veskor-cli.exe
# (the very files of the build), the Russian readme and its uninstaller into the
# prefix's Program Files;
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
for f in veskor.exe veskor-cli.exe uninstall.exe readme.txt; do
  [ -f "$programs/$f" ] || { echo "installer_wine: the installer did not install $f" >&2; exit 1; }
done
cmp -s "$programs/veskor.exe" "$veskor" && cmp -s "$programs/veskor-cli.exe" "$cli" ||
  { echo "installer_wine: the installed programs are not the build's" >&2; exit 1; }
# The readme: UTF-8 with its mark (Notepad of every version reads it so), CR LF lines,
# in Russian as the program, and it tells of veskor-cli.exe.
readme=$programs/readme.txt
[ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] &&
  grep -q $'\r$' "$readme" && grep -q "veskor-cli.exe ptt test" "$readme" && grep -q "Запуск: откройте veskor.exe" "$readme" ||
  { echo "installer_wine: the readme is not the Russian one with veskor-cli.exe" >&2; exit 1; }
echo "installer_wine: the installer put veskor.exe, veskor-cli.exe, the readme and the uninstaller into $programs"

env -u DISPLAY timeout 120 wine "$programs/uninstall.exe" /S >/dev/null 2>&1 || true
timeout 120 wineserver -w
if [ -e "$programs/veskor.exe" ] || [ -e "$programs/veskor-cli.exe" ]; then
  echo "installer_wine: the uninstaller left the programs behind" >&2
  exit 1
fi
echo "installer_wine: the uninstaller removed them"
