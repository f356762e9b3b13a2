#include "follower_graph.h"

#include <algorithm>
#include <cmath>

namespace {

// w c / (w + c): about w for w much below c, bending smoothly towards c, so
// the most popular users keep distinct follower counts.
double Saturate(double w, double cap) { return w * cap / (w + cap); }

}  // namespace

void AliasTable::Build(const std::vector<double>& weights) {
  size = weights.size();
  threshold.assign(size, 1ULL << 32);
  alias.resize(size);
  double total = 0.0;
  for (double w : weights) total += w;
  std::vector<double> scaled(size);
  std::vector<std::uint32_t> small;
  std::vector<std::uint32_t> large;
  for (std::uint64_t i = 0; i < size; ++i) {
    alias[i] = static_cast<std::uint32_t>(i);
    scaled[i] = weights[i] * static_cast<double>(size) / total;
    (scaled[i] < 1.0 ? small : large).push_back(static_cast<std::uint32_t>(i));
  }
  while (!small.empty() && !large.empty()) {
    const std::uint32_t s = small.back();
    small.pop_back();
    const std::uint32_t l = large.back();
    alias[s] = l;
    threshold[s] = static_cast<std::uint64_t>(scaled[s] * 4294967296.0);
    scaled[l] = (scaled[l] + scaled[s]) - 1.0;
    if (scaled[l] < 1.0) {
      large.pop_back();
      small.push_back(l);
    }
  }
  // Whatever is left is 1 up to rounding and keeps its own column.
}

void CapWeights(std::vector<double>& weights, double draws, double limit) {
  if (weights.empty()) return;
  const double largest = *std::max_element(weights.begin(), weights.end());
  auto expectedMax = [&](double cap) {
    double sum = 0.0;
    for (double w : weights) sum += Saturate(w, cap);
    return draws * Saturate(largest, cap) / sum;
  };
  if (expectedMax(largest * 1e12) <= limit) return;
  double lo = 0.0;
  double hi = largest;
  // A cap within a millionth of the exact one is as good.
  for (int i = 0; i < 200 && hi - lo > hi * 1e-6; ++i) {
    const double mid = lo + (hi - lo) / 2.0;
    (expectedMax(mid) <= limit ? lo : hi) = mid;
  }
  if (lo <= 0.0) lo = hi;
  for (double& w : weights) w = Saturate(w, lo);
}

FollowerGraph::FollowerGraph(std::uint32_t userCount, std::uint64_t edgeCount,
                             std::uint64_t graphSeed, bool keepWeights)
    : users(userCount), edges(edgeCount), seed(graphSeed), followeeCount(userCount, 0) {
  Rng rng(seed, 2);
  const double n = static_cast<double>(users);
  const double e = static_cast<double>(edges);

  // Popularity: P(W > w) = 1/w. The most followed user expects at most a
  // tenth of all users as followers.
  std::vector<double> weights(users);
  for (double& w : weights) w = 1.0 / rng.UnitOpen();
  CapWeights(weights, e, std::max(1.0, n / 10.0));
  popularity.Build(weights);
  if (keepWeights) popularityWeight = weights;

  // Activity: P(W > w) = 1/w^2. Nobody expects to follow more than 2,000
  // users (or a quarter of a small network), unless the density asks for it.
  for (double& w : weights) w = 1.0 / std::sqrt(rng.UnitOpen());
  const double followLimit = std::min(n - 1.0, std::max(4.0 * e / n, std::min(2000.0, n / 4.0)));
  CapWeights(weights, e, followLimit);
  double total = 0.0;
  for (double w : weights) total += w;

  // Cumulative rounding: the record sizes add up to exactly `edges`.
  double running = 0.0;
  std::uint64_t before = 0;
  for (std::uint32_t s = 0; s < users; ++s) {
    running += weights[s];
    std::uint64_t upTo = s + 1 == users ? edges : static_cast<std::uint64_t>(e * running / total);
    upTo = std::min(std::max(upTo, before), edges);
    followeeCount[s] = static_cast<std::uint32_t>(upTo - before);
    before = upTo;
  }
}

namespace {

struct FollowerFiller {
  FollowerLists& lists;
  std::vector<std::uint64_t> next;
  std::uint32_t source = 0;

  void Record(std::uint32_t s, std::uint32_t) { source = s; }
  void Edge(std::uint32_t target, std::uint32_t) { lists.followers[next[target]++] = source; }
};

}  // namespace

FollowerLists BuildFollowerLists(const FollowerGraph& graph,
                                 const std::vector<std::uint32_t>& followerCount) {
  FollowerLists lists;
  lists.begin.assign(graph.users + 1ULL, 0);
  for (std::uint32_t t = 0; t < graph.users; ++t) {
    lists.begin[t + 1] = lists.begin[t] + followerCount[t];
  }
  lists.followers.resize(graph.edges);
  FollowerFiller filler{lists, std::vector<std::uint64_t>(lists.begin.begin(), lists.begin.end() - 1)};
  graph.Replay(filler);
  return lists;
}
