#!/bin/sh
# scripts/validity.py end to end on a data set small enough for a test: it
# generates (both generator families), runs every design, the placebo and the
# reversed network, pools the tables and prints its table, every scenario and
# design present; a rerun reuses the finished runs and prints the same table.
#   validity_script_test.sh SCRIPT BIN_DIR
set -eu
script=$1 bin=$2
command -v python3 >/dev/null 2>&1 || { echo "SKIPPED: no python3"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
small="--users 3000 --edges 60000 --posts 12 --seeds 2 --boot 50 --placebo-runs 3 --jobs 4
       --reversal-boot 50 --designs default,log,prospective,nearest,caliper,combined
       --reverse-designs default --scenarios influence,shown,c-influence"
python3 "$script" --bin "$bin" --work "$work" $small >"$work/first.txt"
python3 "$script" --bin "$bin" --work "$work" $small >"$work/again.txt"
cmp "$work/first.txt" "$work/again.txt"
for s in influence shown c-influence; do
  for d in default log prospective nearest caliper combined; do
    grep -q "^| $s | $d | 1 | all |" "$work/first.txt" || { echo "no line for $s $d"; exit 1; }
  done
  # The placebo designs have p-values (of both seeds), the reversed design its
  # forward / reversed ratio.
  grep "^| $s | default | 1 | all |" "$work/first.txt" |
    grep -Eq '\| [0-9.]+ \| [0-9.]+ \| [0-9]+/2 \| ([0-9.]+|NA) \| [0-9]+/2 \|$' ||
    { echo "no placebo p or reversal for $s"; exit 1; }
done
# One line per scenario, design, placebo, seed, window and threshold.
head -1 "$work/validity.csv" |
  grep -q '^scenario,design,placebo,reversed,seed,window,threshold,ratio,'
echo "validity.py: every scenario and design measured, the same table twice"
