#!/usr/bin/env bash
# End-to-end benchmark of the run: generates a seeded data set (by default
# 100,000 users, 2,000,000 edges, 500 posts), builds infpsm in Release and runs
# it once under /usr/bin/time -v with its standard output discarded, then
# prints the whole-process wall time and the peak memory.
#   bench/end_to_end.sh [BUILD_DIR]        BUILD_DIR defaults to build
# USERS, EDGES, POSTS and SEED change the data set; KEEP=1 keeps the temporary
# folder (data set, result files, timing report) and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
users=${USERS:-100000}
edges=${EDGES:-2000000}
posts=${POSTS:-500}
seed=${SEED:-1}
cores=$(nproc 2>/dev/null || echo 2)
jobs=$(( cores < 8 ? cores : 8 ))

[ -x /usr/bin/time ] || { echo "end_to_end.sh: /usr/bin/time is needed (package: time)" >&2; exit 2; }

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target infpsm infpsm-gen >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/infpsm-e2e.XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then
  echo "temporary folder: $work"
else
  trap 'rm -rf "$work"' EXIT
fi

"$build/bin/infpsm-gen" --users "$users" --edges "$edges" --posts "$posts" --seed "$seed" \
  --out "$work/data" >/dev/null
mkdir "$work/out"

d=$work/data
if ! /usr/bin/time -v -o "$work/time.txt" "$build/bin/infpsm" -g "$d/network_sample.txt" \
    -a "$d/adoptions.txt" -u "$d/user_profile.txt" -u2 "$d/user_profile2.txt" \
    -m "$d/usermapfile.txt" -o "$work/out" >/dev/null 2>"$work/stderr.txt"; then
  echo "end_to_end.sh: infpsm failed:" >&2
  cat "$work/stderr.txt" "$work/time.txt" >&2
  exit 1
fi

wall=$(sed -n 's/^[[:space:]]*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
seconds=$(echo "$wall" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }')
peak_kb=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time.txt")
user_s=$(sed -n 's/^[[:space:]]*User time (seconds): //p' "$work/time.txt")
lines=$(cat "$work"/out/instance-*.txt | wc -l)

echo "data set: $users users, $edges edges, $posts posts (seed $seed)"
echo "wall time: $seconds s ($wall), user time: $user_s s"
echo "peak memory: $peak_kb KB ($(( peak_kb / 1024 )) MB)"
echo "result lines written: $lines (six files)"
