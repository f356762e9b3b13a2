/*
 * Turns one post's reposts into labelled rows for six time windows, analyses each window and
 * appends one text per window to its result file. stat_one runs the sequence: analyse_post builds
 * the rows and sweeps them without writing anything, then the console text is flushed, and
 * append_post_lines comes last. That last step either extends the six files together or tries to
 * restore them. The network, the user table, the count maxima and the window bounds are globals
 * that must be filled beforehand; current_post_num advances by one per post.
 */
#include "driver/exposure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A maximum of 0 would otherwise give 0/0, a NaN, in the features.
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
  // The counts are cumulative, because a delay is counted in each window whose bound lies above
  // it. With bounds of, say, 10 and 20, the delays 4, 10 and 15 give 1 and 3: the 10 is not below
  // the first bound.
  std::array<int, kWindowCount> counts{};
  for (const Exposure* e = begin; e != end; ++e) {
    for (int j = 0; j < kWindowCount; ++j) {
      if (e->delay < timestamps[j]) ++counts[j];
    }
  }
  return counts;
}

void add_row(Analyzer& analyzer, int index, int adopted, int exposure) {
  // The analyzer's sample list takes over the row; RowOwner releases it later.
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
  // The index is not checked here, so the caller must keep it inside the user table. The order of
  // the calls below fixes the feature columns and must be the same for all rows.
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
    // The binary search relies on the array being ascending by user, which it inherits from the
    // map.
    auto it = std::lower_bound(
        reposts.begin(), reposts.end(), v,
        [](const std::pair<int, datetime>& entry, int key) { return entry.first < key; });
    return (it != reposts.end() && it->first == v) ? &it->second : nullptr;
  };

  // The exposures are collected as (watcher, delay) in the order found, then
  // stable-sorted by watcher: each watcher's run is then exactly its
  // exposure list, in the order the adopters and edge lists give.
  std::vector<int> adopters;
  // Parallel to adopters: entry a of both belongs to the same user.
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
    // The source of an edge in u's list is the watcher, who is exposed by u's repost. One who
    // reposted at the same moment as u or earlier was not exposed by it and adds nothing; this
    // also leaves out a watcher who reposted before the post itself.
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
  // Both lists ascend by user, so e only moves forward. With adopters 3 and 8 and exposures of
  // watchers 8 and 8, user 3 gets length 0 and user 8 gets length 2.
  for (size_t a = 0; a < adopters.size(); ++a) {
    const int u = adopters[a];
    const size_t first = e;
    while (e < of_adopters.size() && of_adopters[e].watcher == u) ++e;
    const int length = static_cast<int>(e - first);
    const std::array<int, kWindowCount> counts =
        count_by_window(of_adopters.data() + first, of_adopters.data() + e);
    const int w = window_of_delay(adopter_delay[a]);
    // The adopter is a positive row in the window of its own repost, with its full exposure count,
    // since those exposures all precede that repost. In earlier windows it had not adopted yet and
    // is a negative row; later windows get none. For w = 2, windows 0 and 1 hold a 0, window 2
    // holds a 1.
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
    // The last window takes the whole run, including exposures whose delay reaches or passes its
    // bound; the others count only those below theirs.
    add_row(analyzers[kWindowCount - 1], v, 0, static_cast<int>(last - first));
    for (int j = 0; j < kWindowCount - 1; ++j) add_row(analyzers[j], v, 0, counts[j]);
    first = last;
  }
}

PostAnalysis analyse_post(int post_number, const RepostMap& R, const datetime& P) {
  PostAnalysis result;
  result.console = "=====post i = " + std::to_string(post_number) + "\n";
  Analyzer analyzers[kWindowCount];
  // Declared after the analyzers so that it is destroyed before them, while its reference is still
  // valid.
  RowOwner owner{analyzers};
  build_rows(R, P, analyzers);
  for (int k = 0; k < kWindowCount; ++k) {
    result.lines[static_cast<size_t>(k)] = analyzers[k].Sweep(result.console);
  }
  return result;
}

// k counts from 1, unlike the window index. No separator is inserted, so a folder in outputpath
// must end with its slash.
std::string result_path(int k) { return outputpath + "instance-" + std::to_string(k) + ".txt"; }

