#include "analysis/matching.h"

#include <algorithm>
#include <cmath>

// Two's complement wrap-around instead of signed overflow.
int AddAdoption(int sum, int label) {
  return static_cast<int>(static_cast<unsigned>(sum) + static_cast<unsigned>(label));
}

double absValue(double x) { return x < 0 ? -x : x; }

bool cmp2(const ScoredRow& a, const ScoredRow& b) { return a.second < b.second; }

bool cmp(const ScoredMatch& a, const ScoredMatch& b) { return a.second < b.second; }

void SortByScore(std::vector<ScoredRow>& group) {
  auto nan_from = std::stable_partition(group.begin(), group.end(),
                                        [](const ScoredRow& r) { return !std::isnan(r.second); });
  std::stable_sort(group.begin(), nan_from, cmp2);
}

void SortRowsByScore(std::vector<ScoredRow>& group) {
  for (const ScoredRow& r : group) {
    if (std::isnan(r.second)) {
      SortByScore(group);
      return;
    }
  }
  std::sort(group.begin(), group.end(), [](const ScoredRow& a, const ScoredRow& b) {
    if (a.second < b.second) return true;
    if (b.second < a.second) return false;
    return a.first < b.first;
  });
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
