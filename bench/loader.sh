#!/usr/bin/env bash
# Times the input loading of infpsm on a large generated data set (1,800,000
# users, 50,000,000 edges, about 490 MB of network) against `wc -w` on the
# same network file, printing wall times and peak resident memory.
#
#   bench/loader.sh [BUILD_DIR]
#
# BUILD_DIR (default: build) must hold bin/infpsm and bin/infpsm-gen.
# Environment:
#   DATA=DIR        data set folder, generated there when missing
#                   (default: BUILD_DIR/loader-data)
#   THREADS=N       worker threads for infpsm (default: all processors)
#   RUNS=N          timed runs of each command; the median is printed (default: 5)
#   BASELINE=PATH   another infpsm binary to time the same way, for comparison
#
# "network load" is infpsm given a user map that does not exist: it loads the
# network, then stops at the map. "whole load" is infpsm on the whole data set
# with an adoption log that holds no posts: network, user map and profiles
# are loaded and nothing else is done.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
data=${DATA:-$build/loader-data}
threads=${THREADS:-$(nproc)}
runs=${RUNS:-5}
infpsm=$build/bin/infpsm
gen=$build/bin/infpsm-gen

for tool in "$infpsm" "$gen" /usr/bin/time; do
  [ -x "$tool" ] || { echo "loader.sh: $tool not found" >&2; exit 2; }
done

if [ ! -s "$data/network_sample.txt" ] || [ ! -s "$data/user_profile2.txt" ]; then
  echo "generating the data set in $data (takes a while)..." >&2
  mkdir -p "$data"
  "$gen" --users 1800000 --edges 50000000 --posts 10 --out "$data" >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$work/no-posts.txt"
mkdir -p "$work/out"
# Every command reads the files from the page cache, not the disk.
cat "$data"/*.txt > /dev/null

# measure LABEL EXPECTED_STATUS COMMAND...: RUNS runs; the median wall time
# and the largest peak resident memory.
measure() {
  local label=$1 expected=$2
  shift 2
  local walls=() peak=0 status
  for ((i = 0; i < runs; i++)); do
    set +e
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2> "$work/stderr"
    status=$?
    set -e
    if [ "$status" -ne "$expected" ]; then
      echo "loader.sh: $label: exit status $status, expected $expected:" >&2
      cat "$work/stderr" >&2
      exit 1
    fi
    read -r wall rss < <(tail -n 1 "$work/time")
    walls+=("$wall")
    ((rss > peak)) && peak=$rss
  done
  local median
  median=$(printf '%s\n' "${walls[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  printf '%-34s %8.2f s  (runs: %s)  peak RSS %7.1f MB\n' "$label" "$median" \
    "$(printf '%s ' "${walls[@]}")" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
  last_median=$median
}

# An older binary skips the --threads it does not know and runs on one thread.
common_args=(-g "$data/network_sample.txt" -a "$work/no-posts.txt" -u "$data/user_profile.txt"
             -u2 "$data/user_profile2.txt" -o "$work/out/" --threads "$threads")
network_args=("${common_args[@]}" -m "$work/no-such-map.txt")
whole_args=("${common_args[@]}" -m "$data/usermapfile.txt")

echo "network file: $data/network_sample.txt ($(stat -c %s "$data/network_sample.txt") bytes)," \
  "$threads threads, median of $runs runs"
measure "wc -w (network file)" 0 wc -w "$data/network_sample.txt"
wc_wall=$last_median
measure "network load" 3 "$infpsm" "${network_args[@]}"
net_wall=$last_median
measure "whole load (network, map, profiles)" 0 "$infpsm" "${whole_args[@]}"
if [ -n "${BASELINE:-}" ]; then
  measure "baseline: network load" 3 "$BASELINE" "${network_args[@]}"
  measure "baseline: whole load" 0 "$BASELINE" "${whole_args[@]}"
fi
awk -v n="$net_wall" -v w="$wc_wall" 'BEGIN { printf "network load / wc -w: %.2f\n", n / w }'
