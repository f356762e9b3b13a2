/*
 * Sums the matched counts of a placebo table per window, threshold and run, then sets the ratio of
 * run 0, the real data, against those of the shuffled runs. PlaceboPool::add takes the rows one at
 * a time while the table is read; once all are in, summarise_placebo turns each cell into a line
 * that placebo_csv and print_placebo format. An undefined ratio travels as NaN, so each step has
 * to test for it before comparing.
 */
#include "report_placebo.h"

#include <algorithm>
#include <cmath>

// A ratio of sums, not a mean of ratios: rows with 1/1 and 1/3 give 2/4 = 0.5. The casts avoid
// integer division.
double run_ratio(const RunSums& s) {
  return s.n2 > 0 ? static_cast<double>(s.n1) / static_cast<double>(s.n2) : NAN;
}

// Starts at 1 because index 0 holds the real data. Undefined runs are dropped, so positions in the
// result no longer match run numbers.
void placebo_ratios(const std::vector<RunSums>& sums, std::vector<double>& ratios) {
  ratios.clear();
  for (std::size_t k = 1; k < sums.size(); k++) {
    const double v = run_ratio(sums[k]);
    if (!std::isnan(v)) ratios.push_back(v);
  }
}

// Expects threshold >= 1 and placebo_run >= 0, since both become indices. A refusal may come after
// the row was added to its own window, so the pool is not to be used after an error.
std::string PlaceboPool::add(const TableRow& r, std::int64_t run_count) {
  const std::size_t run = static_cast<std::size_t>(r.placebo_run);
  for (int w : {r.window, kAllWindows}) {
    std::vector<std::vector<RunSums>>& cells = cells_[w];
    // As in Pool: a threshold arrives only after the lower ones of its
    // sweep, and the runs of a post ascend, so both grow by steps.
    if (cells.size() < static_cast<std::size_t>(r.threshold)) {
      // The bound covers the cells of all windows together and is tested before the resize, so a
      // refused row allocates no cells. From 2 thresholds to 3, more is 1.
      const long more = static_cast<long>(r.threshold) - static_cast<long>(cells.size());
      const std::string refused = cell_bound_error(cell_count_ + more, run_count);
      if (!refused.empty()) return refused;
      cells.resize(static_cast<std::size_t>(r.threshold));
      cell_count_ += more;
    }
    std::vector<RunSums>& runs = cells[static_cast<std::size_t>(r.threshold - 1)];
    // Grows only as far as the highest run seen in this cell, so the vector can end before the
    // last run of the table.
    if (runs.size() <= run) runs.resize(run + 1);
    runs[run].n1 += r.n1;
    runs[run].n2 += r.n2;
  }
  return "";
}

std::vector<PlaceboLine> summarise_placebo(const PlaceboPool& pool, std::int64_t runs) {
  std::vector<PlaceboLine> lines;
  std::vector<double> ratios;
  ratios.reserve(static_cast<std::size_t>(runs));
  for (int w = 0; w <= kAllWindows; w++) {
    const std::vector<std::vector<RunSums>>& cells = pool.cells(w);
    for (std::size_t t = 0; t < cells.size(); t++) {
      const std::vector<RunSums>& sums = cells[t];
      PlaceboLine l;
      l.window = w;
      l.threshold = static_cast<std::int64_t>(t) + 1;
      // A threshold slot can exist without a row of its own, and then its sums are empty.
      l.observed = sums.empty() ? NAN : run_ratio(sums[0]);
      placebo_ratios(sums, ratios);
      l.runs = static_cast<long>(ratios.size());
      // Counts runs with a zero denominator and runs with no row in this cell alike: of 20 runs
      // with 18 defined ratios, 2 are NA.
      l.runs_na = static_cast<long>(runs) - l.runs;
      // Before the sort, which the count does not need.
      l.p = placebo_p_value(ratios, l.observed);
      placebo_quantiles(ratios, &l.median, &l.lo, &l.hi);
      // Strict, so a ratio equal to the lower quantile gives 0. If either side is undefined, below
      // keeps its initial value.
      if (!std::isnan(l.observed) && !std::isnan(l.lo)) l.below = l.observed < l.lo ? 1 : 0;
      lines.push_back(l);
    }
  }
  return lines;
}

std::string placebo_csv(const std::vector<PlaceboLine>& lines) {
  std::string out =
      "window,threshold,observed,placebo_runs,placebo_runs_na,placebo_median,placebo_lo,"
      "placebo_hi,p_value,below_placebo\n";
  for (const PlaceboLine& l : lines) {
    out += window_name(l.window) + "," + std::to_string(l.threshold) + "," + number(l.observed) +
           "," + std::to_string(l.runs) + "," + std::to_string(l.runs_na) + "," +
           number(l.median) + "," + number(l.lo) + "," + number(l.hi) + "," + number(l.p) + "," +
           (l.below < 0 ? std::string("NA") : std::to_string(l.below)) + "\n";
  }
  return out;
}

void print_placebo(const std::vector<PlaceboLine>& lines, std::int64_t runs, long placebo_rows,
                   std::ostream& out) {
  out << "Placebo: the matched ratio n1/n2 of the real data (observed) against " << runs
      << (runs == 1 ? " run" : " runs") << " with the repost\n"
      << "times shuffled among each post's adopters (" << placebo_rows
      << (placebo_rows == 1 ? " row" : " rows") << "). runs: placebo runs whose ratio is\n"
      << "defined (n2 > 0); median and 95% range: the ceil(q n)-th of their n ratios sorted,\n"
      << "q = 0.5, 0.025, 0.975; p = (1 + runs with a ratio >= observed) / (1 + runs).\n"
      << pad_left("window", 6) << pad_left("t", 5) << pad_left("observed", 10)
      << pad_left("runs", 7) << pad_left("median", 9) << "  " << pad_right("95% range", 20)
      << pad_left("p", 7) << "\n";
  long below = 0;
  for (const PlaceboLine& l : lines) {
    const std::string range =
        l.runs == 0 ? "NA" : "[" + brief(l.lo, "%.4g") + ", " + brief(l.hi, "%.4g") + "]";
    out << pad_left(window_name(l.window), 6) << pad_left(std::to_string(l.threshold), 5)
        << pad_left(brief(l.observed, "%.4g"), 10) << pad_left(std::to_string(l.runs), 7)
        << pad_left(brief(l.median, "%.4g"), 9) << "  " << pad_right(range, 20)
        << pad_left(brief(l.p, "%.4g"), 7) << (l.below == 1 ? "  <" : "") << "\n";
    // Tests for 1 instead of adding the field, because a negative value means undefined and would
    // lower the count.
    below += l.below == 1;
  }
  if (below > 0) {
    out << "< in " << below << (below == 1 ? " cell" : " cells")
        << ": the observed ratio lies below the placebo's 2.5% quantile: a design artefact or a\n"
        << "time structure the shuffle does not preserve, not evidence against influence.\n";
  }
  if (placebo_runs_too_few(runs)) {
    out << "Warning: " << runs << (runs == 1 ? " placebo run" : " placebo runs")
        << ": the smallest possible p is 1/" << runs + 1
        << ", none can fall below 0.05 (that needs 20 runs).\n";
  }
}

// The smallest p arises when no placebo ratio reaches the observed one. At alpha 0.05, 19 runs
// give 1/20, which is still too few; 20 give 1/21, about 0.048, which is enough.
bool placebo_runs_too_few(std::int64_t runs, double alpha) {
  return 1.0 / static_cast<double>(runs + 1) >= alpha;
}
