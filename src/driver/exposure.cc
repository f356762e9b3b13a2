#include "driver/exposure.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "driver/network.h"
#include "driver/settings.h"
#include "driver/user.h"

namespace {

double ratio(int count, int maximum) {
  if (maximum == 0) return 0.0;
  return static_cast<double>(count) / static_cast<double>(maximum);
}

// One exposure of a watcher: the delay of the exposing adopter's repost.
struct Exposure {
  int watcher;
  int64_t delay;
};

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

void add_row(Analyzer& analyzer, int index, int adopted, int exposure) {
  Sample* row = new Sample();
  row->adopted = adopted;
  row->exposure = exposure;
  addFeature(index, row);
  analyzer.samples.push_back(row);
}

// Frees the rows of the six analyzers however the analysis ends.
struct RowOwner {
  Analyzer (&analyzers)[kWindowCount];
  ~RowOwner() {
    for (Analyzer& a : analyzers) a.deleteSamples();
  }
};

}  // namespace

void addFeature(int index, Sample* row) {
  const user& u = users[static_cast<size_t>(index)];
  row->AddFeature(ratio(u.getBiFollowerCount(), max_bi_followers_count));
  row->AddFeature(ratio(u.getFollowerCount(), max_followers_count));
  row->AddFeature(ratio(u.getFolloweeCount(), max_followee_count));
  row->AddFeature(ratio(u.getTweetCount(), max_tweet_count));
  row->AddFeature(u.getGender());
  row->AddFeature(u.getVerified());
}

void build_rows(const RepostMap& R, const datetime& P, Analyzer (&analyzers)[kWindowCount]) {
  // R as a sorted array: one binary search per edge instead of a tree walk.
  const std::vector<std::pair<int, datetime>> reposts(R.begin(), R.end());
  auto time_of = [&reposts](int v) -> const datetime* {
    auto it = std::lower_bound(
        reposts.begin(), reposts.end(), v,
        [](const std::pair<int, datetime>& entry, int key) { return entry.first < key; });
    return (it != reposts.end() && it->first == v) ? &it->second : nullptr;
  };

  // The exposures are collected as (watcher, delay) in the order found, then
  // stable-sorted by watcher: each watcher's run is then exactly its
  // exposure list, in the order the adopters and edge lists give.
  std::vector<int> adopters;
  std::vector<int64_t> adopter_delay;
  std::vector<Exposure> of_adopters;
  std::vector<Exposure> of_others;
  for (const auto& entry : reposts) {
    const int u = entry.first;
    const datetime& tu = entry.second;
    if (tu < P) continue;
    assert(u >= 0 && u < network.node_count && u < kUserTableSize);
    const int64_t delay = delay_hours(P, tu);
    adopters.push_back(u);
    adopter_delay.push_back(delay);
    const int64_t n = network.list_size(u);
    for (int64_t i = 0; i < n; ++i) {
      const int v = network.list_edge(u, i).source;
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
    add_row(analyzers[w], u, 1, length);
    for (int j = 0; j < w; ++j) add_row(analyzers[j], u, 0, counts[j]);
  }
  assert(e == of_adopters.size());

  // Rows of exposed users who did not repost: all windows.
  for (size_t first = 0; first < of_others.size();) {
    const int v = of_others[first].watcher;
    size_t last = first;
    while (last < of_others.size() && of_others[last].watcher == v) ++last;
    const std::array<int, kWindowCount> counts =
        count_by_window(of_others.data() + first, of_others.data() + last);
    add_row(analyzers[kWindowCount - 1], v, 0, static_cast<int>(last - first));
    for (int j = 0; j < kWindowCount - 1; ++j) add_row(analyzers[j], v, 0, counts[j]);
    first = last;
  }
}

PostAnalysis analyse_post(int post_number, const RepostMap& R, const datetime& P) {
  PostAnalysis result;
  result.console = "=====post i = " + std::to_string(post_number) + "\n";
  Analyzer analyzers[kWindowCount];
  RowOwner owner{analyzers};
  build_rows(R, P, analyzers);
  for (int k = 0; k < kWindowCount; ++k) {
    result.lines[static_cast<size_t>(k)] = analyzers[k].Sweep(result.console);
  }
  return result;
}

std::string result_path(int k) { return outputpath + "instance-" + std::to_string(k) + ".txt"; }

bool check_result_files(std::string& error) {
  for (int k = 1; k <= kWindowCount; ++k) {
    const std::string path = result_path(k);
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file) {
      error = path + ": cannot open: " + std::strerror(errno);
      return false;
    }
    if (std::fclose(file) != 0) {
      error = path + ": cannot write: " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

namespace {

bool append_line(const std::string& path, const std::string& line, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "a");
  if (!file) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
  int err = errno;
  const bool closed = std::fclose(file) == 0;
  if (!closed) err = errno;
  if (!written || !closed) {
    error = path + ": cannot write: " + std::strerror(err);
    return false;
  }
  return true;
}

}  // namespace

// The header fields travel with the post but no result depends on them.
bool stat_one([[maybe_unused]] int field3, [[maybe_unused]] std::string word,
              [[maybe_unused]] int field4, RepostMap& R, datetime& P, std::string& error) {
  const PostAnalysis analysis = analyse_post(current_post_num, R, P);
  ++current_post_num;
  std::fwrite(analysis.console.data(), 1, analysis.console.size(), stdout);
  for (int k = 1; k <= kWindowCount; ++k) {
    if (!append_line(result_path(k), analysis.lines[static_cast<size_t>(k - 1)], error)) {
      return false;
    }
  }
  return true;
}
