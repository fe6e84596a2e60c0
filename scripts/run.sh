#!/usr/bin/env bash
# Installs what is missing, builds Veskor and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

if [ -x build/release/app/veskor ]; then
  exec build/release/app/veskor "$@"
fi
echo "Veskor: the window is not built yet; the modem core and its tests are (see README.md)."
exit 0
