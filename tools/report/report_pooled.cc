/*
 * Reduces the placebo test to a single line: each run's matched counts from the all-windows cells
 * are added over the thresholds and turned into one ratio per run, and run 0's ratio is set
 * against the rest. summarise_pooled fills a PooledLine from a filled PlaceboPool, and pooled_csv
 * and print_pooled only format that line. Undefined values travel as NaN, or -1 for below, and
 * come out as NA.
 */
#include "report_pooled.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "report_summary.h"
#include "util/quantiles.h"

PooledLine summarise_pooled(const PlaceboPool& pool, std::int64_t runs, std::int64_t thresholds) {
  const std::vector<std::vector<RunSums>>& cells = pool.cells(kAllWindows);
  // Integer sums, so the order of the cells cannot change a ratio.
  std::vector<RunSums> sums(static_cast<std::size_t>(runs) + 1);
  // The table may reach fewer thresholds than asked for, or more; cells[t] holds threshold t + 1,
  // so the loop ends at whichever limit comes first.
  const std::size_t last = std::min(cells.size(), static_cast<std::size_t>(thresholds));
  for (std::size_t t = 0; t < last; t++) {
    // A run without rows at this threshold has no entry: it adds nothing.
    for (std::size_t k = 0; k < cells[t].size() && k < sums.size(); k++) {
      // Counts are added before dividing, so large cells weigh more: 3/2 and 1/4 pool to 4/6 =
      // 0.667, not to the mean ratio 0.875.
      sums[k].n1 += cells[t][k].n1;
      sums[k].n2 += cells[t][k].n2;
    }
  }
  PooledLine l;
  l.thresholds = thresholds;
  l.n1 = sums[0].n1;
  l.n2 = sums[0].n2;
  l.observed = run_ratio(sums[0]);
  std::vector<double> ratios;
  ratios.reserve(static_cast<std::size_t>(runs));
  placebo_ratios(sums, ratios);
  l.runs = static_cast<long>(ratios.size());
  l.runs_na = static_cast<long>(runs) - l.runs;
  l.p = placebo_p_value(ratios, l.observed);
  l.share_below = NAN;
  // A defined p implies a defined observed ratio and at least one defined run, so the division
  // below has a nonzero divisor.
  if (!std::isnan(l.p)) {
    const long below = static_cast<long>(
        std::count_if(ratios.begin(), ratios.end(), [&](double v) { return v < l.observed; }));
    l.share_below = static_cast<double>(below) / static_cast<double>(l.runs);
  }
  placebo_quantiles(ratios, &l.median, &l.lo, &l.hi);
  if (!std::isnan(l.observed) && !std::isnan(l.lo)) l.below = l.observed < l.lo ? 1 : 0;
  return l;
}

std::string pooled_csv(const PooledLine& l) {
  return "thresholds,n1,n2,observed,placebo_runs,placebo_runs_na,placebo_median,placebo_lo,"
         "placebo_hi,p_value,share_below,below_placebo\n" +
         std::to_string(l.thresholds) + "," + std::to_string(l.n1) + "," + std::to_string(l.n2) +
         "," + number(l.observed) + "," + std::to_string(l.runs) + "," +
         std::to_string(l.runs_na) + "," + number(l.median) + "," + number(l.lo) + "," +
         number(l.hi) + "," + number(l.p) + "," + number(l.share_below) + "," +
         (l.below < 0 ? std::string("NA") : std::to_string(l.below)) + "\n";
}

void print_pooled(const PooledLine& l, std::ostream& out) {
  // Without a defined run the range is a single NA instead of [NA, NA].
  const std::string range =
      l.runs == 0 ? "NA" : "[" + brief(l.lo, "%.4g") + ", " + brief(l.hi, "%.4g") + "]";
  out << "Pooled over all windows and thresholds 1 ... " << l.thresholds << ": observed "
      << brief(l.observed, "%.4g") << " (" << l.n1 << "/" << l.n2 << "), " << l.runs
      << (l.runs == 1 ? " run" : " runs") << ", median " << brief(l.median, "%.4g")
      << ", 95% range " << range << ", p " << brief(l.p, "%.4g") << ", above "
      << (std::isnan(l.share_below) ? std::string("NA") : brief(100 * l.share_below, "%.3g") + "%")
      << " of the runs\n";
  if (l.below == 1) {
    out << "< pooled: the observed ratio lies below the placebo's 2.5% quantile: a design "
           "artefact or a\ntime structure the shuffle does not preserve, not evidence against "
           "influence.\n";
  }
}
