/*
 * Plans a sweep of matchings over exposure thresholds, runs them and turns the results into text.
 * The plan lists the thresholds at which the groups change; for these, the rows are split, all
 * scores are fitted in one call, and each threshold is then sorted, paired and counted. The
 * emitters write an entry for every threshold up to the largest exposure, repeating the last
 * fitted result in between. The split must precede the fit and the pairing follow it, because
 * group flags, scores and treated SDs pass between them in a ThresholdFit, while the sorting and
 * pairing buffers are shared by all thresholds in turn.
 */
#include "analysis/sweep.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

// Formats into a stack buffer first and only for longer text a second time, straight into the
// string. A negative result from vsnprintf appends nothing.
void AppendFormat(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up args, so a second pass needs its own copy, taken before that call.
  va_list again;
  va_copy(again, args);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  // n excludes the terminating zero: 255 characters still fit the buffer, 256 do not.
  if (n > 0 && static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
  } else if (n > 0) {
    const std::size_t old = out.size();
    // One character more than the text, because vsnprintf also writes a terminator; the second
    // resize cuts it off again.
    out.resize(old + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(&out[old], static_cast<std::size_t>(n) + 1, format, again);
    out.resize(old + static_cast<std::size_t>(n));
  }
  va_end(again);
}

namespace {

// Text made in order and handed on whenever about 64 KB have gathered.
class Pieces {
 public:
  // Keeps only the pointer, so the receiver must outlive this object. Null means no receiver, and
  // callers ask on() before making text.
  explicit Pieces(const TextOut* out) : out_(out) {}
  // Hands on the remainder, which is usually below the piece size and would otherwise be lost.
  ~Pieces() { flush(); }
  // A copy would hold the same pending text and deliver it twice.
  Pieces(const Pieces&) = delete;
  Pieces& operator=(const Pieces&) = delete;
  bool on() const { return out_ != nullptr; }
  std::string& text() { return text_; }
  // Called between entries, so a piece ends at an entry's end and may exceed kPiece by part of the
  // last one.
  void step() {
    if (text_.size() >= kPiece) flush();
  }
  void flush() {
    if (out_ != nullptr && !text_.empty()) (*out_)(text_.data(), text_.size());
    text_.clear();
  }

 private:
  static constexpr std::size_t kPiece = 1 << 16;
  const TextOut* out_;
  std::string text_;
};

}  // namespace

// Treated means exposure > t, so the groups change only at a t that some row has as its exposure.
// Exposures 0, 1, 3, 3, 5 give max_value 5 and fits 1, 3, 5; threshold 2 splits the rows as 1
// does, and 4 as 3 does.
SweepPlan plan_sweep(const RowTable& rows) {
  SweepPlan plan;
  for (int e : rows.exposure) plan.max_value = std::max(plan.max_value, e);
  if (plan.max_value < 1) return plan;
  plan.fits.reserve(64);
  std::vector<int> exposures;
  exposures.reserve(rows.size());
  for (int e : rows.exposure) {
    // Threshold 1 is always planned below, and smaller exposures are untreated at every threshold.
    if (e >= 2) exposures.push_back(e);
  }
  std::sort(exposures.begin(), exposures.end());
  plan.fits.push_back(1);
  for (std::size_t i = 0; i < exposures.size(); ++i) {
    // The list is sorted, so comparing with the last entry is enough to drop duplicates.
    if (exposures[i] != plan.fits.back()) plan.fits.push_back(exposures[i]);
  }
  return plan;
}

namespace {

// Sum and sum of squared deviations about the mean of feature j over the
// listed rows, each counted as often as it is listed.
void moments(const RowTable& rows, const int* index, std::size_t count, int j, double& sum,
             double& squares) {
  // Takes two passes, since the deviations need the finished mean. count must not be 0, which
  // would make the mean 0/0; stage_balance skips empty groups for this reason.
  sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += rows.row(static_cast<std::size_t>(index[i]))[j];
  const double mean = sum / static_cast<double>(count);
  squares = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double d = rows.row(static_cast<std::size_t>(index[i]))[j] - mean;
    squares += d * d;
  }
}

// Sample variance (n - 1; 0 for a single value).
double variance(double squares, std::size_t count) {
  return count > 1 ? squares / static_cast<double>(count - 1) : 0.0;
}

// One stage's numbers (BalanceIndex) for groups a (treated) and b. The
// standardisation factor is treated_sd, the SD of the treated rows before
// matching, for both stages (stage 0 sets it): a matching that moves the
// treated and the untreated means apart must not look better because its
// partners spread more.
void stage_balance(const RowTable& rows, int features, int stage, const std::vector<int>& a,
                   const std::vector<int>& b, std::vector<double>& treated_sd,
                   std::vector<double>& out) {
  const BalanceIndex at{features};
  const std::vector<int>* groups[2] = {&a, &b};
  for (int j = 0; j < features; ++j) {
    // NaN marks a value that could not be computed. The entries of out are NaN beforehand too, so
    // whatever is skipped below stays NaN.
    double mean[2] = {NAN, NAN}, var[2] = {NAN, NAN};
    for (int g = 0; g < 2; ++g) {
      const std::vector<int>& rows_of = *groups[g];
      if (rows_of.empty()) continue;
      double sum, squares;
      moments(rows, rows_of.data(), rows_of.size(), j, sum, squares);
      out[at.sum(stage, g, j)] = sum;
      out[at.ss(stage, g, j)] = squares;
      mean[g] = sum / static_cast<double>(rows_of.size());
      var[g] = variance(squares, rows_of.size());
    }
    // Stage 1 reads what stage 0 stored here, so stage 0 must have run on the same vector first.
    if (stage == 0) treated_sd[static_cast<std::size_t>(j)] = std::sqrt(var[0]);
    if (a.empty() || b.empty()) continue;
    const double sd = treated_sd[static_cast<std::size_t>(j)];
    // With treated mean 5, untreated mean 3 and SD 4 the difference is 0.5. With SD 0 there is no
    // scale: equal means give 0, unequal ones leave NaN.
    if (sd > 0) {
      out[at.smd(stage, j)] = (mean[0] - mean[1]) / sd;
    } else if (mean[0] == mean[1]) {
      out[at.smd(stage, j)] = 0.0;
    }
    // Only the first counts() features have a variance ratio, and a partner variance of 0 leaves
    // it NaN instead of dividing by it.
    if (j < at.counts() && var[1] > 0) out[at.vr(stage, j)] = var[0] / var[1];
  }
}

}  // namespace

