#include "run/exposure.h"

#include <array>
#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>
#include <vector>


namespace {

double ratio(int count, int maximum) {
  if (maximum == 0) return 0.0;
  return static_cast<double>(count) / static_cast<double>(maximum);
}

using Exposure = RowBuildScratch::Exposure;

// Per window j, how many of the exposures have a delay below timestamps[j].
std::array<int, kWindowCount> count_by_window(const Exposure* begin, const Exposure* end) {
  std::array<int, kWindowCount> counts{};
  for (const Exposure* e = begin; e != end; ++e) {
    for (int j = 0; j < kWindowCount; ++j) {
      if (e->delay < timestamps[j]) ++counts[j];
    }
  }
  return counts;
}

// The repost time of user v in the reposts sorted by user, or null: one
// binary search per edge instead of a tree walk.
const datetime* repost_time(const std::vector<std::pair<int, datetime>>& reposts, int v) {
  auto it = std::lower_bound(
      reposts.begin(), reposts.end(), v,
      [](const std::pair<int, datetime>& entry, int key) { return entry.first < key; });
  return (it != reposts.end() && it->first == v) ? &it->second : nullptr;
}

// Empties the six tables for a post's rows under the run's feature design.
void clear_rows(RowTable (&rows)[kWindowCount], FeatureDesign design) {
  for (RowTable& table : rows) {
    table.clear();
    table.features = row_feature_count(design);
  }
}

// A user's features are computed once and copied into each of its rows.
struct UserFeatures {
  double values[kMaxRowFeatures];
  UserFeatures(const Inputs& inputs, FeatureDesign design, int index) {
    row_features(inputs, design, index, values);
  }
};

}  // namespace

void addFeature(const Inputs& inputs, int index, double* features) {
  const user& u = inputs.users[static_cast<size_t>(index)];
  const ProfileMaxima& m = inputs.maxima;
  features[0] = ratio(u.getBiFollowerCount(), m.bi_followers_count);
  features[1] = ratio(u.getFollowerCount(), m.followers_count);
  features[2] = ratio(u.getFolloweeCount(), m.followee_count);
  features[3] = ratio(u.getTweetCount(), m.tweet_count);
  features[4] = u.getGender();
  features[5] = u.getVerified();
}

int row_feature_count(FeatureDesign design) {
  return design == FeatureDesign::kLog ? kFeatureCount + 1 : kFeatureCount;
}

void row_features(const Inputs& inputs, FeatureDesign design, int index, double* features) {
  if (design != FeatureDesign::kLog) {
    addFeature(inputs, index, features);
    return;
  }
  const user& u = inputs.users[static_cast<size_t>(index)];
  features[0] = std::log1p(static_cast<double>(u.getBiFollowerCount()));
  features[1] = std::log1p(static_cast<double>(u.getFollowerCount()));
  features[2] = std::log1p(static_cast<double>(u.getFolloweeCount()));
  features[3] = std::log1p(static_cast<double>(u.getTweetCount()));
  features[4] = u.getGender();
  features[5] = u.getVerified();
  features[6] = 1.0;
}

void build_rows(const Inputs& inputs, const RepostMap& R, const datetime& P,
                RowTable (&rows)[kWindowCount]) {
  RowBuildScratch scratch;
  build_rows(inputs, R, P, rows, scratch);
}

