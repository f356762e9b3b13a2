#include "analysis/matching.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// Two's complement wrap-around instead of signed overflow.
int AddAdoption(int sum, int label) {
  return static_cast<int>(static_cast<unsigned>(sum) + static_cast<unsigned>(label));
}

double absValue(double x) { return x < 0 ? -x : x; }

bool cmp2(const ScoredRow& a, const ScoredRow& b) { return a.second < b.second; }

bool cmp(const ScoredMatch& a, const ScoredMatch& b) { return a.second < b.second; }

namespace {
// From here on the radix sort is the faster (bench_matching: about 300 rows
// on the development machine), with a margin for other machines.
constexpr std::size_t kRadixFrom = 512;
}  // namespace

void SortByScore(std::vector<ScoredRow>& group) {
  if (group.size() >= kRadixFrom) {
    std::vector<ScoredRow> scratch;
    RadixSortByScore(group, scratch);
    return;
  }
  auto nan_from = std::stable_partition(group.begin(), group.end(),
                                        [](const ScoredRow& r) { return !std::isnan(r.second); });
  std::stable_sort(group.begin(), nan_from, cmp2);
}

namespace {

// An unsigned key per score whose order is the scores' order: negative
// scores flipped whole, the others with the sign bit set, -0.0 as +0.0, and
// (when the group has any) every NaN one key above +inf.
template <bool kNaN>
inline std::uint64_t ScoreKey(double score) {
  std::uint64_t bits;
  std::memcpy(&bits, &score, sizeof bits);
  bits &= 0 - static_cast<std::uint64_t>((bits << 1) != 0);  // -0.0 as +0.0
  if (kNaN && (bits << 1) > (std::uint64_t{0x7ff} << 53)) return ~std::uint64_t{0};
  const std::uint64_t sign = 0 - (bits >> 63);
  return bits ^ (sign | std::uint64_t{1} << 63);
}

// Digits of 11 bits: at most six passes over the 16-byte rows where 8-bit
// digits take eight, for 2,048 counts a digit (48 KB in all); on scores of
// the fit's kind 10 to 20 % faster from 10^3 to 10^6 rows as measured on the
// development machine.
constexpr int kDigitBits = 11;
constexpr int kDigits = 6;
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;

// The comparison sort of a group in ascending row index without NaN: the
// index breaks ties, which is the stable order.
void SortByScoreThenRow(std::vector<ScoredRow>& group) {
  std::sort(group.begin(), group.end(), [](const ScoredRow& a, const ScoredRow& b) {
    if (a.second < b.second) return true;
    if (b.second < a.second) return false;
    return a.first < b.first;
  });
}

// Least significant digit first, each pass stable, so equal keys keep the
// group's order; a digit that every key shares is skipped. Where the keys
// can be turned back into the very scores (no NaN, whose keys are all one,
// and no -0.0, keyed as +0.0), the first pass that moves the rows writes
// their keys in place of the scores, the later ones read them instead of
// computing them again, and the scores come back at the end.
template <bool kNaN>
void RadixSort(std::vector<ScoredRow>& group, std::vector<ScoredRow>& scratch) {
  constexpr std::uint64_t kMask = kBuckets - 1;
  constexpr std::uint64_t kMinusZero = std::uint64_t{1} << 63;
  const std::size_t n = group.size();
  std::uint32_t counts[kDigits][kBuckets] = {};
  bool minus_zero = false;
  for (const ScoredRow& r : group) {
    const std::uint64_t key = ScoreKey<kNaN>(r.second);
    for (int d = 0; d < kDigits; ++d) ++counts[d][(key >> (d * kDigitBits)) & kMask];
    if (!kNaN) {
      std::uint64_t bits;
      std::memcpy(&bits, &r.second, sizeof bits);
      minus_zero = minus_zero || bits == kMinusZero;
    }
  }
  const bool keep_keys = !kNaN && !minus_zero;
  scratch.resize(n);
  ScoredRow* from = group.data();
  ScoredRow* to = scratch.data();
  bool in_scratch = false, keyed = false;
  const std::uint64_t first = ScoreKey<kNaN>(from[0].second);
  for (int d = 0; d < kDigits; ++d) {
    std::uint32_t* count = counts[d];
    const int shift = d * kDigitBits;
    if (count[(first >> shift) & kMask] == n) continue;
    std::uint32_t start = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
      const std::uint32_t c = count[b];
      count[b] = start;
      start += c;
    }
    if (keyed) {
      // A key may have the bits of a signalling NaN; copying the row as a
      // whole moves them unchanged (no arithmetic ever touches them).
      for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t key;
        std::memcpy(&key, &from[i].second, sizeof key);
        to[count[(key >> shift) & kMask]++] = from[i];
      }
    } else if (keep_keys) {
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t key = ScoreKey<false>(from[i].second);
        ScoredRow& out = to[count[(key >> shift) & kMask]++];
        out.first = from[i].first;
        std::memcpy(&out.second, &key, sizeof key);
      }
      keyed = true;
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        to[count[(ScoreKey<kNaN>(from[i].second) >> shift) & kMask]++] = from[i];
      }
    }
    std::swap(from, to);
    in_scratch = !in_scratch;
  }
  if (keyed) {
    // A key with its top bit set is a score of sign 0 with that bit set;
    // any other is a negative score's bits inverted.
    for (std::size_t i = 0; i < n; ++i) {
      std::uint64_t key;
      std::memcpy(&key, &from[i].second, sizeof key);
      const std::uint64_t bits = key >> 63 ? key ^ kMinusZero : ~key;
      std::memcpy(&from[i].second, &bits, sizeof bits);
    }
  }
  if (in_scratch) group.swap(scratch);
}

}  // namespace

