#ifndef INFPSM_GEN_FOLLOWER_GRAPH_H
#define INFPSM_GEN_FOLLOWER_GRAPH_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "rng.h"

// Weighted draws in constant time: Walker's alias method with Vose's
// construction ("A Linear Algorithm for Generating Random Numbers with a
// Given Distribution", 1991). Column c is kept with probability
// threshold[c] / 2^32 and otherwise replaced by alias[c].
class AliasTable {
 public:
  void Build(const std::vector<double>& weights);

  std::uint32_t Draw(Rng& rng) const {
    const std::uint64_t r = rng.Next();
    const std::uint64_t column = ((r >> 32) * size) >> 32;
    return (r & 0xFFFFFFFFULL) < threshold[column] ? static_cast<std::uint32_t>(column)
                                                   : alias[column];
  }

  std::uint64_t size = 0;
  std::vector<std::uint64_t> threshold;
  std::vector<std::uint32_t> alias;
};

// Bends the largest weights down, w -> w c / (w + c), with the cap c chosen so
// that no element expects more than `limit` of `draws` proportional draws:
// draws * max_i w'_i / sum_i w'_i <= limit. That share grows with c, so c is
// found by bisection; when no cap is needed the weights stay as they are.
void CapWeights(std::vector<double>& weights, double draws, double limit);

// Where the follow edges of a planted graph go (see planted.h): users of a
// community are listed by trait, and a circle is a run of consecutive users
// of that list. A follow edge goes with probability circleShare to another
// member of the follower's circle, with probability within - circleShare to
// a member of its community drawn by popularity, and otherwise to anyone by
// popularity.
struct PlantedLayout {
  double within = 0.0;
  double circleShare = 0.0;
  std::vector<std::uint32_t> community;       // of each user
  std::vector<std::uint32_t> circle;          // of each user
  std::vector<std::uint32_t> ordered;         // users by community, then trait
  std::vector<std::uint32_t> communityBegin;  // community c: ordered[begin[c] .. begin[c + 1])
  std::vector<std::uint32_t> circleBegin;     // circle b: ordered[begin[b] .. begin[b + 1])
  std::vector<AliasTable> communityPopularity;  // draws a position within the community
};

// The follower network of the data set. Record s of the network file lists
// the users s follows (so s is the source, and sees the reposts, of those
// edges). How many users each s follows is fixed up front (Pareto tail with
// exponent 2, summing to exactly `edges`); whom s follows is drawn by
// popularity (Pareto tail with exponent 1, so the number of followers is
// heavy-tailed), without self-loops and, where the record leaves room,
// without repeating a user inside one record.
class FollowerGraph {
 public:
  // keepWeights keeps the popularity weights for a planted layout.
  FollowerGraph(std::uint32_t users, std::uint64_t edges, std::uint64_t seed,
                bool keepWeights = false);

  // Draws the same edges on every call: visitor.Record(source, k) for each
  // source in increasing order, then visitor.Edge(target, value) k times.
  // `value` is the pair's second number, a small weight the run ignores.
  template <class Visitor>
  void Replay(Visitor& visitor) const;

  std::uint32_t users;
  std::uint64_t edges;
  std::uint64_t seed;
  std::vector<std::uint32_t> followeeCount;  // k of each record
  AliasTable popularity;                     // draws whom to follow
  std::vector<double> popularityWeight;      // only with keepWeights
  // When set, Replay draws the edges of the planted graph instead, from a
  // stream of their own.
  const PlantedLayout* planted = nullptr;

 private:
  template <class Visitor>
  void ReplayPlanted(Visitor& visitor) const;
};