void match_rows(const RowTable& rows, int t, MatchScratch& scratch, MatchResult& result,
                bool balance) {
  MatchExtras extras;
  extras.balance = balance;
  match_rows(rows, t, scratch, result, extras);
}

namespace {

// What one threshold's match keeps from before its fit to after it.
// The counts, the first text and the balance before matching go to the
// result; false when one group is empty and there is nothing to fit.
bool begin_match(const RowTable& rows, int t, MatchScratch& scratch, ThresholdFit& mine,
                 MatchResult& result, const MatchExtras& extras) {
  const bool balance = extras.balance;
  // A negative balance_features stands for all features of the table.
  const int balanced = extras.balance_features < 0 ? rows.features : extras.balance_features;
  result.pairs.clear();
  const std::size_t n = rows.size();
  result.text.clear();
  result.counts = {0, {0, 0}};
  ReserveInHugePages(mine.group, n);
  mine.group.resize(n);
  int nt = 0;
  int treatedadopted = 0;
  int untreatedadopted = 0;
  for (std::size_t k = 0; k < n; ++k) {
    // The comparison is strict: at t = 2, exposures 1, 2, 3, 4 give flags 0, 0, 1, 1.
    const bool is_treated = rows.exposure[k] > t;
    mine.group[k] = is_treated ? 1 : 0;
    nt += is_treated ? 1 : 0;
    // Only the label 1 counts as an adopter here, whereas n1 and n2 later add up the labels
    // themselves, whatever their value.
    if (rows.adopted[k] == 1) {
      if (is_treated)
        treatedadopted = treatedadopted + 1;
      else
        untreatedadopted = untreatedadopted + 1;
    }
  }
  const int nu = static_cast<int>(n) - nt;
  result.treated = nt;
  result.untreated = nu;
  result.treated_adopters = treatedadopted;
  result.untreated_adopters = untreatedadopted;
  if (balance) {
    // Before matching, these lists hold every row of each group. end_match clears them and refills
    // them with the kept matches, so nothing may rely on them across the fit.
    scratch.kept_treated.clear();
    scratch.kept_partner.clear();
    scratch.kept_treated.reserve(static_cast<std::size_t>(nt));
    scratch.kept_partner.reserve(static_cast<std::size_t>(nu));
    for (std::size_t k = 0; k < n; ++k) {
      (mine.group[k] ? scratch.kept_treated : scratch.kept_partner).push_back(static_cast<int>(k));
    }
    result.balance.assign(BalanceIndex{balanced}.size(), NAN);
    result.both_adopted = 0;
    mine.treated_sd.assign(static_cast<std::size_t>(balanced), NAN);
    stage_balance(rows, balanced, 0, scratch.kept_treated, scratch.kept_partner,
                  mine.treated_sd, result.balance);
  }
  AppendFormat(result.text,
               "Treatednum = %d, Untreatednum = %d, treatedadopted = %d, untreatedadopted = %d, "
               "adoptednum = %d, undoptednum = %d\n",
               nt, nu, treatedadopted, untreatedadopted, treatedadopted + untreatedadopted,
               nt + nu - treatedadopted - untreatedadopted);
  // The result is already complete for an empty group: its first text line is written and its
  // match counts are zero. The scores are not sized, and the caller must leave this threshold out
  // of the fit.
  if (nt == 0 || nu == 0) return false;
  ReserveInHugePages(mine.scores, n);
  mine.scores.resize(n);
  return true;
}

// The match of a threshold whose fit has left its scores in mine.
void end_match(const RowTable& rows, MatchScratch& scratch, ThresholdFit& mine,
               MatchResult& result, const MatchExtras& extras) {
  const bool balance = extras.balance;
  const int balanced = extras.balance_features < 0 ? rows.features : extras.balance_features;
  const std::size_t n = rows.size();
  const std::size_t nt = static_cast<std::size_t>(result.treated);
  // Exactly the room each group needs: buffers grown by doubling would keep
  // up to twice the rows of the largest fit a worker has made.
  ReserveInHugePages(scratch.treated, nt);
  ReserveInHugePages(scratch.untreated, n - nt);
  ReserveInHugePages(scratch.sort_buffer, std::max(nt, n - nt));
  scratch.treated.clear();
  scratch.untreated.clear();
  // Rows are listed in ascending index, the order SortRowsByScore expects for its tie-break.
  for (std::size_t k = 0; k < n; ++k) {
    (mine.group[k] ? scratch.treated : scratch.untreated)
        .push_back({static_cast<int>(k), mine.scores[k]});
  }
  // With a caliper, distances are measured in logits. Only the copies in scratch are converted;
  // mine.scores keeps the probabilities, which the pairs need below.
  if (extras.caliper > 0) {
    for (ScoredRow& g : scratch.treated) g.second = Logit(g.second);
    for (ScoredRow& g : scratch.untreated) g.second = Logit(g.second);
  }
  // Both matchers walk the groups in ascending score, so both must be sorted first. One buffer
  // serves both sorts, as its contents do not matter between calls.
  SortRowsByScore(scratch.treated, scratch.sort_buffer);
  SortRowsByScore(scratch.untreated, scratch.sort_buffer);
  double sum = 0;
  // NearestMatch returns no sum of distances, so sum stays 0 here and is added up further down if
  // the 4 S rule needs it.
  if (extras.rule == MatchRule::kNearest) {
    NearestMatch(scratch.treated, scratch.untreated, scratch.matches);
  } else {
    sum = GreedyMatch(scratch.treated, scratch.untreated, scratch.matches);
  }
  // The run's own rule keeps its own arithmetic; the caliper is opt-in.
  const bool caliper = extras.caliper > 0;
  double bound = 0;
  if (caliper) {
    // Computed from the logits now in the groups: variances 1 and 3 with a width of 0.2 give 0.2 *
    // sqrt(2), about 0.283.
    bound = CaliperBound(scratch.treated, scratch.untreated, extras.caliper);
    result.counts = CountInsideCaliper(scratch.matches, bound, rows.adopted);
  } else {
    if (extras.rule == MatchRule::kNearest) {
      for (const ScoredMatch& m : scratch.matches) sum = sum + m.second;
    }
    result.counts = CountAccepted(scratch.matches, sum, rows.adopted);
    // CountAccepted does not return its bound, so it is computed again, but only when kept() will
    // be called. Distances 1, 1, 4 have mean 2 and S = 6, so the bound is 24 and even the 4
    // (squared 16) is kept.
    if (balance || extras.pairs) bound = AcceptanceBound(scratch.matches, sum);
  }
  // Applies the same test as the counting above, so balance and pairs cover exactly the matches in
  // result.counts.
  auto kept = [&](double distance) {
    return caliper ? InsideCaliper(bound, distance) : MatchKept(bound, distance);
  };
  AppendFormat(result.text, "#Sample=%d,n1=%d,n2=%d\n ", result.counts.first,
               result.counts.second.first, result.counts.second.second);
  if (balance) {
    scratch.kept_treated.clear();
    scratch.kept_partner.clear();
    // An untreated row that is partner to several kept matches is listed once for each, so it
    // weighs that often in the balance after matching.
    for (const ScoredMatch& m : scratch.matches) {
      if (!kept(m.second)) continue;
      scratch.kept_treated.push_back(m.first.first);
      scratch.kept_partner.push_back(m.first.second);
      if (rows.adopted[static_cast<std::size_t>(m.first.first)] == 1 &&
          rows.adopted[static_cast<std::size_t>(m.first.second)] == 1) {
        ++result.both_adopted;
      }
    }
    stage_balance(rows, balanced, 1, scratch.kept_treated, scratch.kept_partner,
                  mine.treated_sd, result.balance);
  }
  if (extras.pairs) {
    // The fit scores the class of row 0, the untreated one whenever row 0 is
    // untreated; the pairs say P(treated) whichever it is.
    const bool row0_treated = mine.group[0] == 1;
    // A fitted score of 0.7 is returned as 0.7 when row 0 is treated and as 0.3 when it is not.
    const auto p_treated = [&](int row) {
      const double p = mine.scores[static_cast<std::size_t>(row)];
      return row0_treated ? p : 1.0 - p;
    };
    for (const ScoredMatch& m : scratch.matches) {
      if (!kept(m.second)) continue;
      const int a = m.first.first;
      const int b = m.first.second;
      // The distance is the one the matching used, hence in logits under a caliper, although both
      // scores beside it are probabilities.
      result.pairs.push_back({a, b, p_treated(a), p_treated(b), m.second});
    }
  }
}


}  // namespace

