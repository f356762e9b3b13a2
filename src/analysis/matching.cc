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
