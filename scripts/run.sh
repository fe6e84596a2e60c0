#!/usr/bin/env bash
# Installs what building and running need (no test tools), builds the programs alone
# (the program preset: veskor and veskor-cli, without tests) and starts Veskor.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset program >/dev/null
cmake --build --preset program

program=build/program/app/veskor
if [ ! -x "$program" ]; then
  echo "run.sh: the build finished but $program is missing" >&2
  exit 1
fi
exec "$program" "$@"