void match_rows(const RowTable& rows, int t, MatchScratch& scratch, MatchResult& result,
                const MatchExtras& extras) {
  match_rows_together(rows, &t, 1, scratch, &result, extras);
}

// results must have room for count entries, result i belonging to thresholds[i]. scratch.fits gets
// its final size before the loop below takes pointers into it; resizing it later would leave them
// dangling.
void match_rows_together(const RowTable& rows, const int* thresholds, std::size_t count,
                         MatchScratch& scratch, MatchResult* results, const MatchExtras& extras) {
  // Fits beyond this group, kept from a larger one, stay only while sized
  // for tables at least this large: grown beside this group's they would
  // make the worker keep more than a post of either kind asks the budget
  // for (plan_fits counts this group's fits alone).
  for (std::size_t i = count; i < scratch.fits.size(); ++i) {
    if (scratch.fits[i].group.capacity() < rows.size()) {
      scratch.fits.resize(count);
      break;
    }
  }
  if (scratch.fits.size() < count) scratch.fits.resize(count);
  // Each threshold's own fit, all of them at once on the shared rows.
  std::vector<DenseFit*> fits;
  std::vector<const std::uint8_t*> groups;
  std::vector<double*> scores;
  std::vector<bool> fitted(count);
  for (std::size_t i = 0; i < count; ++i) {
    ThresholdFit& mine = scratch.fits[i];
    fitted[i] = begin_match(rows, thresholds[i], scratch, mine, results[i], extras);
    // A skipped threshold leaves no gap, so positions in the pointer lists are not threshold
    // positions: if the middle one of three is skipped, the lists hold thresholds 0 and 2.
    if (!fitted[i]) continue;
    fits.push_back(&mine.fit);
    groups.push_back(mine.group.data());
    scores.push_back(mine.scores.data());
  }
  if (!fits.empty()) {
    DenseFit::FitTogether(fits.data(), fits.size(), rows.values.data(),
                          rows.blocks.empty() ? nullptr : rows.blocks.data(), rows.size(),
                          rows.features, groups.data(), scores.data());
  }
  // Runs one threshold after another because they share the buffers in scratch; what must survive
  // from begin_match is in scratch.fits[i] and results[i].
  for (std::size_t i = 0; i < count; ++i) {
    if (fitted[i]) end_match(rows, scratch, scratch.fits[i], results[i], extras);
  }
}