bool check_result_files(std::string& error) {
  const std::string folder = outputpath.empty() ? std::string(".") : outputpath;
  for (int k = 1; k <= kWindowCount; ++k) {
    const std::string path = result_path(k);
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      // Append mode tests write access without changing the content.
      std::FILE* file = std::fopen(path.c_str(), "a");
      if (!file) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
      }
      // A missing file is not created by this check; only the folder's permissions are tested. The
      // condition stops at the call that failed, so errno in the message belongs to that call.
      std::fclose(file);
    } else if (errno != ENOENT || access(folder.c_str(), W_OK | X_OK) != 0) {
      error = path + ": cannot open: " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

namespace {

bool write_all(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    // write may accept only part of the text, so the loop goes on from where it stopped; an
    // interrupted call is repeated.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// What append_post_lines needs to undo its work: fd stays -1 if the file was never opened, existed
// chooses between truncating and removing, and size is the length to go back to.
struct ResultFile {
  std::string path;
  int fd = -1;
  bool existed = false;
  bool regular = false;
  off_t size = 0;
};

}  // namespace

bool append_post_lines(int post_number, const std::array<std::string, kWindowCount>& lines,
                       std::string& error) {
  ResultFile files[kWindowCount];
  std::string failure;
  // Every file is opened and its size noted before the first line is written,
  // so that a failure can put all six back.
  for (int k = 0; k < kWindowCount && failure.empty(); ++k) {
    ResultFile& f = files[k];
    f.path = result_path(k + 1);
    struct stat st;
    // Must come before the open, because O_CREAT would make a new file look like an old one.
    f.existed = stat(f.path.c_str(), &st) == 0;
    f.fd = ::open(f.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (f.fd < 0) {
      failure = f.path + ": cannot open: " + std::strerror(errno);
    } else if (fstat(f.fd, &st) != 0) {
      failure = f.path + ": cannot write: " + std::strerror(errno);
    } else {
      f.regular = S_ISREG(st.st_mode);
      f.size = st.st_size;
    }
  }
  for (int k = 0; k < kWindowCount && failure.empty(); ++k) {
    if (!write_all(files[k].fd, lines[static_cast<size_t>(k)])) {
      failure = files[k].path + ": cannot write: " + std::strerror(errno);
    }
  }
  for (ResultFile& f : files) {
    // All opened files are closed even after a failure. A close can report a write error that came
    // late, so it counts as a failure too, but the first message is kept.
    if (f.fd >= 0 && ::close(f.fd) != 0 && failure.empty()) {
      failure = f.path + ": cannot write: " + std::strerror(errno);
    }
  }
  if (failure.empty()) return true;

  std::string undo_failure;
  for (const ResultFile& f : files) {
    // A device or pipe can't be cut back, and /dev/null must not be unlinked.
    if (f.fd < 0 || !f.regular) continue;
    // If the fourth file fails after three were written, all go back: an old file to its noted
    // size, one created by this call by removal.
    const bool undone = f.existed ? ::truncate(f.path.c_str(), f.size) == 0
                                  : ::unlink(f.path.c_str()) == 0;
    if (!undone && undo_failure.empty()) {
      undo_failure = f.path + ": " + std::strerror(errno);
    }
  }
  error = failure + " (post " + std::to_string(post_number) +
          (undo_failure.empty()
               ? "; this post's lines were removed from all six files)"
               : "; this post's lines could not be removed from " + undo_failure + ")");
  return false;
}

bool flush_standard_output(std::string& error) {
  // Cleared so that an errno from earlier work isn't reported. ferror also catches a failed write
  // before this flush, which may have left no errno; EIO then stands in.
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  error = std::string("standard output: cannot write: ") +
          std::strerror(errno != 0 ? errno : EIO);
  return false;
}

// The header fields travel with the post but no result depends on them.
bool stat_one([[maybe_unused]] int field3, [[maybe_unused]] std::string word,
              [[maybe_unused]] int field4, RepostMap& R, datetime& P, std::string& error) {
  const int post_number = current_post_num;
  const PostAnalysis analysis = analyse_post(post_number, R, P);
  // The number is used up even if the output below fails.
  ++current_post_num;
  // The result needs no test here because flush_standard_output sees the stream's error flag. If
  // that fails, the result files have not been touched for this post.
  std::fwrite(analysis.console.data(), 1, analysis.console.size(), stdout);
  if (!flush_standard_output(error)) return false;
  return append_post_lines(post_number, analysis.lines, error);
}
