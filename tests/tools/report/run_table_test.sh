#!/bin/sh
# The run's own table, as infpsm --table writes it for the bundled sample, is
# accepted; the tab-separated table gives the same summary; and for every
# threshold each count of the pooled window is the sum of the six windows'.
#   run_table_test.sh INFPSM INFPSM_REPORT SAMPLE_DIR
set -eu
infpsm=$1 report=$2 sample=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for kind in csv tsv; do
  mkdir "$work/$kind"
  "$infpsm" -g "$sample/network_sample.txt" -a "$sample/adoptions.txt" \
    -u "$sample/user_profile.txt" -u2 "$sample/user_profile2.txt" -m "$sample/usermapfile.txt" \
    -o "$work/$kind/" --table "$work/$kind/table.$kind" >/dev/null
  "$report" "$work/$kind/table.$kind" >"$work/$kind/report.txt"
done
cmp "$work/csv/summary.csv" "$work/tsv/summary.csv"
# Columns 6 to 12: treated, untreated, treated_adopters, untreated_adopters,
# matches, n1, n2; column 4 rows.
awk -F, 'NR > 1 {
  key = $2; lines++
  for (c = 4; c <= 12; c++) if (c != 5) {
    if ($1 == "all") all[key, c] = $c; else sum[key, c] += $c
  }
  if ($1 == "all") keys[key] = 1
}
END {
  bad = 0
  for (k in keys) for (c = 4; c <= 12; c++) if (c != 5 && all[k, c] != sum[k, c] + 0) {
    print "threshold " k ", column " c ": all " all[k, c] " but the windows sum to " sum[k, c]; bad = 1
  }
  if (lines == 0) { print "an empty summary"; bad = 1 }
  exit bad
}' "$work/csv/summary.csv"
# With the placebo: the table is accepted, its real rows give the summary
# of the run without it, and every cell has its placebo line.
mkdir "$work/placebo"
"$infpsm" -g "$sample/network_sample.txt" -a "$sample/adoptions.txt" \
  -u "$sample/user_profile.txt" -u2 "$sample/user_profile2.txt" -m "$sample/usermapfile.txt" \
  -o "$work/placebo/" --table "$work/placebo/table.csv" --placebo shuffle --placebo-runs 5 \
  --seed 7 >/dev/null
"$report" "$work/placebo/table.csv" >"$work/placebo/report.txt"
cmp "$work/csv/summary.csv" "$work/placebo/summary.csv"
awk -F, 'NR == FNR { if (FNR > 1) cells[$1 "," $2] = 1; next }
  FNR > 1 { seen[$1 "," $2] = 1; if ($4 + $5 != 5) { print "runs " $4 " + " $5 " != 5"; bad = 1 } }
  END { for (c in cells) if (!(c in seen)) { print "no placebo line for " c; bad = 1 }
        exit bad }' "$work/placebo/summary.csv" "$work/placebo/placebo.csv"
head -1 "$work/csv/report.txt"
echo "the run's table: accepted, the same as .tsv, the pooled window the sum of the six;" \
  "with the placebo, the same summary and a placebo line for every cell"
