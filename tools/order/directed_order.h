#ifndef INFPSM_TOOLS_ORDER_DIRECTED_ORDER_H
#define INFPSM_TOOLS_ORDER_DIRECTED_ORDER_H

// The directed-order test of influence against homophily.
//
// Given: a follower network (u -> v when u follows v, so u sees v's reposts)
// and, for every post, its adopters with their repost times. Take the
// one-way edges u -> v of a post whose two ends both reposted it, at
// different times (a reciprocal pair carries no direction: both see each
// other). The statistic is
//
//     share = #{edges where the followee v reposted first} / #{edges},
//
// pooled over the posts. Influence travels along the follow direction and
// forward in time, so it puts the followee first; homophily makes friends
// adopt alike but says nothing about which of the two is earlier. Its null
// distribution comes from shuffling each post's repost times among its
// adopters within strata (classes of a user covariate), which keeps who
// adopted, the network and how early each stratum adopts, and breaks only
// the order within a stratum. The one-sided p-value is
// (1 + #{shuffles with share >= observed}) / (1 + K).
// (Anagnostopoulos, Kumar & Mahdian 2008 shuffle times; the edge-reversal
// idea is theirs too. Christakis & Fowler 2007 read the direction of a
// friendship as the direction influence can take.)

#include <cstdint>
#include <string>
#include <vector>

class NetworkData;

namespace order {

// Windows as the run has them (1, 5, 10, 24, 48, 72 h) and their union.
constexpr int kWindows = 6;
constexpr int kAll = kWindows;

// For every followee v, its distinct followers u != v, split into the
// one-way ones (v does not follow u) and the reciprocal ones; an edge listed
// twice counts once.
struct OneWayGraph {
  std::vector<int64_t> offsets;  // node_count + 1 entries
  std::vector<int> followers;    // v's run: offsets[v] .. offsets[v + 1]
  std::vector<int64_t> reciprocal_offsets;
  std::vector<int> reciprocal_followers;
};
OneWayGraph build_one_way_graph(const NetworkData& network, int threads);

// The posts, laid out for many shuffles: per post its adopters (local
// indices 0 .. n - 1, in ascending user order), the time of each as a
// packed value that orders like the repost times (equal times, equal
// values) and carries the time's window, the adopters grouped by stratum,
// and the one-way edges between adopters.
struct PostSet {
  std::vector<int64_t> adopter_begin{0};  // per post, into the arrays below
  std::vector<uint32_t> time;             // per adopter: rank * 8 + window
  std::vector<int32_t> member;            // local indices, grouped by stratum
  std::vector<int64_t> group_begin{0};    // into member, per group
  std::vector<int64_t> post_group_begin{0};
  std::vector<int64_t> edge_begin{0};     // per post
  std::vector<int32_t> edge_follower;     // local index of u
  std::vector<int32_t> edge_followee;     // local index of v
  // Both ends adopted but the edge runs both ways; per window of the later
  // repost, and kAll.
  int64_t reciprocal[kWindows + 1] = {};
  int64_t strata_used = 0;  // distinct strata among all adopters
  size_t max_adopters = 0;

  size_t posts() const { return adopter_begin.size() - 1; }
};

// One repost of a post.
struct Adoption {
  int user;
  int64_t time;  // any value that orders like the repost times; equal: a tie
  int window;    // 0 .. kWindows - 1, the window of the repost's delay
};

// Adds a post. adoptions: every adopter once, in ascending user order.
// stratum[user]: the user's stratum. Uses the scratch `local` (one int per
// user, all -1, left so).
void add_post(const std::vector<Adoption>& adoptions, const OneWayGraph& graph,
              const std::vector<uint64_t>& stratum, std::vector<int>& local, PostSet& set);

// Edge counts of one arrangement of the times: per window (of the later
// repost) and kAll.
struct OrderCounts {
  int64_t edges[kWindows + 1] = {};           // one-way edges between adopters
  int64_t tied[kWindows + 1] = {};            // of them, at equal times
  int64_t followee_first[kWindows + 1] = {};  // of the others, v earlier
};

// Counts of the observed times (shuffle 0) and of shuffles 1 .. K, each
// drawn from ItemRunStream(seed, post, shuffle). The same at every thread
// count: every shuffle has its own stream and the counts are integer sums.
std::vector<OrderCounts> count_orders(const PostSet& set, int shuffles, uint64_t seed,
                                      int threads);

// The result of one window (or kAll).
struct OrderLine {
  int window = kAll;
  int64_t edges = 0, tied = 0, used = 0, followee_first = 0, reciprocal = 0;
  double share = 0;           // NaN when used = 0
  long shuffles_defined = 0;  // shuffles with at least one untied edge
  long shuffles_na = 0;
  double median = 0, lo = 0, hi = 0;  // of the defined shuffles' shares
  double p = 0;                       // NaN when share or every shuffle is NaN
};
std::vector<OrderLine> summarise(const PostSet& set, const std::vector<OrderCounts>& counts);

// The share of one arrangement: followee_first / (edges - tied), NaN for
// no untied edge.
double share_of(const OrderCounts& c, int window);

}  // namespace order

#endif