void build_rows(const Inputs& inputs, const RepostMap& R, const datetime& P,
                RowTable (&rows)[kWindowCount], RowBuildScratch& scratch, bool with_users,
                FeatureDesign design) {
  const NetworkData& network = inputs.network;
  clear_rows(rows, design);
  std::vector<std::pair<int, datetime>>& reposts = scratch.reposts;
  reposts.assign(R.begin(), R.end());
  auto time_of = [&reposts](int v) { return repost_time(reposts, v); };

  // The exposures are collected as (watcher, delay) in the order found, then
  // stable-sorted by watcher: each watcher's run is then exactly its
  // exposure list, in the order the adopters and edge lists give.
  std::vector<int>& adopters = scratch.adopters;
  std::vector<int64_t>& adopter_delay = scratch.adopter_delay;
  std::vector<Exposure>& of_adopters = scratch.of_adopters;
  std::vector<Exposure>& of_others = scratch.of_others;
  adopters.clear();
  adopter_delay.clear();
  of_adopters.clear();
  of_others.clear();
  for (const auto& entry : reposts) {
    const int u = entry.first;
    const datetime& tu = entry.second;
    if (tu < P) continue;
    assert(u >= 0 && u < network.node_count && u < kUserTableSize);
    const int64_t delay = delay_hours(P, tu);
    adopters.push_back(u);
    adopter_delay.push_back(delay);
    const int64_t n = network.list_size(u);
    const int* sources = network.list_sources_of(u);
    for (int64_t i = 0; i < n; ++i) {
      const int v = sources[i];
      const datetime* tv = time_of(v);
      if (!tv) {
        of_others.push_back({v, delay});
      } else if (tu < *tv) {
        of_adopters.push_back({v, delay});
      }
    }
  }
  auto by_watcher = [](const Exposure& a, const Exposure& b) { return a.watcher < b.watcher; };
  std::stable_sort(of_adopters.begin(), of_adopters.end(), by_watcher);
  std::stable_sort(of_others.begin(), of_others.end(), by_watcher);

  // Every table's rows are counted first: an adopter has a row in every
  // window up to its own, every other exposed user one in each window.
  std::array<size_t, kWindowCount> row_count{};
  for (size_t a = 0; a < adopters.size(); ++a) {
    const int w = window_of_delay(adopter_delay[a]);
    for (int j = 0; j <= w; ++j) ++row_count[static_cast<size_t>(j)];
  }
  size_t others = 0;
  for (size_t k = 0; k < of_others.size(); ++k) {
    if (k == 0 || of_others[k].watcher != of_others[k - 1].watcher) ++others;
  }
  for (int j = 0; j < kWindowCount; ++j) {
    rows[j].reserve(row_count[static_cast<size_t>(j)] + others, with_users);
  }

  // Adopter rows: every adopter, ascending; a watcher in of_adopters reposted
  // after an adopter, so it is an adopter itself.
  size_t e = 0;
  for (size_t a = 0; a < adopters.size(); ++a) {
    const int u = adopters[a];
    const size_t first = e;
    while (e < of_adopters.size() && of_adopters[e].watcher == u) ++e;
    const int length = static_cast<int>(e - first);
    const std::array<int, kWindowCount> counts =
        count_by_window(of_adopters.data() + first, of_adopters.data() + e);
    const int w = window_of_delay(adopter_delay[a]);
    const UserFeatures features(inputs, design, u);
    rows[w].add(1, length, features.values);
    if (with_users) rows[w].user.push_back(u);
    for (int j = 0; j < w; ++j) {
      rows[j].add(0, counts[j], features.values);
      if (with_users) rows[j].user.push_back(u);
    }
  }
  assert(e == of_adopters.size());

  // Rows of exposed users who did not repost: all windows.
  for (size_t first = 0; first < of_others.size();) {
    const int v = of_others[first].watcher;
    size_t last = first;
    while (last < of_others.size() && of_others[last].watcher == v) ++last;
    const std::array<int, kWindowCount> counts =
        count_by_window(of_others.data() + first, of_others.data() + last);
    const UserFeatures features(inputs, design, v);
    rows[kWindowCount - 1].add(0, static_cast<int>(last - first), features.values);
    if (with_users) rows[kWindowCount - 1].user.push_back(v);
    for (int j = 0; j < kWindowCount - 1; ++j) {
      rows[j].add(0, counts[j], features.values);
      if (with_users) rows[j].user.push_back(v);
    }
    first = last;
  }
}


void build_prospective_rows(const Inputs& inputs, const RepostMap& R, const datetime& P,
                            RowTable (&rows)[kWindowCount], RowBuildScratch& scratch,
                            bool with_users, FeatureDesign design) {
  const NetworkData& network = inputs.network;
  clear_rows(rows, design);
  std::vector<std::pair<int, datetime>>& reposts = scratch.reposts;
  reposts.assign(R.begin(), R.end());
  auto time_of = [&reposts](int v) { return repost_time(reposts, v); };
  // Every exposure of the post, (watcher, delay of the exposing repost); a
  // repost at exactly the post's time has the delay -1, below every start.
  std::vector<Exposure>& exposures = scratch.of_others;
  exposures.clear();
  for (const auto& entry : reposts) {
    const int u = entry.first;
    const datetime& tu = entry.second;
    if (tu < P) continue;
    assert(u >= 0 && u < network.node_count && u < kUserTableSize);
    const int64_t delay = P < tu ? delay_hours(P, tu) : -1;
    const int64_t n = network.list_size(u);
    const int* sources = network.list_sources_of(u);
    for (int64_t i = 0; i < n; ++i) {
      if (sources[i] != u) exposures.push_back({sources[i], delay});
    }
  }
  auto by_watcher = [](const Exposure& a, const Exposure& b) { return a.watcher < b.watcher; };
  std::stable_sort(exposures.begin(), exposures.end(), by_watcher);

  for (size_t first = 0; first < exposures.size();) {
    const int v = exposures[first].watcher;
    size_t last = first;
    while (last < exposures.size() && exposures[last].watcher == v) ++last;
    // The window of the watcher's own repost, if any; -1 for none.
    int adopted = -1;
    const datetime* tv = time_of(v);
    const bool never_at_risk = tv != nullptr && !(P < *tv);
    if (tv != nullptr && !never_at_risk) adopted = window_of_delay(delay_hours(P, *tv));
    if (!never_at_risk) {
      int counts[kWindowCount] = {};
      for (size_t e = first; e < last; ++e) {
        for (int w = 0; w < kWindowCount; ++w) {
          const int64_t start = w == 0 ? 0 : timestamps[w - 1];
          if (exposures[e].delay < start) ++counts[w];
        }
      }
      const UserFeatures features(inputs, design, v);
      const int windows = adopted < 0 ? kWindowCount : adopted + 1;
      for (int w = 0; w < windows; ++w) {
        rows[w].add(w == adopted ? 1 : 0, counts[w], features.values);
        if (with_users) rows[w].user.push_back(v);
      }
    }
    first = last;
  }
}
