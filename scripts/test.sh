#!/usr/bin/env bash
# Configures, builds and runs every test.
#   scripts/test.sh [BUILD_DIR [EXTRA CMAKE ARGUMENTS...]]
# BUILD_DIR defaults to build. Example of a sanitizer run:
#   scripts/test.sh build-asan -DINFPSM_SANITIZE=ON
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 1200
