#ifndef INFPSM_ANALYSIS_MATCHING_H
#define INFPSM_ANALYSIS_MATCHING_H

#include <utility>
#include <vector>

// (row index, propensity score)
using ScoredRow = std::pair<int, double>;
// ((treated row index, untreated row index), score distance)
using ScoredMatch = std::pair<std::pair<int, int>, double>;
// (accepted matches, (n1, n2))
using MatchCounts = std::pair<int, std::pair<int, int>>;

double absValue(double x);
// Score order: strictly smaller score first; row indices are not compared.
bool cmp2(const ScoredRow& a, const ScoredRow& b);
// Distance order of matches, strictly smaller first.
bool cmp(const ScoredMatch& a, const ScoredMatch& b);

// Orders a group by score for the walk. cmp2 is no strict weak order once a
// score is NaN (NaN is "equal" to everything), which sorting may not be
// given, so NaN-scored rows are first moved, in row order, after all others;
// the rest are stably sorted by cmp2, equal scores keeping their order.
// From 512 rows on by RadixSortByScore.
void SortByScore(std::vector<ScoredRow>& group);

// SortByScore for a group listed in ascending row index, as the matching
// builds its groups: the same order, found by an unstable sort with the row
// index as the tie-break (a stable sort by score keeps exactly that order).
// From 512 rows on it is a radix sort of the scores (the same order, several
// times faster); `scratch` holds its second buffer from one call to the
// next, and may come back holding the group's old buffer.
void SortRowsByScore(std::vector<ScoredRow>& group);
void SortRowsByScore(std::vector<ScoredRow>& group, std::vector<ScoredRow>& scratch);

// The radix sort alone, at any size: a stable sort by score that puts -0.0
// with +0.0 and NaN scores after all others, i.e. SortByScore's order.
// Exposed so tests can pit it against the comparison sorts.
void RadixSortByScore(std::vector<ScoredRow>& group, std::vector<ScoredRow>& scratch);

// sum + label in 32-bit two's complement: labels read from instance files
// may be any int, and their sum must not overflow into undefined behaviour.
int AddAdoption(int sum, int label);

// Greedy nearest-score matching of two groups, each sorted by score
// ascending. For each treated row in order, scan the untreated group from
// `start` while the distance |s_j - s_a| does not grow; the partner is the
// last row of that run (ties go to the later row) and the next treated row
// scans from just after it. Once a scan reaches the end of the untreated
// group, every later treated row is matched with its last row. A NaN distance
// never compares greater, so it extends the run.
// Appends one match per treated row to `matches` (cleared first) and
// returns the sum of their distances.
double GreedyMatch(const std::vector<ScoredRow>& treated, const std::vector<ScoredRow>& untreated,
                   std::vector<ScoredMatch>& matches);

// Drops matches whose distance is far from the others:
//   mean = sum / m,   S = sum_i (mean - d_i)^2   (not divided by m),
//   match i is kept when 4 S >= d_i^2           (false for a NaN d_i).
// n1 sums adoption[treated row], n2 adoption[untreated row] over the kept
// matches; an untreated row kept several times counts each time.
MatchCounts CountAccepted(const std::vector<ScoredMatch>& matches, double sum,
                          const std::vector<int>& adoption);

// The bound 4 S of that rule, and the rule itself: CountAccepted keeps
// exactly the matches for which MatchKept(bound, distance) holds.
double AcceptanceBound(const std::vector<ScoredMatch>& matches, double sum);
inline bool MatchKept(double bound, double distance) { return bound >= distance * distance; }

// Nearest-neighbour matching with replacement of two groups, each sorted by
// score ascending (NaN scores last, as SortRowsByScore leaves them): every
// treated row gets the untreated row of the nearest score, whichever rows
// other treated rows took; of two scores at the same distance the lower one
// wins, and of rows of one score the first in the order. A treated row of NaN score, or an
// untreated group of NaN scores only, gives a match of NaN distance with the
// group's first row, which no acceptance rule keeps. Appends one match per
// treated row to `matches` (cleared first).
void NearestMatch(const std::vector<ScoredRow>& treated, const std::vector<ScoredRow>& untreated,
                  std::vector<ScoredMatch>& matches);

// log(p / (1 - p)): -inf at 0, +inf at 1, NaN outside [0, 1] and for NaN.
double Logit(double p);

// The caliper of `width` standard deviations: width * sqrt((var_t + var_u) / 2)
// with the sample variances (divisor n - 1, 0 for a single value) of the
// finite scores of each group. NaN when a group has no finite score.
double CaliperBound(const std::vector<ScoredRow>& treated, const std::vector<ScoredRow>& untreated,
                    double width);
// A match is inside the caliper when its distance is at most the bound
// (false for a NaN distance or bound).
inline bool InsideCaliper(double bound, double distance) { return distance <= bound; }
// CountAccepted with the caliper in place of the 4 S rule.
MatchCounts CountInsideCaliper(const std::vector<ScoredMatch>& matches, double bound,
                               const std::vector<int>& adoption);

#endif
