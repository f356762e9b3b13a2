#!/usr/bin/env bash
# Whole-process timing of two builds of infpsm side by side on one generated
# data set, runs alternating (new, old, new, old, ...) so that a drift of the
# machine's speed hits both alike. Prints every run's wall time, CPU time
# (user + system) and peak memory, the medians, the ratio of the medians,
# and whether the two builds wrote byte-identical standard output and result
# files.
#   bench/compare_runs.sh NEW_BIN_DIR OLD_BIN_DIR [-- EXTRA INFPSM OPTIONS]
# NEW_BIN_DIR/infpsm-gen makes the data set. USERS, EDGES, POSTS, SEED and
# SPREAD choose it (defaults: 200000 users, 5000000 edges, 2000 posts, seed 1,
# spread 130, which gives heavy-tailed cascades of up to 10,000 reposters);
# RUNS (default 3) runs of each; OLD_OPTIONS are options for the old build
# only (say "--threads 1" to compare with the new build's single thread).
# Example, the previous commit as the old build:
#   git worktree add /tmp/old HEAD~1 && cmake -S /tmp/old -B /tmp/old/build \
#     -DCMAKE_BUILD_TYPE=Release && cmake --build /tmp/old/build -j --target infpsm
#   bench/compare_runs.sh build/bin /tmp/old/build/bin
set -euo pipefail
[ $# -ge 2 ] || { sed -n 2,17p "$0"; exit 2; }
new=$(cd "$1" && pwd)
old=$(cd "$2" && pwd)
shift 2
[ "${1:-}" = -- ] && shift
extra=("$@")
users=${USERS:-200000}
edges=${EDGES:-5000000}
posts=${POSTS:-2000}
seed=${SEED:-1}
spread=${SPREAD:-130}
runs=${RUNS:-3}
[ -x /usr/bin/time ] || { echo "compare_runs.sh: /usr/bin/time is needed (package: time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/infpsm-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
gen_args=(--out "$work/data" --users "$users" --edges "$edges" --posts "$posts" --seed "$seed")
[ "$spread" != 100 ] && gen_args+=(--spread "$spread")
"$new/infpsm-gen" "${gen_args[@]}" >/dev/null
echo "data set: infpsm-gen ${gen_args[*]:2}"

d=$work/data
inputs=(-g "$d/network_sample.txt" -a "$d/adoptions.txt" -u "$d/user_profile.txt"
        -u2 "$d/user_profile2.txt" -m "$d/usermapfile.txt")
# shellcheck disable=SC2206
old_extra=(${OLD_OPTIONS:-})

one_run() {  # NAME BIN RUN OPTIONS...
  local name=$1 bin=$2 run=$3
  shift 3
  local out=$work/$name-$run
  mkdir "$out"
  /usr/bin/time -f "%e %U %S %M" -o "$out.time" "$bin/infpsm" "${inputs[@]}" -o "$out/" "$@" \
    >"$out/stdout.txt" 2>"$out.err" || { echo "$name run $run failed:" >&2; cat "$out.err" >&2; exit 1; }
  read -r wall user sys peak <"$out.time"
  local cpu
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  printf '%-4s run %d: wall %7.2f s  cpu %7.2f s  peak %5d MB\n' "$name" "$run" "$wall" "$cpu" \
    $((peak / 1024))
  echo "$wall $cpu $peak" >>"$work/$name.all"
}

for run in $(seq "$runs"); do
  one_run new "$new" "$run" "${extra[@]}"
  one_run old "$old" "$run" "${old_extra[@]}"
done

median() {  # FILE COLUMN
  cut -d' ' -f"$2" "$1" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
for name in new old; do
  printf '%-4s median: wall %7.2f s  cpu %7.2f s  peak %5d MB\n' "$name" \
    "$(median "$work/$name.all" 1)" "$(median "$work/$name.all" 2)" \
    $(( $(median "$work/$name.all" 3 | cut -d. -f1) / 1024 ))
done
awk -v o="$(median "$work/old.all" 1)" -v n="$(median "$work/new.all" 1)" \
  'BEGIN { printf "old / new wall: %.1fx\n", o / n }'

same=yes
for f in stdout.txt instance-1.txt instance-2.txt instance-3.txt instance-4.txt instance-5.txt instance-6.txt; do
  for run in $(seq "$runs"); do
    cmp -s "$work/old-1/$f" "$work/new-$run/$f" || { echo "differs: new run $run $f"; same=no; }
  done
done
echo "output byte-identical: $same"
[ $same = yes ]
