/*
 * Reads the network, the profiles if given and the adoption log, sorts the users into strata, lays
 * out the posts for the shuffles and prints the result as CSV. The log is read to its end before
 * the first stratum is set, because the number of posts a user reposted can itself be a stratum
 * variable. The posts therefore wait in memory as ReadPost and reach order::add_post in a second
 * pass. write_order_table then runs the count over the filled OrderInputs.
 */
#include "order_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "input/adoption.h"
#include "input/datetime.h"
#include "input/inputs.h"
#include "util/parallel.h"

namespace {

// One post as read, before the strata are known.
struct ReadPost {
  // Times are already ranks here; add_post ranks them again together with the window.
  std::vector<order::Adoption> adoptions;
};

// The post's reposts after its own time, in ascending user order; the
// times become ranks within the post.
void take_reposts(const Post& post, ReadPost& out, std::vector<const datetime*>& times) {
  out.adoptions.clear();
  times.clear();
  for (const auto& entry : post.reposts) {
    // A repost at the very time of the post is dropped too, since the test asks for strictly
    // later.
    if (!(post.time < entry.second)) continue;
    out.adoptions.push_back({entry.first, 0, window_of_delay(delay_hours(post.time, entry.second))});
    // times runs parallel to out.adoptions and points into the post, so the ranks must be worked
    // out before the next post is read into the same object.
    times.push_back(&entry.second);
  }
  std::vector<size_t> by_time(times.size());
  for (size_t i = 0; i < by_time.size(); i++) by_time[i] = i;
  std::stable_sort(by_time.begin(), by_time.end(),
                   [&](size_t a, size_t b) { return *times[a] < *times[b]; });
  int64_t rank = 0;
  for (size_t k = 0; k < by_time.size(); k++) {
    // Sorted neighbours need just the one comparison: if the earlier is not less than the later,
    // they are equal and share a rank.
    if (k > 0 && *times[by_time[k - 1]] < *times[by_time[k]]) rank++;
    out.adoptions[by_time[k]].time = rank;
  }
}

// The profile cases index users, which is loaded only when -u is given; parse_order_options
// refuses those variables without it. A new variable needs a case here, or it falls through to 0
// and puts everyone in one class.
long variable_value(StratumVariable v, int u, const order::OneWayGraph& g,
                    const std::vector<long>& out_degree, const std::vector<long>& adoptions,
                    const std::vector<user>& users) {
  const size_t i = static_cast<size_t>(u);
  switch (v) {
    case StratumVariable::kInDegree:
      // One-way and reciprocal followers together are all distinct followers: runs of 7 and 3 give
      // an in-degree of 10.
      return static_cast<long>(g.offsets[i + 1] - g.offsets[i] + g.reciprocal_offsets[i + 1] -
                               g.reciprocal_offsets[i]);
    case StratumVariable::kOutDegree:
      return out_degree[i];
    case StratumVariable::kFollowers:
      return users[i].getFollowerCount();
    case StratumVariable::kFollowees:
      return users[i].getFolloweeCount();
    case StratumVariable::kBiFollowers:
      return users[i].getBiFollowerCount();
    case StratumVariable::kPosts:
      return users[i].getTweetCount();
    case StratumVariable::kGender:
      return users[i].getGender();
    case StratumVariable::kVerified:
      return users[i].getVerified();
    case StratumVariable::kAdoptions:
      return adoptions[i];
  }
  return 0;
}

// Flags are codes and not amounts, so the key takes their value as it is instead of a logarithmic
// class.
bool is_flag(StratumVariable v) {
  return v == StratumVariable::kGender || v == StratumVariable::kVerified;
}

std::string number(double v) {
  if (std::isnan(v)) return "NA";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

}  // namespace

const char* const kOrderHeader =
    "window,posts,adopters,edges,tied,used,followee_first,share,reciprocal,strata,"
    "strata_classes,shuffles,shuffles_na,seed,shuffled_median,shuffled_lo,shuffled_hi,p";

uint64_t count_class(long count, int d) {
  if (count < 0) return 255;
  if (count == 0) return 0;
  // floor(d log2(count)) = floor(log2(count^d)): the bit length of count^d
  // less one, in integers, so that no rounding of a logarithm moves a user
  // between classes. count < 2^31 and d <= 4 keep count^d below 2^124.
  unsigned __int128 power = 1;
  // Count 5 with d = 2 gives 25, binary 11001, five bits long: class 5. Counts 2 and 3 give 4 and
  // 9, classes 3 and 4, so the doubling from 2 to 4 holds two classes. The largest class under the
  // bounds above is 124, which fits a byte and stays clear of 255.
  for (int i = 0; i < d; i++) power *= static_cast<unsigned __int128>(count);
  uint64_t bits = 0;
  while (power > 0) {
    bits++;
    power >>= 1;
  }
  return bits;
}

bool load_order_inputs(const OrderOptions& o, OrderInputs* inputs,
                       std::vector<std::string>* warnings, std::string& error) {
  // The run's data, but loaded quietly, and the profiles only when asked for.
  Inputs loaded;
  const NetworkData& network = loaded.network;
  NetworkReadOptions network_options;
  network_options.progress_line = false;
  const int threads = parallel::usable_threads(o.threads);
  network_options.threads = threads;
  if (!loaded.network.ReadNetwork(o.network.c_str(), error, network_options)) return false;
  if (!o.profile.empty()) {
    std::vector<std::string> profiles{o.profile};
    if (!o.profile2.empty()) profiles.push_back(o.profile2);
    std::string warning;
    // The map must be loaded before the profiles, which are matched to users through it.
    if (!load_user_map(o.map, loaded.usermap, error, &warning)) return false;
    if (!warning.empty()) warnings->push_back(warning);
    long unmatched = 0;
    ProfileReadOptions profile_options;
    profile_options.threads = threads;
    profile_options.warnings = warnings;
    if (!load_user_profile(profiles, loaded.usermap, loaded.users, loaded.maxima, error,
                           &unmatched, profile_options)) {
      return false;
    }
    if (unmatched > 0) warnings->push_back(unmatched_profiles_warning(unmatched));
  }

  // The network has to be read by now: the reader takes its index limit from it, and the arrays
  // per user below take their size.
  PostReader reader(adoption_index_limit(network));
  if (!reader.open(o.adoption, error)) return false;
  std::vector<ReadPost> posts;
  std::vector<const datetime*> times;
  Post post;
  const size_t n = static_cast<size_t>(network.node_count);
  std::vector<long> adoptions(n, 0);
  while (true) {
    const PostReader::Status status = reader.next(post, error);
    if (status == PostReader::kError) return false;
    if (status == PostReader::kEnd) break;
    // A post whose reposts are all dropped still gets its entry, so it counts in the posts column.
    posts.emplace_back();
    take_reposts(post, posts.back(), times);
    for (const order::Adoption& a : posts.back().adoptions) {
      adoptions[static_cast<size_t>(a.user)]++;
      // Adopters are counted by the window of their own repost, whereas edges are counted by that
      // of the later of two.
      inputs->adopters[a.window]++;
      inputs->adopters[order::kAll]++;
    }
  }
  for (const std::string& w : reader.warnings()) warnings->push_back(w);

  const order::OneWayGraph graph = order::build_one_way_graph(network, threads);
  std::vector<long> out_degree(n, 0);
  // Each time u appears in a follower list is one account that u follows, so counting over both
  // lists gives the distinct out-degree.
  for (int u : graph.followers) out_degree[static_cast<size_t>(u)]++;
  for (int u : graph.reciprocal_followers) out_degree[static_cast<size_t>(u)]++;
  std::vector<uint64_t> stratum(n, 0);
  for (size_t u = 0; u < n; u++) {
    uint64_t key = 0;
    for (StratumVariable v : o.strata) {
      const long value =
          variable_value(v, static_cast<int>(u), graph, out_degree, adoptions, loaded.users);
      // Each variable takes one byte, the first named ending up highest: classes 5 and 3 make 5 *
      // 256 + 3 = 1283. A negative flag is cut to its low byte, -1 to 255, so that it cannot spill
      // into the other variables. Without variables the key stays 0 and all users share one
      // stratum.
      key = (key << 8) | (is_flag(v) ? static_cast<uint64_t>(value) & 0xff : count_class(value, o.classes_per_doubling));
    }
    stratum[u] = key;
  }
  std::vector<int> local(n, -1);
  std::vector<uint64_t> keys;
  for (const ReadPost& p : posts) {
    // Posts go in by the order of the log. The position of a post selects its random stream, so
    // another order would give other shuffles.
    order::add_post(p.adoptions, graph, stratum, local, inputs->posts);
    for (const order::Adoption& a : p.adoptions) keys.push_back(stratum[static_cast<size_t>(a.user)]);
  }
  // A user adds a key for every post reposted, so the keys are sorted for std::unique to leave
  // each stratum once.
  std::sort(keys.begin(), keys.end());
  inputs->posts.strata_used =
      static_cast<int64_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
  return true;
}

void write_order_table(const OrderOptions& o, const OrderInputs& inputs, std::ostream& out) {
  const std::vector<order::OrderCounts> counts =
      order::count_orders(inputs.posts, static_cast<int>(o.shuffles), o.seed,
                          parallel::usable_threads(o.threads));
  const std::vector<order::OrderLine> lines = order::summarise(inputs.posts, counts);
  static const char* const kWindowNames[order::kWindows + 1] = {"1",  "5",  "10", "24",
                                                               "48", "72", "all"};
  // One CSV field: the names joined by '+'.
  std::string strata = o.strata.empty() ? "none" : o.strata_text;
  // A comma would split the CSV field: the list in-degree,gender with two classes per doubling is
  // printed as in-degree+gender/2.
  std::replace(strata.begin(), strata.end(), ',', '+');
  // No width means one class per doubling, as every table before the
  // default became two; the plain shuffle has no classes to size.
  if (o.classes_per_doubling > 1 && !o.strata.empty()) {
    strata += "/" + std::to_string(o.classes_per_doubling);
  }
  out << kOrderHeader << "\n";
  for (const order::OrderLine& l : lines) {
    // The window lines are computed in any case and dropped here unless --windows was given.
    if (l.window != order::kAll && !o.windows) continue;
    out << kWindowNames[l.window] << "," << inputs.posts.posts() << ","
        << inputs.adopters[l.window] << "," << l.edges << "," << l.tied << "," << l.used << ","
        << l.followee_first << "," << number(l.share) << "," << l.reciprocal << "," << strata
        << "," << inputs.posts.strata_used << "," << o.shuffles << "," << l.shuffles_na << ","
        << o.seed << "," << number(l.median) << "," << number(l.lo) << "," << number(l.hi)
        << "," << number(l.p) << "\n";
  }
}
