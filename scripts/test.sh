#!/usr/bin/env bash
# Installs what is missing, builds Veskor and runs the whole test suite.
# Usage: scripts/test.sh [preset]   (default: release; "ci" under CI=true)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

preset=${1:-release}
if [ "${CI:-}" = "true" ] && [ $# -eq 0 ]; then
  preset=ci  # warnings are errors in CI
fi

cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)" --timeout 600
