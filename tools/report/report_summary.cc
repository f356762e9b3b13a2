#include "report_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "util/splitmix64.h"

namespace {

void add_counts(PostSums& to, const PostSums& from) {
  to.treated += from.treated;
  to.untreated += from.untreated;
  to.treated_adopters += from.treated_adopters;
  to.untreated_adopters += from.untreated_adopters;
  to.matches += from.matches;
  to.n1 += from.n1;
  to.n2 += from.n2;
}

double matched_ratio(const PostSums& s) {
  return s.n2 > 0 ? static_cast<double>(s.n1) / static_cast<double>(s.n2) : NAN;
}

double raw_ratio(const PostSums& s) {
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
  for (double v : values) e->undefined += std::isnan(v);
  if (e->undefined > 0) return;
  long lo, hi;
  percentile_ranks(static_cast<long>(values.size()), &lo, &hi);
  std::sort(values.begin(), values.end());
  e->lo = values[static_cast<std::size_t>(lo - 1)];
  e->hi = values[static_cast<std::size_t>(hi - 1)];
}

void bootstrap(const std::vector<PostSums>& posts, long resamples, std::uint64_t seed,
               Estimate* ratio, Estimate* raw) {
  ratio->lo = ratio->hi = raw->lo = raw->hi = NAN;
  if (posts.empty()) return;
  const std::uint64_t m = posts.size();
  SplitMix64 g(seed);
  std::vector<double> ratios(static_cast<std::size_t>(resamples));
  std::vector<double> raws(static_cast<std::size_t>(resamples));
  for (long k = 0; k < resamples; k++) {
    PostSums sum;
    // next() mod m leans towards low indices by at most m / 2^64: nothing
    // next to the resampling noise.
    for (std::uint64_t i = 0; i < m; i++) add_counts(sum, posts[g.next() % m]);
    ratios[static_cast<std::size_t>(k)] = matched_ratio(sum);
    raws[static_cast<std::size_t>(k)] = raw_ratio(sum);
  }
  interval(ratios, ratio);
  interval(raws, raw);
}

std::string bounds(const Estimate& e, long resamples) {
  if (e.undefined > 0)
    return "NA (" + std::to_string(e.undefined) + "/" + std::to_string(resamples) + ")";
  if (std::isnan(e.lo)) return "NA";
  return "[" + brief(e.lo, "%.4g") + ", " + brief(e.hi, "%.4g") + "]";
}

}  // namespace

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

std::string pad_left(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string pad_right(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string window_name(int window) {
  return window == kAllWindows ? "all" : std::to_string(kWindowHours[window]);
}

void Pool::add(const TableRow& r) {
  for (int w : {r.window, kAllWindows}) {
    std::vector<Cell>& cells = cells_[w];
    // The reader lets a threshold through only after all lower ones of its
    // sweep, so this grows by at most one cell per row.
    if (cells.size() < static_cast<std::size_t>(r.threshold)) {
      cells.resize(static_cast<std::size_t>(r.threshold));
    }
    Cell& c = cells[static_cast<std::size_t>(r.threshold - 1)];
    c.rows_in_table++;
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
    add_counts(c.posts.back(), one);
    for (int j = 0; j < kFeatures; j++) {
      const double v[2] = {r.smd_before[j], r.smd_after[j]};
      for (int stage = 0; stage < 2; stage++) {
        if (std::isnan(v[stage])) continue;
        c.smd_sum[stage][j] += std::fabs(v[stage]);
        c.smd_rows[stage][j]++;
      }
    }
  }
}

std::vector<SummaryLine> summarise(const Pool& pool, long resamples, std::uint64_t seed) {
  std::vector<SummaryLine> lines;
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
      bootstrap(c.posts, resamples, cell_seed(seed, w, s.threshold), &s.ratio, &s.raw);
      for (int stage = 0; stage < 2; stage++) {
        for (int j = 0; j < kFeatures; j++) {
          s.smd_rows[stage][j] = c.smd_rows[stage][j];
          s.mean_abs_smd[stage][j] =
              c.smd_rows[stage][j] > 0
                  ? c.smd_sum[stage][j] / static_cast<double>(c.smd_rows[stage][j])
                  : NAN;
        }
      }
      lines.push_back(s);
    }
  }
  return lines;
}

std::string summary_csv(const std::vector<SummaryLine>& lines) {
  std::string out =
      "window,threshold,rows_in_table,rows,posts,treated,untreated,treated_adopters,"
      "untreated_adopters,matches,n1,n2,ratio,ratio_lo,ratio_hi,ratio_na_resamples,raw_ratio,"
      "raw_ratio_lo,raw_ratio_hi,raw_ratio_na_resamples";
  const char* const stages[2] = {"before", "after"};
  for (const char* prefix : {"mean_abs_smd_", "smd_rows_"}) {
    for (const char* stage : stages) {
      for (const char* feature : kFeatureNames) {
        out += std::string(",") + prefix + stage + "_" + feature;
      }
    }
  }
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
    for (int stage = 0; stage < 2; stage++) {
      for (int j = 0; j < kFeatures; j++) out += "," + number(s.mean_abs_smd[stage][j]);
    }
    for (int stage = 0; stage < 2; stage++) {
      for (int j = 0; j < kFeatures; j++) out += "," + std::to_string(s.smd_rows[stage][j]);
    }
    out += "\n";
  }
  return out;
}

void print_summary(const std::vector<SummaryLine>& lines, long resamples, std::ostream& out) {
  out << "Ratios: matched n1/n2 and raw (treated adoption rate / untreated adoption rate)\n"
      << pad_left("window", 6) << pad_left("t", 5) << pad_left("table", 7) << pad_left("rows", 7)
      << pad_left("posts", 7) << pad_left("matches", 9) << pad_left("n1", 8) << pad_left("n2", 8)
      << pad_left("ratio", 9) << "  " << pad_right("95% interval", 20) << pad_left("raw", 9) << "  "
      << "95% interval\n";
  for (const SummaryLine& s : lines) {
    out << pad_left(window_name(s.window), 6) << pad_left(std::to_string(s.threshold), 5)
        << pad_left(std::to_string(s.rows_in_table), 7) << pad_left(std::to_string(s.rows), 7)
        << pad_left(std::to_string(s.posts), 7) << pad_left(std::to_string(s.total.matches), 9)
        << pad_left(std::to_string(s.total.n1), 8) << pad_left(std::to_string(s.total.n2), 8)
        << pad_left(brief(s.ratio.value, "%.4g"), 9) << "  "
        << pad_right(bounds(s.ratio, resamples), 20) << pad_left(brief(s.raw.value, "%.4g"), 9)
        << "  " << bounds(s.raw, resamples) << "\n";
  }
  out << "\nBalance: mean |SMD| over the same rows, before -> after matching\n"
      << pad_left("window", 6) << pad_left("t", 5);
  // A space before every column keeps wide values (10 and more) apart.
  for (const char* feature : kFeatureNames) out << ' ' << pad_left(feature, 16);
  out << "\n";
  for (const SummaryLine& s : lines) {
    out << pad_left(window_name(s.window), 6) << pad_left(std::to_string(s.threshold), 5);
    for (int j = 0; j < kFeatures; j++) {
      const std::string pair =
          brief(s.mean_abs_smd[0][j], "%.3f") + " -> " + brief(s.mean_abs_smd[1][j], "%.3f");
      out << ' ' << pad_left(pair, 16);
    }
    out << "\n";
  }
}
