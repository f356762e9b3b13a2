#!/usr/bin/env bash
# Wall time of the cluster run on this one machine with 1, 2 and 4 ranks
# (threads per rank so that ranks x threads is about the core count), against
# the plain run of the default build on all cores, on one generated data set;
# checks that every run's standard output and result files are
# byte-identical to the plain run's, and gives each run's peak memory per
# rank.
#   bench/mpi_ranks.sh MPI_BIN_DIR [PLAIN_BIN_DIR]
# MPI_BIN_DIR holds infpsm built with -DINFPSM_MPI=ON, PLAIN_BIN_DIR (default
# build/bin) the default build and infpsm-gen. USERS, EDGES, POSTS, SEED and
# SPREAD choose the data set (defaults: 200000 users, 5000000 edges, 2000
# posts, seed 1, spread 130); RANKS (default "1 2 4") the rank counts; CORES
# (default: nproc) the cores to fill; RUNS (default 1) how often each is run,
# the fastest run being shown (on a machine that others use too).
set -euo pipefail
[ $# -ge 1 ] || { sed -n 2,14p "$0"; exit 2; }
mpi=$(cd "$1" && pwd)
plain=$(cd "${2:-build/bin}" && pwd)
users=${USERS:-200000}
edges=${EDGES:-5000000}
posts=${POSTS:-2000}
seed=${SEED:-1}
spread=${SPREAD:-130}
ranks=${RANKS:-1 2 4}
cores=${CORES:-$(nproc)}
runs=${RUNS:-1}
[ -x /usr/bin/time ] || { echo "mpi_ranks.sh: /usr/bin/time is needed (package: time)" >&2; exit 2; }
# Open MPI refuses root without these; --oversubscribe lets ranks exceed the
# slots it counts; --bind-to none, because by default it pins each rank of a
# small job to one core, where all of the rank's threads would share it.
launch=(mpirun -q --oversubscribe --bind-to none)
[ "$(id -u)" = 0 ] && launch+=(--allow-run-as-root)

work=$(mktemp -d "${TMPDIR:-/tmp}/infpsm-mpi.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$plain/infpsm-gen" --out data --users "$users" --edges "$edges" --posts "$posts" --seed "$seed" \
  --spread "$spread" >/dev/null
echo "data set: infpsm-gen --users $users --edges $edges --posts $posts --seed $seed --spread $spread"
# Relative paths, so that the network's path printed on standard output is
# the same in every run.
inputs=(-g data/network_sample.txt -a data/adoptions.txt -u data/user_profile.txt
        -u2 data/user_profile2.txt -m data/usermapfile.txt)

# The fastest of `runs` wall times of a command whose wall time lands in the
# file named first; the outputs are those of the last run.
fastest() {
  local file=$1 best=""
  shift
  for _ in $(seq "$runs"); do
    "$@"
    local wall
    read -r wall _ <"$file"
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$wall; fi
  done
  echo "$best"
}

plain_run() {
  rm -rf plain && mkdir plain
  /usr/bin/time -f "%e %M" -o plain.time "$plain/infpsm" "${inputs[@]}" -o plain/ \
    --threads "$cores" >plain/stdout.txt 2>plain.err || { cat plain.err >&2; exit 1; }
}
base=$(fastest plain.time plain_run)
read -r _ base_rss <plain.time
printf 'plain   1 x %2d threads: wall %7.2f s                 peak %5d MB\n' "$cores" "$base" \
  $((base_rss / 1024))

cluster_run() {  # RANKS THREADS
  local out=ranks-$1
  rm -rf "$out" "$out".rss.* && mkdir "$out"
  # Each rank's own peak memory, in a file named after its rank.
  /usr/bin/time -f "%e" -o "$out.time" "${launch[@]}" -np "$1" \
    sh -c 'exec /usr/bin/time -f %M -o "$0.$OMPI_COMM_WORLD_RANK" "$@"' "$work/$out.rss" \
    "$mpi/infpsm" "${inputs[@]}" -o "$out/" --threads "$2" \
    >"$out/stdout.txt" 2>"$out.err" || { cat "$out.err" >&2; exit 1; }
}

for p in $ranks; do
  threads=$(( (cores + p / 2) / p ))
  [ "$threads" -ge 1 ] || threads=1
  out=ranks-$p
  wall=$(fastest "$out.time" cluster_run "$p" "$threads")
  rss=$(cat "$out".rss.* | sort -n | tail -1)
  same=identical
  for f in stdout.txt instance-{1..6}.txt; do
    cmp -s "plain/$f" "$out/$f" || same="DIFFERS ($f)"
  done
  printf 'mpirun %d x %2d threads: wall %7.2f s  speed-up %4.2f  peak %5d MB per rank  %s\n' "$p" \
    "$threads" "$wall" "$(awk -v a="$base" -v b="$wall" 'BEGIN { printf "%.2f", a / b }')" \
    $((rss / 1024)) "$same"
done
awk -v w="$base" -v n="$posts" -v c="$cores" \
  'BEGIN { printf "plain run: %.1f ms per post on %d cores (%.3f core-seconds per post)\n", 1000 * w / n, c, w * c / n }'
