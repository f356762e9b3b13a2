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
# Ninja when the machine has it, otherwise CMake's default generator.
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 1200
