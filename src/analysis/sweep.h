#ifndef INFPSM_ANALYSIS_SWEEP_H
#define INFPSM_ANALYSIS_SWEEP_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/matching.h"
#include "maxent/dense_fit.h"

// The rows of one analysis (one exposure window of one post) as contiguous
// arrays: every row has the same number of features, stored row after row,
// so that all the fits of a sweep read one block that none of them changes.
struct RowTable {
  int features = 0;
  std::vector<int> adopted;
  std::vector<int> exposure;
  std::vector<double> values;  // size() * features
  std::vector<int> user;       // the row's user index, where the rows have users

  std::size_t size() const { return exposure.size(); }
  void clear() {
    adopted.clear();
    exposure.clear();
    values.clear();
    user.clear();
  }
  void add(int is_adopted, int exposures, const double* feature_values) {
    adopted.push_back(is_adopted);
    exposure.push_back(exposures);
    values.insert(values.end(), feature_values, feature_values + features);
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

// One worker's buffers for matches, kept from one to the next.
struct MatchScratch {
  DenseFit fit;
  std::vector<std::uint8_t> group;
  std::vector<double> scores;
  std::vector<ScoredRow> treated;
  std::vector<ScoredRow> untreated;
  std::vector<ScoredRow> sort_buffer;  // the radix sort's second buffer
  std::vector<ScoredMatch> matches;
  std::vector<int> kept_treated;  // rows of the kept matches, for balance
  std::vector<int> kept_partner;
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
  // Standardised mean differences per feature, treated minus untreated,
  //   (mean_t - mean_u) / sqrt((var_t + var_u) / 2)   (sample variances),
  // of all rows before matching and of the kept treated rows against their
  // partners after it (a partner kept twice counts twice). NaN where not
  // defined: an empty group, or no spread at all with different means.
  // Filled only when balance is asked for.
  std::vector<double> smd_before;
  std::vector<double> smd_after;
  // The kept matches in matching order; filled only when pairs are asked for.
  std::vector<KeptPair> pairs;
};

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

// The rows of the tidy table for one sweep: for t = 1 .. max_value, `prefix`
// (the post's and window's fields, ending in sep), then threshold, treated,
// untreated, treated adopters, untreated adopters, accepted matches, n1, n2
// and the before and after SMDs ("%.6g", NA when not defined), each line
// ending in '\n'. The results must have been matched with balance.
// `suffix`, when given, goes at the end of each row, before its line end.
void append_table_rows(const SweepPlan& plan, const std::vector<MatchResult>& results,
                       const std::string& prefix, char sep, std::string& out,
                       const std::string& suffix = std::string());
// The same rows handed to out in pieces.
void emit_table_rows(const SweepPlan& plan, const std::vector<MatchResult>& results,
                     const std::string& prefix, char sep, const TextOut& out,
                     const std::string& suffix = std::string());

// The rows as an instance file block (see infpsm-instances): one line
// "adopted exposure f1 f2 ..." per row, the features with 17 significant
// digits so that they read back to the very same doubles.
void append_instance_rows(const RowTable& rows, std::string& out);

// The whole sweep on one thread.
std::string sweep_rows(const RowTable& rows, MatchScratch& scratch, std::string& console);

// printf into a string.
void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

#endif