// Rare (small or dense graphs): the next user after t, cyclically, whom s
// does not follow yet (lastRecord[u] == s marks one it does), or, when s
// follows every other user already, the first other user after t.
inline std::uint32_t NextFreeUser(const std::vector<std::uint32_t>& lastRecord, std::uint32_t s,
                                  std::uint32_t t, std::uint32_t users) {
  std::uint32_t probe = t;
  std::uint32_t fallback = UINT32_MAX;
  for (std::uint32_t step = 0; step < users; ++step) {
    probe = probe + 1 == users ? 0 : probe + 1;
    if (probe == s) continue;
    if (fallback == UINT32_MAX) fallback = probe;
    if (lastRecord[probe] != s) return probe;
  }
  return fallback;
}

// An edge's value from one draw: mostly 1 to 3; now and then one beyond a byte.
inline std::uint32_t EdgeValue(std::uint64_t r) {
  return (r & 511) == 0 ? static_cast<std::uint32_t>(256 + (r >> 9) % 1000)
                        : static_cast<std::uint32_t>(1 + (r >> 9) % 3);
}

// Stream of Rng for the edges of a planted graph.
constexpr std::uint64_t kStreamPlantedEdges = 6;

// Who follows whom, by the followed user: the sources of the edges whose
// target is t are followers[begin[t] .. begin[t + 1]), in file order.
struct FollowerLists {
  std::vector<std::uint64_t> begin;
  std::vector<std::uint32_t> followers;

  std::uint64_t Count(std::uint32_t t) const { return begin[t + 1] - begin[t]; }
};

// followerCount[t] must be the number of edges with target t.
FollowerLists BuildFollowerLists(const FollowerGraph& graph,
                                 const std::vector<std::uint32_t>& followerCount);

template <class Visitor>
void FollowerGraph::Replay(Visitor& visitor) const {
  if (planted != nullptr) {
    ReplayPlanted(visitor);
    return;
  }
  Rng rng(seed, 1);
  std::vector<std::uint32_t> lastRecord(users, UINT32_MAX);
  for (std::uint32_t s = 0; s < users; ++s) {
    const std::uint32_t k = followeeCount[s];
    visitor.Record(s, k);
    for (std::uint32_t j = 0; j < k; ++j) {
      std::uint32_t t = popularity.Draw(rng);
      for (int tries = 1; (t == s || lastRecord[t] == s) && tries < 32; ++tries) {
        t = popularity.Draw(rng);
      }
      if (t == s || lastRecord[t] == s) t = NextFreeUser(lastRecord, s, t, users);
      lastRecord[t] = s;
      visitor.Edge(t, EdgeValue(rng.Next()));
    }
  }
}

template <class Visitor>
void FollowerGraph::ReplayPlanted(Visitor& visitor) const {
  const PlantedLayout& p = *planted;
  Rng rng(seed, kStreamPlantedEdges);
  std::vector<std::uint32_t> lastRecord(users, UINT32_MAX);
  for (std::uint32_t s = 0; s < users; ++s) {
    const std::uint32_t k = followeeCount[s];
    visitor.Record(s, k);
    const std::uint32_t c = p.community[s];
    const std::uint32_t b = p.circle[s];
    for (std::uint32_t j = 0; j < k; ++j) {
      const double u = rng.Unit();
      const int kind = u < p.circleShare ? 0 : u < p.within ? 1 : 2;
      std::uint32_t t = s;
      // A circle or community the record has exhausted gives way to the
      // next wider pool after eight tries.
      for (int tries = 0; (t == s || lastRecord[t] == s) && tries < 32; ++tries) {
        const int pool = std::min(2, kind + tries / 8);
        if (pool == 0) {
          const std::uint32_t size = p.circleBegin[b + 1] - p.circleBegin[b];
          t = p.ordered[p.circleBegin[b] + rng.Below(size)];
        } else if (pool == 1) {
          t = p.ordered[p.communityBegin[c] + p.communityPopularity[c].Draw(rng)];
        } else {
          t = popularity.Draw(rng);
        }
      }
      if (t == s || lastRecord[t] == s) t = NextFreeUser(lastRecord, s, t, users);
      lastRecord[t] = s;
      visitor.Edge(t, EdgeValue(rng.Next()));
    }
  }
}

#endif