void RadixSortByScore(std::vector<ScoredRow>& group, std::vector<ScoredRow>& scratch) {
  if (group.size() < 2) return;
  bool nan = false;
  for (const ScoredRow& r : group) nan = nan || std::isnan(r.second);
  if (nan) {
    RadixSort<true>(group, scratch);
  } else {
    RadixSort<false>(group, scratch);
  }
}

void SortRowsByScore(std::vector<ScoredRow>& group, std::vector<ScoredRow>& scratch) {
  bool nan = false, rising = true;
  for (std::size_t i = 0; i < group.size(); ++i) {
    nan = nan || std::isnan(group[i].second);
    rising = rising && (i == 0 || group[i - 1].first < group[i].first);
  }
  if (group.size() >= kRadixFrom && (nan || rising)) {
    // Stable, like SortByScore; in rising row order also the tie-break's.
    if (nan) {
      RadixSort<true>(group, scratch);
    } else {
      RadixSort<false>(group, scratch);
    }
  } else if (nan) {
    SortByScore(group);
  } else {
    SortByScoreThenRow(group);
  }
}

void SortRowsByScore(std::vector<ScoredRow>& group) {
  std::vector<ScoredRow> scratch;
  SortRowsByScore(group, scratch);
}

double GreedyMatch(const std::vector<ScoredRow>& treated, const std::vector<ScoredRow>& untreated,
                   std::vector<ScoredMatch>& matches) {
  const double kFar = 2147483647.0;
  const std::size_t last = untreated.empty() ? 0 : untreated.size() - 1;
  matches.clear();
  matches.reserve(treated.size());
  std::size_t start = 0;
  double best = kFar;
  double sum = 0.0;
  for (const ScoredRow& t : treated) {
    for (std::size_t j = start; j < untreated.size(); ++j) {
      double d = absValue(untreated[j].second - t.second);
      if (d > best) {
        matches.push_back({{t.first, untreated[start].first}, best});
        sum = sum + best;
        best = kFar;
        start = start + 1;
        break;
      }
      if (j == last) {
        matches.push_back({{t.first, untreated[j].first}, d});
        best = kFar;
        start = last;
        sum = sum + d;
        break;
      }
      best = d;
      start = j;
    }
  }
  return sum;
}