// Counts capacities, not sizes, since cleared buffers keep their memory. A group flag takes one
// byte, so its capacity needs no factor.
std::size_t MatchScratch::bytes() const {
  std::size_t own = 0;
  for (const ThresholdFit& f : fits) {
    own += f.fit.buffer_bytes() + f.group.capacity() + f.scores.capacity() * sizeof(double) +
           f.treated_sd.capacity() * sizeof(double);
  }
  return own + (treated.capacity() + untreated.capacity() + sort_buffer.capacity()) * sizeof(ScoredRow) +
         matches.capacity() * sizeof(ScoredMatch) +
         (kept_treated.capacity() + kept_partner.capacity()) * sizeof(int);
}

// Writes the field order ParseInstanceRow reads: adopted, exposure, then the features. Seventeen
// significant digits let each finite double read back unchanged.
void append_instance_rows(const RowTable& rows, std::string& out) {
  const std::size_t f = static_cast<std::size_t>(rows.features);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    AppendFormat(out, "%d %d", rows.adopted[i], rows.exposure[i]);
    for (std::size_t j = 0; j < f; ++j) AppendFormat(out, " %.17g", rows.row(i)[j]);
    out += '\n';
  }
}

namespace {

// format must take exactly one double. NaN is caught first because printf's own spelling of it
// varies.
void append_number(std::string& out, double v, const char* format) {
  if (std::isnan(v)) {
    out += "NA";
  } else {
    AppendFormat(out, format, v);
  }
}

}  // namespace

