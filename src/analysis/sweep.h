#ifndef INFPSM_ANALYSIS_SWEEP_H
#define INFPSM_ANALYSIS_SWEEP_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/matching.h"
#include "maxent/dense_fit.h"
#include "util/huge_pages.h"

// The rows of one analysis (one exposure window of one post) as contiguous
// arrays: every row has the same number of features, stored row after row,
// so that all the fits of a sweep read one block that none of them changes.
// The fits read the values in place; `blocks`, when laid, holds them a
// second time as the fit's vector pass reads its columns (faster, 48 bytes
// a row more), shared by every fit of the table.
struct RowTable {
  int features = 0;
  std::vector<int> adopted;
  std::vector<int> exposure;
  std::vector<double> values;  // size() * features
  std::vector<int> user;       // the row's user index, where the rows have users
  std::vector<double> blocks;  // DenseFit::LayBlocks of values, or empty

  std::size_t size() const { return exposure.size(); }
  void clear() {
    adopted.clear();
    exposure.clear();
    values.clear();
    user.clear();
    blocks.clear();
  }
  void add(int is_adopted, int exposures, const double* feature_values) {
    blocks.clear();
    adopted.push_back(is_adopted);
    exposure.push_back(exposures);
    values.insert(values.end(), feature_values, feature_values + features);
  }
  // Room for n rows in all, so that a table filled row by row takes its
  // buffers once instead of doubling them up to the size it ends at.
  void reserve(std::size_t n, bool with_users) {
    ReserveInHugePages(adopted, n);
    ReserveInHugePages(exposure, n);
    ReserveInHugePages(values, n * static_cast<std::size_t>(features));
    if (with_users) ReserveInHugePages(user, n);
  }
  // Row i's features.
  const double* row(std::size_t i) const {
    return values.data() + i * static_cast<std::size_t>(features);
  }
  // Lays the blocks out once the rows are complete; a row added after it
  // drops them.
  void lay_blocks() { DenseFit::LayBlocks(values.data(), size(), features, blocks); }
  // The bytes lay_blocks would add.
  std::size_t block_bytes() const { return DenseFit::BlockBytes(size(), features); }
  // Gives back what growing row by row left unused (up to half of each
  // array), for a table too large to keep for the next post anyway.
  void shrink() {
    adopted.shrink_to_fit();
    exposure.shrink_to_fit();
    values.shrink_to_fit();
    user.shrink_to_fit();
  }
};

// The thresholds of a sweep that need a match of their own. The treated group
// at t (exposure > t) differs from the one at t - 1 only when some row has
// exposure exactly t; at every other t the sweep repeats the result of the
// threshold before it.
struct SweepPlan {
  int max_value = 0;       // the sweep runs t = 1 .. max_value
  std::vector<int> fits;   // ascending; fits[0] == 1 when max_value >= 1
};

SweepPlan plan_sweep(const RowTable& rows);

// The largest exposure a sweep runs to. Its text grows with it, by about 190
// bytes of console text and 15 of result line per threshold, so one row
// above this would make a single sweep write gigabytes; such input is
// refused rather than written for hours.
constexpr int kMaxSweepExposure = 10000000;

// What one threshold's fit needs of its own while the fits of several
// thresholds run together.
struct ThresholdFit {
  DenseFit fit;
  std::vector<std::uint8_t> group;
  std::vector<double> scores;
  std::vector<double> treated_sd;  // per feature, before matching
};

// One worker's buffers for matches, kept from one to the next.
struct MatchScratch {
  std::vector<ThresholdFit> fits;  // one per threshold fitted together
  std::vector<ScoredRow> treated;
  std::vector<ScoredRow> untreated;
  std::vector<ScoredRow> sort_buffer;  // the radix sort's second buffer
  std::vector<ScoredMatch> matches;
  std::vector<int> kept_treated;  // rows of the kept matches, for balance
  std::vector<int> kept_partner;

  // What the buffers hold.
  std::size_t bytes() const;
};

// One kept match, for the audit of the pairs: the two rows, their
// propensity scores P(treated | row) and their distance on the scale the
// matching used (the fit's P(class of row 0 | row), or its logit under a
// caliper), which is the difference of the two scores up to rounding.
struct KeptPair {
  int treated;
  int untreated;
  double treated_score;
  double untreated_score;
  double distance;
};

// What one threshold prints and counts.
struct MatchResult {
  std::string text;
  MatchCounts counts{0, {0, 0}};
  int treated = 0;
  int untreated = 0;
  int treated_adopters = 0;
  int untreated_adopters = 0;
  // Kept matches in which both rows adopted (so n1 - both_adopted and
  // n2 - both_adopted are the discordant pairs). Filled only with balance.
  int both_adopted = 0;
  // The balance of the first F features (MatchExtras::balance_features), in
  // the table's column order; see BalanceIndex. Empty without balance.
  std::vector<double> balance;
  // The kept matches in matching order; filled only when pairs are asked for.
  std::vector<KeptPair> pairs;
};

