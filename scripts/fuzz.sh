#!/usr/bin/env bash
# Builds the libFuzzer harnesses of the parsers with clang and runs each for
# a while; any crash, sanitizer report, broken invariant, timeout or memory
# blow-up fails the script.
#   scripts/fuzz.sh [SECONDS_EACH [HARNESS...]]
# SECONDS_EACH defaults to 30; the harnesses default to all of them. They
# run side by side when the machine has the cores (two per harness, as the
# network harness parses on two threads), otherwise one after the other.
# Environment: FUZZ_BUILD (build folder, default build-fuzz), FUZZ_JOBS
# (harnesses at once). What a run finds is kept in $FUZZ_BUILD/findings/;
# the inputs it learnt, in $FUZZ_BUILD/corpus/ for the next run to go on from.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
all=(network adoption profile user_map instance_rows sample_lines model_file)
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=("${all[@]}")
case $seconds in
  '' | *[!0-9]*) echo "fuzz.sh: seconds must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac
for h in "${harnesses[@]}"; do
  [ -d "tests/fuzz/corpus/$h" ] || { echo "fuzz.sh: no harness '$h' (${all[*]})" >&2; exit 2; }
done
command -v clang++ >/dev/null 2>&1 ||
  { echo "fuzz.sh: clang++ not found (Debian: clang libclang-rt-dev)" >&2; exit 2; }

build=${FUZZ_BUILD:-build-fuzz}
cores=$(nproc 2>/dev/null || echo 2)
jobs=${FUZZ_JOBS:-$((cores / 2))}
[ "$jobs" -ge 1 ] || jobs=1
[ "$jobs" -le ${#harnesses[@]} ] || jobs=${#harnesses[@]}

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
echo "fuzz.sh: building the harnesses in $build"
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINFPSM_FUZZ=ON -DINFPSM_BUILD_TESTS=OFF \
  -DINFPSM_BUILD_BENCH=OFF >/dev/null
targets=()
for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
cmake --build "$build" -j "$cores" --target "${targets[@]}" >/dev/null

# Leaks count as findings; a report names where it is from.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local h=$1
  local corpus=$build/corpus/$h findings=$build/findings/$h log=$build/logs/$h.log
  mkdir -p "$corpus" "$findings" "$build/logs"
  local status=0
  # New inputs go to the first folder; the seeds stay as they are.
  "$build/bin/fuzz_$h" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "tests/fuzz/corpus/$h" \
    >"$log" 2>&1 || status=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  local found
  # (slow-unit-* files only say an input took long.)
  found=$(find "$findings" -type f -newer "$log.start" \( -name 'crash-*' -o -name 'leak-*' \
    -o -name 'timeout-*' -o -name 'oom-*' \) 2>/dev/null | head -n 1)
  if [ "$status" -ne 0 ] || [ -n "$found" ]; then
    echo "FAIL  $h: exit $status after ${runs:-?} executions; log $log"
    grep -E "ERROR:|invariant broken|SUMMARY:|^  " "$log" | head -n 12 | sed 's/^/      /'
    [ -n "$found" ] && echo "      reproduce: $build/bin/fuzz_$h $found"
    return 1
  fi
  echo "ok    $h: ${runs:-?} executions in ${seconds} s, corpus $(find "$corpus" -type f | wc -l) inputs"
}

echo "fuzz.sh: ${#harnesses[@]} harnesses, $seconds s each, $jobs at a time"
failed=0
running=0
for h in "${harnesses[@]}"; do
  mkdir -p "$build/logs"
  : >"$build/logs/$h.log.start"
  run_one "$h" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

echo "fuzz.sh: a longer run: bash scripts/fuzz.sh 1800"
if [ "$failed" -ne 0 ]; then
  echo "fuzz.sh: FINDINGS (see above)"
  exit 1
fi
echo "fuzz.sh: no findings"
