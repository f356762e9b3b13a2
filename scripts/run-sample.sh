#!/usr/bin/env bash
# Builds infpsm and runs it on the bundled sample data set, appending the six
# result files to OUTPUT_DIR (default: out/ in the current folder).
#   scripts/run-sample.sh [OUTPUT_DIR]
set -euo pipefail
out=${1:-out}
# OUTPUT_DIR is taken relative to where the script was started.
case $out in /*) ;; *) out="$PWD/$out" ;; esac
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
# Ninja when the machine has it, otherwise CMake's default generator.
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
# Build messages go to standard error, so standard output is the run's own.
cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=Release >&2
cmake --build build -j "$jobs" --target infpsm >&2
mkdir -p "$out"
d=data/sample
exec build/bin/infpsm -g "$d/network_sample.txt" -a "$d/adoptions.txt" \
  -u "$d/user_profile.txt" -u2 "$d/user_profile2.txt" -m "$d/usermapfile.txt" -o "$out"
