#!/bin/sh
# scripts/validity.py end to end on a data set small enough for a test: it
# generates, runs every design and the placebo, pools the tables and prints
# its table, every scenario and design present; a rerun reuses the finished
# runs and prints the same table.
#   validity_script_test.sh SCRIPT BIN_DIR
set -eu
script=$1 bin=$2
command -v python3 >/dev/null 2>&1 || { echo "SKIPPED: no python3"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
small="--users 3000 --edges 60000 --posts 12 --seeds 2 --boot 50 --placebo-runs 3 --jobs 4"
python3 "$script" --bin "$bin" --work "$work" $small --scenarios influence,shown >"$work/first.txt"
python3 "$script" --bin "$bin" --work "$work" $small --scenarios influence,shown >"$work/again.txt"
cmp "$work/first.txt" "$work/again.txt"
for s in influence shown; do
  for d in default log prospective nearest caliper combined; do
    grep -q "^| $s | $d | 1 | all |" "$work/first.txt" || { echo "no line for $s $d"; exit 1; }
  done
  # The placebo designs have p-values.
  grep "^| $s | default | 1 | all |" "$work/first.txt" | grep -Eq '\| [0-9.]+ \| [0-9]+ \|$' ||
    { echo "no placebo p for $s"; exit 1; }
done
# One line per scenario, design, placebo, seed, window and threshold.
head -1 "$work/validity.csv" | grep -q '^scenario,design,placebo,seed,window,threshold,ratio,'
echo "validity.py: every scenario and design measured, the same table twice"
