/*
 * Builds the one-way follow graph, lays the posts out in flat arrays and counts, for the observed
 * times and for each shuffle, how often the followee came first. The graph is built first,
 * add_post then appends the posts one after another, and count_orders reads the finished set from
 * several workers without changing it. A repost time travels as one packed number, rank above and
 * window below, so a shuffle moves both together. Run 0 of the counts is the observed arrangement,
 * and summarise sets it against the runs after it.
 */
#include "directed_order.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>

#include "input/network.h"
#include "util/parallel.h"
#include "util/quantiles.h"
#include "util/splitmix64.h"

namespace order {

namespace {

// v's distinct followers other than v, ascending, into out.
void distinct_followers(const NetworkData& network, int v, std::vector<int>& out) {
  out.assign(network.list_sources_of(v), network.list_sources_of(v) + network.list_size(v));
  // std::unique drops neighbouring repeats only, so the sort has to come first; the binary search
  // in follows needs the same ascending order.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  out.erase(std::remove(out.begin(), out.end(), v), out.end());
}

// Whether u follows v: v's sorted distinct followers hold u.
bool follows(const std::vector<int64_t>& offsets, const std::vector<int>& sorted, int u, int v) {
  // The offsets must describe the lists as they lie in sorted at the time of the call. With the
  // raw offsets after compaction, the search would run over another user's followers.
  return std::binary_search(sorted.begin() + offsets[static_cast<size_t>(v)],
                            sorted.begin() + offsets[static_cast<size_t>(v) + 1], u);
}

// Three bits hold the values 0 to 7, enough for the windows 0 to 5. Rank 2 in window 4 packs to 2
// * 8 + 4 = 20; comparing two packed values compares the ranks first, as long as the rank fits the
// 29 bits left.
constexpr uint32_t kWindowBits = 3;
constexpr uint32_t kWindowMask = (1u << kWindowBits) - 1;

}  // namespace

OneWayGraph build_one_way_graph(const NetworkData& network, int threads) {
  const size_t n = static_cast<size_t>(network.node_count);
  // Every follower list sorted and without repeats, so that "does v follow
  // u" is a binary search.
  std::vector<int64_t> offsets(n + 1, 0);
  // Room is reserved for the raw lists, repeats included, because the distinct lengths are not
  // known yet. Each length goes one slot ahead, so the running sum turns slot v into the start of
  // v's list.
  for (size_t v = 0; v < n; v++) offsets[v + 1] = network.list_size(static_cast<int>(v));
  std::partial_sum(offsets.begin(), offsets.end(), offsets.begin());
  std::vector<int> sorted(static_cast<size_t>(offsets[n]));
  std::vector<int64_t> kept(n, 0);
  parallel::for_ranges(threads, 0, n, 256, [&](size_t lo, size_t hi) {
    std::vector<int> list;
    for (size_t v = lo; v < hi; v++) {
      distinct_followers(network, static_cast<int>(v), list);
      // The reserved ranges do not overlap, so the workers can write into the one array without a
      // lock.
      std::copy(list.begin(), list.end(), sorted.begin() + offsets[v]);
      kept[v] = static_cast<int64_t>(list.size());
    }
  });
  // Compacted, so that the searches below see only the distinct lists.
  std::vector<int64_t> distinct(n + 1, 0);
  for (size_t v = 0; v < n; v++) {
    // Serial and in ascending v on purpose: distinct[v] never exceeds offsets[v], so a list moves
    // towards the front and overwrites only space whose list has already moved. Raw lengths 3 and
    // 2 with one repeat in the first give kept 2, and the second list moves from position 3 to 2.
    std::copy(sorted.begin() + offsets[v], sorted.begin() + offsets[v] + kept[v],
              sorted.begin() + distinct[v]);
    distinct[v + 1] = distinct[v] + kept[v];
  }
  sorted.resize(static_cast<size_t>(distinct[n]));

  OneWayGraph g;
  g.offsets.assign(n + 1, 0);
  g.reciprocal_offsets.assign(n + 1, 0);
  // One byte per edge and not vector<bool>, whose packed bits would make two workers write the
  // same word where their ranges meet.
  std::vector<uint8_t> mutual(sorted.size(), 0);
  parallel::for_ranges(threads, 0, n, 256, [&](size_t lo, size_t hi) {
    for (size_t v = lo; v < hi; v++) {
      int64_t both = 0;
      for (int64_t i = distinct[v]; i < distinct[v + 1]; i++) {
        const int u = sorted[static_cast<size_t>(i)];
        // That u follows v is known from u being in v's list; the search asks for the other
        // direction, v in u's list. A mutual pair is therefore flagged twice, once in each user's
        // list.
        const bool m = follows(distinct, sorted, static_cast<int>(v), u);
        mutual[static_cast<size_t>(i)] = m;
        both += m;
      }
      // What is left after the mutual followers are the one-way ones. Both counts are stored one
      // slot ahead for the running sums that follow.
      g.offsets[v + 1] = distinct[v + 1] - distinct[v] - both;
      g.reciprocal_offsets[v + 1] = both;
    }
  });
  std::partial_sum(g.offsets.begin(), g.offsets.end(), g.offsets.begin());
  std::partial_sum(g.reciprocal_offsets.begin(), g.reciprocal_offsets.end(),
                   g.reciprocal_offsets.begin());
  g.followers.resize(static_cast<size_t>(g.offsets[n]));
  g.reciprocal_followers.resize(static_cast<size_t>(g.reciprocal_offsets[n]));
  for (size_t v = 0; v < n; v++) {
    // Two cursors split v's list in one pass. The list is read in ascending order, so both of its
    // parts stay ascending.
    int64_t one = g.offsets[v], two = g.reciprocal_offsets[v];
    for (int64_t i = distinct[v]; i < distinct[v + 1]; i++) {
      const int u = sorted[static_cast<size_t>(i)];
      if (mutual[static_cast<size_t>(i)]) {
        g.reciprocal_followers[static_cast<size_t>(two++)] = u;
      } else {
        g.followers[static_cast<size_t>(one++)] = u;
      }
    }
  }
  return g;
}

// Appends to every array of the set, so the begin arrays must grow in step: one entry per post in
// adopter_begin, post_group_begin and edge_begin, also for a post without adopters, whose ranges
// are then empty.
void add_post(const std::vector<Adoption>& adoptions, const OneWayGraph& graph,
              const std::vector<uint64_t>& stratum, std::vector<int>& local, PostSet& set) {
  const size_t n = adoptions.size();
  const int64_t base = set.adopter_begin.back();
  // Times become ranks within the post (equal times, equal ranks), so that
  // one 32-bit value carries the order and the window together.
  std::vector<uint32_t> by_time(n);
  std::iota(by_time.begin(), by_time.end(), 0u);
  std::stable_sort(by_time.begin(), by_time.end(), [&](uint32_t a, uint32_t b) {
    return adoptions[a].time < adoptions[b].time;
  });
  set.time.resize(set.time.size() + n);
  uint32_t rank = 0;
  for (size_t k = 0; k < n; k++) {
    const Adoption& a = adoptions[by_time[k]];
    // The rank rises only where the time does: times 5, 9, 9, 12 get the ranks 0, 1, 1, 2.
    if (k > 0 && adoptions[by_time[k - 1]].time < a.time) rank++;
    // Stored at the adopter's local index and not in time order, because edges and strata refer to
    // adopters by that index.
    set.time[static_cast<size_t>(base) + by_time[k]] =
        (rank << kWindowBits) | static_cast<uint32_t>(a.window);
  }

  // Strata: members ordered by (stratum, local index), one group per run.
  std::vector<int32_t> members(n);
  std::iota(members.begin(), members.end(), 0);
  // The stable sort fixes the order inside a stratum to ascending local index. The shuffle's swaps
  // depend on this order, so the same seed gives the same arrangement.
  std::stable_sort(members.begin(), members.end(), [&](int32_t a, int32_t b) {
    return stratum[static_cast<size_t>(adoptions[static_cast<size_t>(a)].user)] <
           stratum[static_cast<size_t>(adoptions[static_cast<size_t>(b)].user)];
  });
  const int64_t member_base = static_cast<int64_t>(set.member.size());
  for (size_t k = 0; k < n; k++) {
    const uint64_t s = stratum[static_cast<size_t>(adoptions[static_cast<size_t>(members[k])].user)];
    if (k > 0 &&
        stratum[static_cast<size_t>(adoptions[static_cast<size_t>(members[k - 1])].user)] != s) {
      // A group's end is also the next group's start, so only ends are pushed. Strata 4, 4, 7 with
      // member_base 10 push 12 here and 13 after the loop; the 10 is already there as the end of
      // the group before.
      set.group_begin.push_back(member_base + static_cast<int64_t>(k));
    }
    set.member.push_back(members[k]);
  }
  if (n > 0) set.group_begin.push_back(member_base + static_cast<int64_t>(n));
  set.post_group_begin.push_back(static_cast<int64_t>(set.group_begin.size()) - 1);

  // While the post is handled, local maps a user to the adopter's index and leaves -1 for everyone
  // else, so testing whether a follower adopted too is one lookup.
  for (size_t i = 0; i < n; i++) local[static_cast<size_t>(adoptions[i].user)] = static_cast<int>(i);
  for (size_t i = 0; i < n; i++) {
    const size_t v = static_cast<size_t>(adoptions[i].user);
    for (int64_t e = graph.offsets[v]; e < graph.offsets[v + 1]; e++) {
      const int j = local[static_cast<size_t>(graph.followers[static_cast<size_t>(e)])];
      if (j < 0) continue;
      set.edge_follower.push_back(j);
      set.edge_followee.push_back(static_cast<int32_t>(i));
    }
    for (int64_t e = graph.reciprocal_offsets[v]; e < graph.reciprocal_offsets[v + 1]; e++) {
      const int u = graph.reciprocal_followers[static_cast<size_t>(e)];
      const int j = local[static_cast<size_t>(u)];
      // Users 3 and 8 who follow each other stand in both lists: the pair is counted from 3, where
      // u = 8, and skipped from 8, where u = 3.
      if (j < 0 || u < static_cast<int>(v)) continue;  // each pair once
      const uint32_t later = std::max(set.time[static_cast<size_t>(base) + i],
                                      set.time[static_cast<size_t>(base + j)]);
      set.reciprocal[later & kWindowMask]++;
      set.reciprocal[kAll]++;
    }
  }
  // Undoing just the entries set above costs the post's adopters, not the whole network, and
  // leaves the scratch ready for the next post.
  for (size_t i = 0; i < n; i++) local[static_cast<size_t>(adoptions[i].user)] = -1;
  set.edge_begin.push_back(static_cast<int64_t>(set.edge_follower.size()));
  set.adopter_begin.push_back(base + static_cast<int64_t>(n));
  set.max_adopters = std::max(set.max_adopters, n);
}

namespace {

// Counts the edges of post p under the times t (indexed by local adopter).
void count_post(const PostSet& set, size_t p, const uint32_t* t, OrderCounts& c) {
  for (int64_t e = set.edge_begin[p]; e < set.edge_begin[p + 1]; e++) {
    const uint32_t follower = t[set.edge_follower[static_cast<size_t>(e)]];
    const uint32_t followee = t[set.edge_followee[static_cast<size_t>(e)]];
    // The larger packed value belongs to the later repost, so its low bits name the window.
    // Follower 20 (rank 2, window 4) and followee 11 (rank 1, window 3) count in window 4 as
    // followee first.
    const int w = static_cast<int>(std::max(follower, followee) & kWindowMask);
    c.edges[w]++;
    // Ties are judged on the rank alone. Once the ranks differ, comparing the whole packed values
    // compares the ranks.
    if ((follower >> kWindowBits) == (followee >> kWindowBits)) {
      c.tied[w]++;
    } else if (followee < follower) {
      c.followee_first[w]++;
    }
  }
}

// Post p's times shuffled within each of its strata: a Fisher-Yates
// shuffle of every group in stratum order, from the post's own stream.
void shuffle_post(const PostSet& set, size_t p, SplitMix64& random, uint32_t* t) {
  const int64_t base = set.adopter_begin[p];
  // Every shuffle starts from the observed times, not from the last shuffle's result, so it does
  // not matter which runs a worker did before.
  std::copy(set.time.begin() + base, set.time.begin() + set.adopter_begin[p + 1], t);
  for (int64_t g = set.post_group_begin[p]; g < set.post_group_begin[p + 1]; g++) {
    const int32_t* m = set.member.data() + set.group_begin[static_cast<size_t>(g)];
    const uint64_t size =
        static_cast<uint64_t>(set.group_begin[static_cast<size_t>(g) + 1] -
                              set.group_begin[static_cast<size_t>(g)]);
    // Position i - 1 swaps with a position j of the same group, which keeps each stratum's set of
    // times. A group of one adopter draws nothing and keeps its time.
    for (uint64_t i = size; i > 1; --i) {
      const uint64_t j = DrawBelow(random, i);
      std::swap(t[m[i - 1]], t[m[j]]);
    }
  }
}

// count_post leaves the kAll slots at zero; the union is summed here, once per run, after the
// workers' parts have been added up.
void finish_all(OrderCounts& c) {
  for (int w = 0; w < kWindows; w++) {
    c.edges[kAll] += c.edges[w];
    c.tied[kAll] += c.tied[w];
    c.followee_first[kAll] += c.followee_first[w];
  }
}

}  // namespace

std::vector<OrderCounts> count_orders(const PostSet& set, int shuffles, uint64_t seed,
                                      int threads) {
  const size_t posts = set.posts();
  const size_t runs = static_cast<size_t>(shuffles) + 1;
  // Integer sums: the same whichever worker adds which post, in any order.
  std::vector<std::atomic<int64_t>> sums(runs * 3 * kWindows);
  for (auto& s : sums) s.store(0, std::memory_order_relaxed);
  // Must come before the loop, which divides by the number of posts. Without posts every run has
  // zero counts.
  if (posts == 0) return std::vector<OrderCounts>(runs);
  // An item stands for one post in one run: with 5 posts, item 13 is post 3 of run 2. Splitting
  // the items and not the runs shares out the work even when there are few shuffles.
  parallel::for_ranges(threads, 0, runs * posts, 8, [&](size_t lo, size_t hi) {
    std::vector<uint32_t> t(set.max_adopters);
    OrderCounts c;
    size_t run = lo / posts;
    const auto flush = [&]() {
      for (int w = 0; w < kWindows; w++) {
        const size_t at = (run * 3) * kWindows + static_cast<size_t>(w);
        sums[at].fetch_add(c.edges[w], std::memory_order_relaxed);
        sums[at + kWindows].fetch_add(c.tied[w], std::memory_order_relaxed);
        sums[at + 2 * kWindows].fetch_add(c.followee_first[w], std::memory_order_relaxed);
      }
      c = OrderCounts();
    };
    for (size_t item = lo; item < hi; item++) {
      // c holds the counts of a single run, so it is added to the sums and cleared before the
      // first post of the next run. The flush after the loop delivers the last one.
      if (item / posts != run) {
        flush();
        run = item / posts;
      }
      const size_t p = item % posts;
      if (run == 0) {
        count_post(set, p, set.time.data() + set.adopter_begin[p], c);
      } else {
        SplitMix64 random = ItemRunStream(seed, p, run);
        shuffle_post(set, p, random, t.data());
        count_post(set, p, t.data(), c);
      }
    }
    flush();
  });
  std::vector<OrderCounts> out(runs);
  for (size_t run = 0; run < runs; run++) {
    for (int w = 0; w < kWindows; w++) {
      const size_t at = (run * 3) * kWindows + static_cast<size_t>(w);
      out[run].edges[w] = sums[at].load();
      out[run].tied[w] = sums[at + kWindows].load();
      out[run].followee_first[w] = sums[at + 2 * kWindows].load();
    }
    finish_all(out[run]);
  }
  return out;
}

double share_of(const OrderCounts& c, int window) {
  // Tied edges leave the denominator as well: 10 edges, 2 tied and 6 with the followee first give
  // 6 / 8 = 0.75.
  const int64_t used = c.edges[window] - c.tied[window];
  return used > 0 ? static_cast<double>(c.followee_first[window]) / static_cast<double>(used)
                  : NAN;
}

std::vector<OrderLine> summarise(const PostSet& set, const std::vector<OrderCounts>& counts) {
  std::vector<OrderLine> lines;
  std::vector<double> shares;
  // The pooled line comes first, as the table prints it. The windows are listed by hand, so this
  // list has to change together with kWindows.
  for (int w : {kAll, 0, 1, 2, 3, 4, 5}) {
    OrderLine l;
    const OrderCounts& o = counts.front();
    l.window = w;
    l.edges = o.edges[w];
    l.tied = o.tied[w];
    l.used = o.edges[w] - o.tied[w];
    l.followee_first = o.followee_first[w];
    l.reciprocal = set.reciprocal[w];
    l.share = share_of(o, w);
    shares.clear();
    for (size_t run = 1; run < counts.size(); run++) {
      const double s = share_of(counts[run], w);
      // A shuffle can leave a window without an untied edge. Its undefined share is counted apart
      // and kept out of the p-value and the quantiles, which work on the defined shares alone.
      if (std::isnan(s)) {
        l.shuffles_na++;
      } else {
        shares.push_back(s);
      }
    }
    l.shuffles_defined = static_cast<long>(shares.size());
    l.p = placebo_p_value(shares, l.share);
    placebo_quantiles(shares, &l.median, &l.lo, &l.hi);
    lines.push_back(l);
  }
  return lines;
}

}  // namespace order