// results[k] must belong to plan.fits[k]. With fits 1, 3, 5, thresholds 1 to 5 use results 0, 0,
// 1, 1, 2, each row still showing its own t.
void emit_table_rows(const SweepPlan& plan, const std::vector<MatchResult>& results,
                     const std::string& prefix, char sep, const TextOut& out,
                     const std::string& suffix) {
  Pieces rows(&out);
  std::size_t next = 0;
  for (int t = 1; t <= plan.max_value; ++t) {
    if (next < plan.fits.size() && plan.fits[next] == t) ++next;
    // The plan's first fit is 1, so next is at least 1 from the first round on and the index
    // cannot fall below 0.
    const MatchResult& r = results[next - 1];
    // The SMDs and variance ratios are read; the sums are pooled, and
    // must read back as the very doubles they were.
    const std::size_t exact_from =
        r.balance.empty() ? 0 : BalanceIndex{balance_features(r.balance.size())}.sum(0, 0, 0);
    std::string& text = rows.text();
    text += prefix;
    AppendFormat(text, "%d%c%d%c%d%c%d%c%d%c%d%c%d%c%d%c%d", t, sep, r.treated, sep, r.untreated,
                 sep, r.treated_adopters, sep, r.untreated_adopters, sep, r.counts.first, sep,
                 r.counts.second.first, sep, r.counts.second.second, sep, r.both_adopted);
    for (std::size_t i = 0; i < r.balance.size(); ++i) {
      text += sep;
      append_number(text, r.balance[i], i < exact_from ? "%.6g" : "%.17g");
    }
    text += suffix;
    text += '\n';
    rows.step();
    // Leaving here keeps ++t from overflowing when max_value is INT_MAX.
    if (t == plan.max_value) break;
  }
}


