#!/usr/bin/env bash
# Installs what is missing, builds Veskor and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

program=build/release/app/veskor
if [ ! -x "$program" ]; then
  echo "run.sh: the build finished but $program is missing" >&2
  exit 1
fi
exec "$program" "$@"
