#!/usr/bin/env bash
# Installs what is missing, builds Veskor and runs the whole test suite: the Linux
# build's tests, then the Windows build's under Wine (scripts/test-windows.sh).
# Usage: scripts/test.sh [preset]   (default: release; "ci" under CI=true)
# With a preset named, only that Linux build is tested.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests

preset=${1:-release}
both_platforms=$(( $# == 0 ))
if [ "${CI:-}" = "true" ] && [ $# -eq 0 ]; then
  preset=ci  # warnings are errors in CI
fi

cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)" --timeout 600

if [ "$both_platforms" = 1 ]; then
  bash scripts/test-windows.sh
fi