// Either receiver may be null, and its text is then not made at all. Both streams come from one
// walk over the thresholds, so their pieces can alternate; at the end the destructors run in
// reverse order and the rest of line goes out before the rest of console.
void emit_sweep(const SweepPlan& plan, const std::vector<MatchResult>& results,
                const TextOut* console, const TextOut* line) {
  Pieces text(console);
  Pieces fields(line);
  std::size_t next = 0;  // results[next - 1] is the current threshold's
  for (int t = 1; t <= plan.max_value; ++t) {
    if (next < plan.fits.size() && plan.fits[next] == t) ++next;
    const MatchResult& r = results[next - 1];
    if (text.on()) {
      AppendFormat(text.text(), "=========current value = %d, maxValue = %d ===============\n",
                   t, plan.max_value);
      // Thresholds without a fit of their own repeat the stored text under their own heading.
      text.text() += r.text;
      text.step();
    }
    if (fields.on()) {
      AppendFormat(fields.text(), "%d\t%d\t%d\t%d\t\t", t, r.counts.first,
                   r.counts.second.first, r.counts.second.second);
      fields.step();
    }
    if (t == plan.max_value) break;  // t + 1 would overflow at INT_MAX
  }
  // Written even when the plan has no thresholds, so the line is then a lone newline.
  if (fields.on()) fields.text() += '\n';
}

// Appends to console without clearing it and returns the result line with its newline.
std::string assemble_sweep(const SweepPlan& plan, const std::vector<MatchResult>& results,
                           std::string& console) {
  std::string line;
  const TextOut to_console = [&console](const char* p, std::size_t n) { console.append(p, n); };
  const TextOut to_line = [&line](const char* p, std::size_t n) { line.append(p, n); };
  emit_sweep(plan, results, &to_console, &to_line);
  return line;
}

// Inverts BalanceIndex::size() by trying feature counts upwards from 0, which relies on the size
// growing with the count.
int balance_features(std::size_t size) {
  for (int f = 0;; ++f) {
    const std::size_t s = BalanceIndex{f}.size();
    if (s >= size) return f;  // sizes come from BalanceIndex only
  }
}

const char* const kTableFeatureNames[kTableFeatures] = {"bi_followers", "followers", "followees",
                                                        "posts",        "gender",    "verified"};

// Built on the first call and shared afterwards; the initialisation of a local static is
// thread-safe.
const std::vector<std::string>& table_columns() {
  static const std::vector<std::string> columns = [] {
    // The nine names from threshold on follow the order of the numbers emit_table_rows prints. The
    // four before them are not printed there, so the prefix has to supply them.
    std::vector<std::string> c = {"post",       "post_id",           "post_time",
                                  "window_h",   "threshold",         "treated",
                                  "untreated",  "treated_adopters",  "untreated_adopters",
                                  "matches",    "n1",                "n2",
                                  "both_adopted"};
    const BalanceIndex at{kTableFeatures};
    // Names are placed through BalanceIndex, as the values are, so header and rows keep the same
    // order. Stage 1, group 0, feature 0 becomes sum_after_treated_bi_followers.
    std::vector<std::string> balance(at.size());
    const char* const stages[2] = {"before", "after"};
    const char* const groups[2] = {"treated", "untreated"};
    for (int stage = 0; stage < 2; ++stage) {
      for (int j = 0; j < kTableFeatures; ++j) {
        const std::string tail = std::string(stages[stage]) + "_" + kTableFeatureNames[j];
        balance[at.smd(stage, j)] = "smd_" + tail;
        if (j < at.counts()) balance[at.vr(stage, j)] = "vr_" + tail;
        for (int g = 0; g < 2; ++g) {
          const std::string group_tail = std::string(stages[stage]) + "_" + groups[g] + "_" +
                                         kTableFeatureNames[j];
          balance[at.sum(stage, g, j)] = "sum_" + group_tail;
          balance[at.ss(stage, g, j)] = "ss_" + group_tail;
        }
      }
    }
    c.insert(c.end(), balance.begin(), balance.end());
    return c;
  }();
  return columns;
}

// The line carries its own newline; 20 placebo runs end it with placebo_runs=20.
std::string table_version_line(int placebo_runs) {
  return "#infpsm-table version=" + std::to_string(kTableVersion) +
         " placebo_runs=" + std::to_string(placebo_runs) + "\n";
}