double AcceptanceBound(const std::vector<ScoredMatch>& matches, double sum) {
  double mean = sum / static_cast<double>(matches.size());
  double s = 0.0;
  for (const ScoredMatch& m : matches) s = s + (mean - m.second) * (mean - m.second);
  return 4 * s;
}

MatchCounts CountAccepted(const std::vector<ScoredMatch>& matches, double sum,
                          const std::vector<int>& adoption) {
  const double bound = AcceptanceBound(matches, sum);
  int accepted = 0, n1 = 0, n2 = 0;
  for (const ScoredMatch& m : matches) {
    if (MatchKept(bound, m.second)) {
      accepted = accepted + 1;
      n1 = AddAdoption(n1, adoption[static_cast<std::size_t>(m.first.first)]);
      n2 = AddAdoption(n2, adoption[static_cast<std::size_t>(m.first.second)]);
    }
  }
  return {accepted, {n1, n2}};
}

void NearestMatch(const std::vector<ScoredRow>& treated, const std::vector<ScoredRow>& untreated,
                  std::vector<ScoredMatch>& matches) {
  matches.clear();
  matches.reserve(treated.size());
  if (untreated.empty()) return;
  // The finite-or-infinite scores come first; NaN ones are never a partner.
  std::size_t usable = untreated.size();
  while (usable > 0 && std::isnan(untreated[usable - 1].second)) --usable;
  // Treated rows arrive in ascending score, so the search only moves forward.
  // untreated[j] is the first score not below the treated one (it starts its
  // run of equal scores), `low` the first row of the run just below it.
  std::size_t j = 0;
  std::size_t low = 0;
  for (const ScoredRow& t : treated) {
    if (usable == 0 || std::isnan(t.second)) {
      matches.push_back({{t.first, untreated[0].first}, NAN});
      continue;
    }
    const std::size_t was = j;
    while (j < usable && untreated[j].second < t.second) ++j;
    if (j != was && j > 0) {
      low = j - 1;
      while (low > 0 && untreated[low - 1].second == untreated[j - 1].second) --low;
    }
    std::size_t best = j < usable ? j : low;
    if (j > 0 && j < usable) {
      const double below = t.second - untreated[low].second;
      const double above = untreated[j].second - t.second;
      if (!(above < below)) best = low;
    }
    const double d = absValue(untreated[best].second - t.second);
    matches.push_back({{t.first, untreated[best].first}, d});
  }
}

double Logit(double p) { return std::log(p) - std::log1p(-p); }

namespace {

// Sample variance of the finite scores; false when there are none.
bool FiniteVariance(const std::vector<ScoredRow>& group, double& var) {
  double sum = 0;
  std::size_t n = 0;
  for (const ScoredRow& r : group) {
    if (std::isfinite(r.second)) {
      sum += r.second;
      ++n;
    }
  }
  if (n == 0) return false;
  const double mean = sum / static_cast<double>(n);
  double squares = 0;
  for (const ScoredRow& r : group) {
    if (std::isfinite(r.second)) squares += (r.second - mean) * (r.second - mean);
  }
  var = n > 1 ? squares / static_cast<double>(n - 1) : 0.0;
  return true;
}

}  // namespace

double CaliperBound(const std::vector<ScoredRow>& treated, const std::vector<ScoredRow>& untreated,
                    double width) {
  double vt = 0, vu = 0;
  if (!FiniteVariance(treated, vt) || !FiniteVariance(untreated, vu)) return NAN;
  return width * std::sqrt((vt + vu) / 2);
}

MatchCounts CountInsideCaliper(const std::vector<ScoredMatch>& matches, double bound,
                               const std::vector<int>& adoption) {
  int accepted = 0, n1 = 0, n2 = 0;
  for (const ScoredMatch& m : matches) {
    if (!InsideCaliper(bound, m.second)) continue;
    accepted = accepted + 1;
    n1 = AddAdoption(n1, adoption[static_cast<std::size_t>(m.first.first)]);
    n2 = AddAdoption(n2, adoption[static_cast<std::size_t>(m.first.second)]);
  }
  return {accepted, {n1, n2}};
}
