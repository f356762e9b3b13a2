/*
 * Turns table rows into summary lines and prints them as CSV and as text tables. Pool::add sums
 * each row into two cells, its window's and the all-windows one, keeping the counts per post,
 * since the bootstrap draws whole posts. Once the rows are in, summarise walks the cells and
 * derives the ratios, their intervals, the sensitivity bounds and the balance figures; summary_csv
 * and print_summary only format its lines. An undefined estimate is a NaN and becomes NA in number
 * or brief.
 */
#include "report_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include <boost/math/special_functions/beta.hpp>

#include "util/splitmix64.h"

namespace {

// Adds rows into posts, posts into a cell's total and drawn posts into a resample. to.post is left
// alone, and a count added to PostSums must be added here too, or the sums will miss it.
void add_counts(PostSums& to, const PostSums& from) {
  to.treated += from.treated;
  to.untreated += from.untreated;
  to.treated_adopters += from.treated_adopters;
  to.untreated_adopters += from.untreated_adopters;
  to.matches += from.matches;
  to.n1 += from.n1;
  to.n2 += from.n2;
}

// n1 = 12 and n2 = 8 give 1.5. With n2 = 0 the result is NaN whatever n1 is, not infinity, so that
// interval can count it as undefined.
double matched_ratio(const PostSums& s) {
  return s.n2 > 0 ? static_cast<double>(s.n1) / static_cast<double>(s.n2) : NAN;
}

// Pairs in which both adopted add one to n1 and one to n2 and cancel: 100 matches with n1 = 12 and
// n2 = 8 give 0.04.
double risk_difference(const PostSums& s) {
  return s.matches > 0
             ? static_cast<double>(s.n1 - s.n2) / static_cast<double>(s.matches)
             : NAN;
}

double raw_ratio(const PostSums& s) {
  // Each of these zeros would end up in a denominator. treated_adopters = 0 is allowed and gives
  // ratio 0. Example: 30 of 200 against 50 of 1000 is 0.15 / 0.05 = 3.
  if (s.treated == 0 || s.untreated == 0 || s.untreated_adopters == 0) return NAN;
  const double treated_rate =
      static_cast<double>(s.treated_adopters) / static_cast<double>(s.treated);
  const double untreated_rate =
      static_cast<double>(s.untreated_adopters) / static_cast<double>(s.untreated);
  return treated_rate / untreated_rate;
}

// Every cell draws from a stream of its own, so its interval does not depend
// on which other cells the table has or in which order they are computed.
// Each step goes through the generator's mixing, which is a bijection of the
// state: two seeds never give one cell the same stream.
std::uint64_t cell_seed(std::uint64_t seed, int window, std::int64_t threshold) {
  // Window and threshold enter one after the other with a mixing step between them; a plain XOR of
  // both would give the cells (1, 2) and (2, 1) the same seed.
  SplitMix64 a(seed);
  SplitMix64 b(a.next() ^ static_cast<std::uint64_t>(window));
  SplitMix64 c(b.next() ^ static_cast<std::uint64_t>(threshold));
  return c.next();
}

// The bounds from the resampled values, or NaN when some resample leaves
// the ratio undefined: dropping those resamples would condition on the
// denominator and narrow the interval exactly where the data are thinnest.
void interval(std::vector<double>& values, Estimate* e) {
  e->lo = e->hi = NAN;
  // undefined is added to, not set, so the Estimate must come in with its count at zero. The
  // return before the sort matters too: NaN has no place in the order std::sort needs.
  for (double v : values) e->undefined += std::isnan(v);
  if (e->undefined > 0) return;
  long lo, hi;
  percentile_ranks(static_cast<long>(values.size()), &lo, &hi);
  std::sort(values.begin(), values.end());
  e->lo = values[static_cast<std::size_t>(lo - 1)];
  e->hi = values[static_cast<std::size_t>(hi - 1)];
}

// The three estimates' intervals from the same resamples. The buffers are
// the caller's, kept from cell to cell.
void bootstrap(const std::vector<PostSums>& posts, long resamples, std::uint64_t seed,
               Estimate* ratio, Estimate* raw, Estimate* difference,
               std::vector<double> (&values)[3]) {
  for (Estimate* e : {ratio, raw, difference}) e->lo = e->hi = NAN;
  // Besides having nothing to draw, m = 0 would make the modulo below a division by zero.
  if (posts.empty()) return;
  const std::uint64_t m = posts.size();
  SplitMix64 g(seed);
  for (std::vector<double>& v : values) v.resize(static_cast<std::size_t>(resamples));
  for (long k = 0; k < resamples; k++) {
    // A resample is m posts drawn with replacement, so one post may count twice and another not at
    // all. The three estimates are taken from the same sum, and a ratio is formed from the summed
    // counts, not averaged over posts.
    PostSums sum;
    // next() mod m leans towards low indices by at most m / 2^64: nothing
    // next to the resampling noise.
    for (std::uint64_t i = 0; i < m; i++) add_counts(sum, posts[g.next() % m]);
    values[0][static_cast<std::size_t>(k)] = matched_ratio(sum);
    values[1][static_cast<std::size_t>(k)] = raw_ratio(sum);
    values[2][static_cast<std::size_t>(k)] = risk_difference(sum);
  }
  interval(values[0], ratio);
  interval(values[1], raw);
  interval(values[2], difference);
}

// Shows why an interval is missing: NA (3/2000) means that 3 of 2000 resamples had no defined
// value, a bare NA that the cell has no posts.
std::string bounds(const Estimate& e, long resamples) {
  if (e.undefined > 0)
    return "NA (" + std::to_string(e.undefined) + "/" + std::to_string(resamples) + ")";
  if (std::isnan(e.lo)) return "NA";
  return "[" + brief(e.lo, "%.4g") + ", " + brief(e.hi, "%.4g") + "]";
}

}  // namespace