// The balance numbers of one threshold for F features, of which the first
// C = min(F, kBalanceCounts) are counts, all as the table prints them:
//   smd[stage][j]   (mean_treated - mean_untreated) / sd, sd the sample SD of
//                   all treated rows before matching, the same for both
//                   stages (the effect-on-the-treated convention); 0 when
//                   sd = 0 and the means agree, NaN when sd = 0 and they do
//                   not, or a group is empty;
//   vr[stage][j]    var_treated / var_untreated (sample variances) of the
//                   counts; NaN when var_untreated = 0 or a group is empty;
//   sum[stage][group][j], ss[stage][group][j]
//                   the group's sum and sum of squared deviations about its
//                   own mean, from which cells are pooled exactly; NaN for an
//                   empty group.
// Stage 0 compares every treated with every untreated row, stage 1 the kept
// treated rows with their partners (a partner kept twice counts twice); group
// 0 is the treated side, 1 the untreated.
constexpr int kBalanceCounts = 4;
struct BalanceIndex {
  int f;
  constexpr int counts() const { return f < kBalanceCounts ? f : kBalanceCounts; }
  constexpr std::size_t size() const { return static_cast<std::size_t>(10 * f + 2 * counts()); }
  constexpr std::size_t smd(int stage, int j) const {
    return static_cast<std::size_t>(stage * f + j);
  }
  constexpr std::size_t vr(int stage, int j) const {
    return static_cast<std::size_t>(2 * f + stage * counts() + j);
  }
  constexpr std::size_t sum(int stage, int group, int j) const {
    return static_cast<std::size_t>(2 * f + 2 * counts() + ((stage * 2 + group) * 2) * f + j);
  }
  constexpr std::size_t ss(int stage, int group, int j) const {
    return sum(stage, group, j) + static_cast<std::size_t>(f);
  }
};
// F from BalanceIndex{F}.size() (0 for an empty balance).
int balance_features(std::size_t size);

// How treated rows find their partners: the greedy forward walk of
// GreedyMatch, or nearest-neighbour matching with replacement.
enum class MatchRule { kGreedy, kNearest };

// What match_rows adds to the counts and the text, and how it matches.
// The defaults are the run's own matching; the rest are opt-in designs.
struct MatchExtras {
  bool balance = false;
  bool pairs = false;
  MatchRule rule = MatchRule::kGreedy;
  // > 0: match on the logit of the score and keep a match only when its
  // distance is at most this many pooled standard deviations of the logit
  // (CaliperBound), instead of the 4 S rule.
  double caliper = 0;
  // The balance covers the first this many features (-1: all), so that a
  // constant column added for the model is not reported.
  int balance_features = -1;
};

// Propensity-score matching at threshold t on the rows (see Analyzer::Match,
// whose text and counts this reproduces exactly); with `balance` also the
// standardised mean differences.
void match_rows(const RowTable& rows, int t, MatchScratch& scratch, MatchResult& result,
                bool balance = false);
void match_rows(const RowTable& rows, int t, MatchScratch& scratch, MatchResult& result,
                const MatchExtras& extras);
// At most this many thresholds of a table are fitted together: a piece of
// the rows serves them all from the cache, and a group beyond this gains
// little while its scores, one array per threshold, crowd the rows out
// (docs/performance.md).
constexpr std::size_t kMaxThresholdsTogether = 8;

// match_rows at thresholds[i] into results[i] for i below count, the same
// results, with the fits made together (DenseFit::FitTogether) so that they
// share each pass over the rows; scratch then holds a fit of its own for
// each threshold.
void match_rows_together(const RowTable& rows, const int* thresholds, std::size_t count,
                         MatchScratch& scratch, MatchResult* results, const MatchExtras& extras);

// Where generated text goes, piece by piece, in order.
using TextOut = std::function<void(const char* data, std::size_t size)>;

// The sweep's console text and its result line from the results of
// plan.fits, handed to `console` and `line` (either may be null) in pieces
// of at most about 64 KB: a sweep whose largest exposure is in the millions
// repeats its thresholds' text millions of times, which is never held whole.
void emit_sweep(const SweepPlan& plan, const std::vector<MatchResult>& results,
                const TextOut* console, const TextOut* line);

// The same, collected: the console text appended to console, the line
// returned.
std::string assemble_sweep(const SweepPlan& plan, const std::vector<MatchResult>& results,
                           std::string& console);

// The tidy table's format, shared by its writer (infpsm --table) and its
// reader (infpsm-report). Version 2 added both_adopted, the variance ratios
// and the per-group sums, and standardises the SMDs by the treated SD before
// matching; version 1 tables had no version line.
constexpr int kTableVersion = 2;
constexpr int kTableFeatures = 6;
extern const char* const kTableFeatureNames[kTableFeatures];
// Every column in order for the six features (without placebo_run, which a
// placebo run's table has last).
const std::vector<std::string>& table_columns();
// The table's first line, before the header, with its line end:
// "#infpsm-table version=2 placebo_runs=K".
std::string table_version_line(int placebo_runs);

// The rows of the tidy table for one sweep: for t = 1 .. max_value, `prefix`
// (the post's and window's fields, ending in sep), then threshold, treated,
// untreated, treated adopters, untreated adopters, accepted matches, n1, n2,
// both adopted and the balance in BalanceIndex order (SMDs and variance
// ratios "%.6g", sums "%.17g" so that they read back exactly; NA when not
// defined), each line
// ending in '\n'. The results must have been matched with balance.
// `suffix`, when given, goes at the end of each row, before its line end.
// The rows are handed to out in pieces.
void emit_table_rows(const SweepPlan& plan, const std::vector<MatchResult>& results,
                     const std::string& prefix, char sep, const TextOut& out,
                     const std::string& suffix = std::string());

// The rows as an instance file block (see infpsm-instances): one line
// "adopted exposure f1 f2 ..." per row, the features with 17 significant
// digits so that they read back to the very same doubles.
void append_instance_rows(const RowTable& rows, std::string& out);

// printf into a string.
void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

#endif
