#!/bin/sh
# scripts/order_validity.py end to end on data small enough for a test: it
# generates, runs infpsm-order for every strata choice asked (also on a
# network with follow-backs added) and prints its table; a rerun reuses the
# finished runs and prints the same table.
#   order_script_test.sh SCRIPT BIN_DIR
set -eu
script=$1 bin=$2
command -v python3 >/dev/null 2>&1 || { echo "SKIPPED: no python3"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
small="--users 2000 --edges 30000 --posts 12 --seeds 2 --shuffles 19 --jobs 2 --threads 1"
small="$small --scenarios influence,c-latent --strata none,in-degree-x2,posts"
python3 "$script" --bin "$bin" --work "$work" $small >"$work/first.txt"
python3 "$script" --bin "$bin" --work "$work" $small >"$work/again.txt"
cmp "$work/first.txt" "$work/again.txt"
for s in influence c-latent; do
  for st in none in-degree-x2 posts; do
    grep -Eq "^\| $s \| [a-z]+ \| $st \| all \| [0-9]+ \| [0-9.]+ \|.* \| [0-9]+/2 \|$" "$work/first.txt" ||
      { echo "no line for $s $st"; exit 1; }
  done
done
head -1 "$work/order.csv" | grep -q '^scenario,seed,strata,window,used,share,'
python3 "$script" --bin "$bin" --work "$work" $small --reciprocate 0.5 >"$work/r.txt"
grep -q "^| influence | influence | none | all |" "$work/r.txt"
test -f "$work/data/influence-1/network-reciprocated-0.5.txt"
echo "order_validity.py: every scenario and strata measured, the same table twice"