// Six significant digits, so 1/3 becomes 0.333333; an infinite value prints as inf.
std::string number(double v) {
  if (std::isnan(v)) return "NA";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string brief(double v, const char* format) {
  if (std::isnan(v)) return "NA";
  char buf[32];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Text wider than the column is returned whole: a table may shift, but no digit is lost. The width
// counts bytes.
std::string pad_left(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string pad_right(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string window_name(int window) {
  return window == kAllWindows ? "all" : std::to_string(kWindowHours[window]);
}

std::string cell_bound_error(long cells, std::int64_t runs) {
  if (cells > kMaxCells) {
    return "more than " + std::to_string(kMaxCells) +
           " cells (windows and all, times thresholds), the most the report holds: give "
           "--max-threshold T to pool thresholds 1 ... T only";
  }
  // runs + 1 because the real data is run 0: 600 cells with 999 runs count as 600000. The cast
  // keeps the product in 64 bits where long has 32.
  if (static_cast<std::int64_t>(cells) * (runs + 1) > kMaxCellRuns) {
    return std::to_string(cells) + " cells times " + std::to_string(runs + 1) +
           " runs (placebo_runs + 1) exceed " + std::to_string(kMaxCellRuns) +
           ", the most the report holds: give --max-threshold T to pool thresholds 1 ... T only";
  }
  return "";
}

// Merges a group of count values per feature, given as their sum and their squared deviations from
// the group's own mean, without seeing the values. stride is the distance between consecutive
// features in both arrays.
void GroupMoments::add(std::int64_t count, const double* sums, const double* squares,
                       std::size_t stride) {
  if (count <= 0) return;
  const double nb = static_cast<double>(count);
  for (int j = 0; j < kFeatures; j++) {
    const double sum_b = sums[static_cast<std::size_t>(j) * stride];
    const double m2_b = squares[static_cast<std::size_t>(j) * stride];
    // The first group is copied, as the mean of no values would be 0 / 0.
    if (n == 0) {
      sum[j] = sum_b;
      m2[j] = m2_b;
      continue;
    }
    // Chan, Golub and LeVeque's pairwise update: the squared deviations of
    // the union are those of the parts plus the spread of the parts' means.
    const double na = static_cast<double>(n);
    // Example: {1, 3} holds n 2, sum 4, m2 2; adding {5} gives delta 5 - 2 = 3 and m2 = 2 + 0 + 9
    // * (2 * 1 / 3) = 8, the value for {1, 3, 5}. delta needs the old sum, so sum[j] changes last.
    const double delta = sum_b / nb - sum[j] / na;
    m2[j] += m2_b + delta * delta * (na * nb / (na + nb));
    sum[j] += sum_b;
  }
  // Raised after the loop, since every feature has to be merged with the same old n.
  n += count;
}

double GroupMoments::mean(int j) const {
  return n > 0 ? sum[j] / static_cast<double>(n) : NAN;
}

double GroupMoments::variance(int j) const {
  return n > 1 ? m2[j] / static_cast<double>(n - 1) : NAN;
}

std::string Pool::add(const TableRow& r) {
  for (int w : {r.window, kAllWindows}) {
    std::vector<Cell>& cells = cells_[w];
    // The reader lets a threshold through only after all lower ones of its
    // sweep, so this grows by at most one cell per row.
    if (cells.size() < static_cast<std::size_t>(r.threshold)) {
      const long more = static_cast<long>(r.threshold) - static_cast<long>(cells.size());
      const std::string refused = cell_bound_error(cell_count_ + more, runs_);
      if (!refused.empty()) return refused;
      cells.resize(static_cast<std::size_t>(r.threshold));
      cell_count_ += more;
    }
    Cell& c = cells[static_cast<std::size_t>(r.threshold - 1)];
    c.rows_in_table++;
    // The balance before matching is that of the data as they are: every
    // row of the cell, whether or not the matching kept a pair there, so
    // that it does not change with the design.
    const std::int64_t before_rows[2] = {r.treated, r.untreated};
    for (int g = 0; g < 2; g++) {
      c.moments[0][g].add(before_rows[g], &r.balance[kBalance.sum(0, g, 0)],
                          &r.balance[kBalance.ss(0, g, 0)], 1);
    }
    // Goes on to the next cell instead of returning: the pooled cell still has to take the row.
    if (r.matches == 0) continue;
    c.rows++;
    // Rows come post by post, so a post's rows in a cell are adjacent.
    if (c.posts.empty() || c.posts.back().post != r.post) {
      c.posts.emplace_back();
      c.posts.back().post = r.post;
    }
    PostSums one;
    one.treated = r.treated;
    one.untreated = r.untreated;
    one.treated_adopters = r.treated_adopters;
    one.untreated_adopters = r.untreated_adopters;
    one.matches = r.matches;
    one.n1 = r.n1;
    one.n2 = r.n2;
    // In the all-windows cell the rows of one post from several windows add up in one entry, so
    // the bootstrap draws or leaves them together.
    add_counts(c.posts.back(), one);
    c.both_adopted += r.both_adopted;
    for (int g = 0; g < 2; g++) {
      c.moments[1][g].add(r.matches, &r.balance[kBalance.sum(1, g, 0)],
                          &r.balance[kBalance.ss(1, g, 0)], 1);
    }
    for (int stage = 0; stage < 2; stage++) {
      for (int j = 0; j < kFeatures; j++) {
        const double v = r.balance[kBalance.smd(stage, j)];
        // One NaN would spoil the whole sum; leaving out its weight as well keeps the mean over
        // the defined rows. Example: 10 pairs at -0.2 and 30 at 0.1 give (2 + 3) / 40 = 0.125.
        if (std::isnan(v)) continue;
        c.weighted_smd[stage][j] += static_cast<double>(r.matches) * std::fabs(v);
        c.smd_weight[stage][j] += r.matches;
        c.smd_rows[stage][j]++;
      }
    }
  }
  return "";
}

// t of d discordant pairs went the treated way; the q at which P(X >= t) equals alpha gives Γ = q
// / (1 - q). For t = d = 10 and alpha 0.05, q^10 = 0.05, so q = 0.741 and Γ = 2.86.
double rosenbaum_gamma(std::int64_t t, std::int64_t d, double alpha) {
  if (t <= 0 || d <= 0 || t > d) return NAN;
  // P(X >= t) for X ~ Binomial(d, q) is the regularised incomplete beta
  // I_q(t, d - t + 1), increasing in q.
  const double a = static_cast<double>(t);
  const double b = static_cast<double>(d - t + 1);
  try {
    // At q = 0.5, no hidden bias, the p-value is already too large: with alpha 0.05, 4 of 4 pairs
    // give 0.0625, so there is no Γ to report.
    if (boost::math::ibeta(a, b, 0.5) >= alpha) return NAN;
    // 1 - q from the inversion itself: near q = 1 (many pairs, all one way)
    // the subtraction would lose the digits that Γ = q / (1 - q) needs.
    double one_minus_q = 0;
    const double q = boost::math::ibeta_inv(a, b, alpha, &one_minus_q);
    return one_minus_q > 0 ? q / one_minus_q : INFINITY;
  } catch (const std::exception&) {
    // Boost.Math reports a series that does not converge by throwing; a
    // bound it cannot compute is undefined, not a reason to stop the report.
    return NAN;
  }
}

// A ratio below 1 is inverted first, so 0.5 and 2 both give 2 + sqrt(2) = 3.41. Ratio 0 has no
// inverse and gives infinity; ratio 1 gives 1.
double e_value(double rr) {
  if (std::isnan(rr)) return NAN;
  if (rr < 1) {
    if (rr <= 0) return INFINITY;
    rr = 1 / rr;
  }
  return rr + std::sqrt(rr * (rr - 1));
}

double e_value_of_interval(double estimate, double lo, double hi) {
  if (std::isnan(estimate) || std::isnan(lo) || std::isnan(hi)) return NAN;
  // An interval that holds 1 needs no confounding to reach 1, hence the lowest E-value.
  if (lo <= 1 && hi >= 1) return 1;
  // Takes the bound nearer 1: 1.2 for [1.2, 3], giving 1.69, and 0.8 for [0.4, 0.8], giving 1.81.
  return e_value(lo > 1 ? lo : hi);
}

std::vector<SummaryLine> summarise(const Pool& pool, long resamples, std::uint64_t seed) {
  std::vector<SummaryLine> lines;
  lines.reserve(static_cast<std::size_t>(pool.cell_count()));
  std::vector<double> values[3];
  // Lines come out window by window with the pooled cells last, thresholds rising within each; the
  // CSV and the text tables keep this order.
  for (int w = 0; w <= kAllWindows; w++) {
    const std::vector<Cell>& cells = pool.cells(w);
    for (std::size_t k = 0; k < cells.size(); k++) {
      const Cell& c = cells[k];
      SummaryLine s;
      s.window = w;
      s.threshold = static_cast<std::int64_t>(k) + 1;
      s.rows_in_table = c.rows_in_table;
      s.rows = c.rows;
      s.posts = static_cast<long>(c.posts.size());
      for (const PostSums& p : c.posts) add_counts(s.total, p);
      s.ratio.value = matched_ratio(s.total);
      s.raw.value = raw_ratio(s.total);
      s.difference.value = risk_difference(s.total);
      // Fills lo and hi, which the E-value of the bound reads further down, so it has to run
      // first.
      bootstrap(c.posts, resamples, cell_seed(seed, w, s.threshold), &s.ratio, &s.raw,
                &s.difference, values);
      s.both_adopted = c.both_adopted;
      // Pairs in which both adopted say nothing about direction and leave both counts: n1 = 12, n2
      // = 8 and 3 such pairs give 9 of 14.
      s.gamma = rosenbaum_gamma(s.total.n1 - c.both_adopted,
                                s.total.n1 + s.total.n2 - 2 * c.both_adopted);
      s.e_value = e_value(s.ratio.value);
      s.e_value_bound = e_value_of_interval(s.ratio.value, s.ratio.lo, s.ratio.hi);
      const GroupMoments(&m)[2][2] = c.moments;
      for (int stage = 0; stage < 2; stage++) {
        for (int j = 0; j < kFeatures; j++) {
          // The treated SD of the rows before matching standardises both
          // stages, as each row's own SMD does.
          const double sd = std::sqrt(m[0][0].variance(j));
          const double diff = m[stage][0].mean(j) - m[stage][1].mean(j);
          // A zero or undefined SD still gives 0 when the means are equal; with different means
          // the SMD is undefined.
          s.smd[stage][j] = sd > 0 ? diff / sd : diff == 0 ? 0.0 : NAN;
          if (j < kCounts) {
            const double vu = m[stage][1].variance(j);
            s.vr[stage][j] = vu > 0 ? m[stage][0].variance(j) / vu : NAN;
          }
          s.smd_rows[stage][j] = c.smd_rows[stage][j];
          s.weighted_abs_smd[stage][j] =
              c.smd_weight[stage][j] > 0
                  ? c.weighted_smd[stage][j] / static_cast<double>(c.smd_weight[stage][j])
                  : NAN;
        }
      }
      lines.push_back(s);
    }
  }
  return lines;
}

// The header and the value loops are separate lists in one order; a column added to one must be
// added at the same place in the other, or the values after it stand under wrong names.
std::string summary_csv(const std::vector<SummaryLine>& lines) {
  std::string out =
      "window,threshold,rows_in_table,rows,posts,treated,untreated,treated_adopters,"
      "untreated_adopters,matches,n1,n2,ratio,ratio_lo,ratio_hi,ratio_na_resamples,raw_ratio,"
      "raw_ratio_lo,raw_ratio_hi,raw_ratio_na_resamples,risk_difference,risk_difference_lo,"
      "risk_difference_hi,both_adopted,discordant_treated,discordant_untreated,gamma,e_value,"
      "e_value_bound";
  const char* const stages[2] = {"before", "after"};
  const auto columns = [&](const char* prefix, int features) {
    for (const char* stage : stages) {
      for (int j = 0; j < features; j++) {
        out += std::string(",") + prefix + stage + "_" + kFeatureNames[j];
      }
    }
  };
  columns("smd_", kFeatures);
  columns("vr_", kCounts);
  columns("weighted_abs_smd_", kFeatures);
  columns("smd_rows_", kFeatures);
  out += "\n";
  for (const SummaryLine& s : lines) {
    out += window_name(s.window) + "," + std::to_string(s.threshold) + "," +
           std::to_string(s.rows_in_table) + "," + std::to_string(s.rows) + "," +
           std::to_string(s.posts);
    for (std::int64_t v : {s.total.treated, s.total.untreated, s.total.treated_adopters,
                           s.total.untreated_adopters, s.total.matches, s.total.n1, s.total.n2}) {
      out += "," + std::to_string(v);
    }
    for (const Estimate* e : {&s.ratio, &s.raw}) {
      out += "," + number(e->value) + "," + number(e->lo) + "," + number(e->hi) + "," +
             std::to_string(e->undefined);
    }
    // There is no count of undefined resamples here: posts enter a cell only with matches, so the
    // denominator of a resample is not zero.
    out += "," + number(s.difference.value) + "," + number(s.difference.lo) + "," +
           number(s.difference.hi);
    for (std::int64_t v : {s.both_adopted, s.total.n1 - s.both_adopted,
                           s.total.n2 - s.both_adopted}) {
      out += "," + std::to_string(v);
    }
    out += "," + number(s.gamma) + "," + number(s.e_value) + "," + number(s.e_value_bound);
    for (int stage = 0; stage < 2; stage++) {
      for (int j = 0; j < kFeatures; j++) out += "," + number(s.smd[stage][j]);
    }
    for (int stage = 0; stage < 2; stage++) {
      for (int j = 0; j < kCounts; j++) out += "," + number(s.vr[stage][j]);
    }
    for (int stage = 0; stage < 2; stage++) {
      for (int j = 0; j < kFeatures; j++) out += "," + number(s.weighted_abs_smd[stage][j]);
    }
    for (int stage = 0; stage < 2; stage++) {
      for (int j = 0; j < kFeatures; j++) out += "," + std::to_string(s.smd_rows[stage][j]);
    }
    out += "\n";
  }
  return out;
}

namespace {

// One balance table: a before -> after pair per feature and line.
void print_balance(const std::vector<SummaryLine>& lines, const char* title, int features,
                   const std::function<double(const SummaryLine&, int, int)>& get,
                   std::ostream& out) {
  out << "\n" << title << "\n" << pad_left("window", 6) << pad_left("t", 5);
  // A space before every column keeps wide values (10 and more) apart.
  for (int j = 0; j < features; j++) out << ' ' << pad_left(kFeatureNames[j], 16);
  out << "\n";
  for (const SummaryLine& s : lines) {
    out << pad_left(window_name(s.window), 6) << pad_left(std::to_string(s.threshold), 5);
    for (int j = 0; j < features; j++) {
      // Two negative values, as in -0.250 -> -0.031, fill the 16 characters exactly.
      const std::string pair = brief(get(s, 0, j), "%.3f") + " -> " + brief(get(s, 1, j), "%.3f");
      out << ' ' << pad_left(pair, 16);
    }
    out << "\n";
  }
}

}  // namespace

void print_summary(const std::vector<SummaryLine>& lines, long resamples, std::ostream& out) {
  out << "Ratios: matched n1/n2 and raw (treated adoption rate / untreated adoption rate)\n"
      << pad_left("window", 6) << pad_left("t", 5) << pad_left("table", 7) << pad_left("rows", 7)
      << pad_left("posts", 7) << pad_left("matches", 9) << pad_left("n1", 8) << pad_left("n2", 8)
      << pad_left("ratio", 9) << "  " << pad_right("95% interval", 20) << pad_left("raw", 9) << "  "
      << "95% interval\n";
  // The widths repeat those of the header above and must change together with them, or the columns
  // no longer line up.
  for (const SummaryLine& s : lines) {
    out << pad_left(window_name(s.window), 6) << pad_left(std::to_string(s.threshold), 5)
        << pad_left(std::to_string(s.rows_in_table), 7) << pad_left(std::to_string(s.rows), 7)
        << pad_left(std::to_string(s.posts), 7) << pad_left(std::to_string(s.total.matches), 9)
        << pad_left(std::to_string(s.total.n1), 8) << pad_left(std::to_string(s.total.n2), 8)
        << pad_left(brief(s.ratio.value, "%.4g"), 9) << "  "
        << pad_right(bounds(s.ratio, resamples), 20) << pad_left(brief(s.raw.value, "%.4g"), 9)
        << "  " << bounds(s.raw, resamples) << "\n";
  }
  out << "\nEffects: matched risk difference (n1 - n2) / matches with its 95% interval;\n"
      << "discordant pairs (treated only / partner only adopted); Gamma: Rosenbaum's bound,\n"
      << "the largest hidden bias at which McNemar's one-sided p stays < 0.05 (NA: not\n"
      << "significant at 1); E: E-values of the ratio and of its bound nearer 1\n"
      << pad_left("window", 6) << pad_left("t", 5) << pad_left("ratio", 9)
      << pad_left("difference", 12) << "  " << pad_right("95% interval", 22)
      << pad_left("discordant", 17) << pad_left("Gamma", 9) << pad_left("E", 9)
      << pad_left("E bound", 9) << "\n";
  for (const SummaryLine& s : lines) {
    const std::string discordant = std::to_string(s.total.n1 - s.both_adopted) + " / " +
                                   std::to_string(s.total.n2 - s.both_adopted);
    out << pad_left(window_name(s.window), 6) << pad_left(std::to_string(s.threshold), 5)
        << pad_left(brief(s.ratio.value, "%.4g"), 9)
        << pad_left(brief(s.difference.value, "%.4g"), 12) << "  "
        << pad_right(bounds(s.difference, resamples), 22) << pad_left(discordant, 17)
        << pad_left(brief(s.gamma, "%.4g"), 9) << pad_left(brief(s.e_value, "%.4g"), 9)
        << pad_left(brief(s.e_value_bound, "%.4g"), 9) << "\n";
  }
  print_balance(lines,
                "Balance: pooled SMD of every row of the cell before matching -> of the kept\n"
                "pairs after (the SD of the cell's treated rows before matching standardises both)",
                kFeatures, [](const SummaryLine& s, int stage, int j) { return s.smd[stage][j]; },
                out);
  print_balance(lines,
                "Balance: pooled variance ratio treated / untreated, of the same rows as the SMD",
                kCounts, [](const SummaryLine& s, int stage, int j) { return s.vr[stage][j]; },
                out);
  print_balance(lines, "Balance: mean |SMD| of the rows weighted by their pairs, before -> after",
                kFeatures,
                [](const SummaryLine& s, int stage, int j) { return s.weighted_abs_smd[stage][j]; },
                out);
}
