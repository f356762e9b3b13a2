#include "driver/run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#ifdef INFPSM_HAVE_TBB
#include <tbb/parallel_pipeline.h>
#endif

#include "analysis/sweep.h"
#include "driver/exposure.h"
#include "driver/journal.h"
#include "driver/network.h"
#include "driver/result_files.h"
#include "driver/settings.h"
#include "driver/user.h"
#include "util/errors.h"
#include "util/parallel.h"
#include "util/splitmix64.h"
#include "util/standard_output.h"

namespace {

// The work of every analysed post, in log order, for the progress line's
// time left: posts differ in size by orders of magnitude, so a count of
// posts done says little about the time a run still needs.
std::vector<std::int64_t> g_post_work;

// A post's rows come from the followers of its reposters, and its fits scale
// with the rows: one for the post, one per reposter, one per follower of one.
std::int64_t post_work(const RepostMap& reposts) {
  std::int64_t work = 1;
  for (const auto& repost : reposts) {
    work += 1;
    if (repost.first >= 0 && repost.first < network.node_count) {
      work += network.list_size(repost.first);
    }
  }
  return work;
}

}  // namespace

bool validate_adoption_log(PostReader& reader, long* posts, std::string& error) {
  if (!reader.open(adoption_file, error)) return false;
  long count = 0;
  Post post;
  g_post_work.clear();
  while (true) {
    PostReader::Status status = reader.next(post, error);
    if (status == PostReader::kError) return false;
    if (status == PostReader::kEnd) break;
    g_post_work.push_back(post_work(post.reposts));
    ++count;
  }
  if (posts) *posts = count;
  return true;
}

namespace {

// One (window, threshold) fit of a post.
struct FitTask {
  int window;
  int fit;  // index into the window's plan
};

}  // namespace

namespace {

// A text field of the table, quoted when it holds the separator, a quote or
// a line break (doubling its quotes), as CSV readers expect.
std::string table_field(const std::string& text, char sep) {
  if (text.find_first_of(std::string(1, sep) + "\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string saved_rows_path(int post_number) {
  return save_rows_dir + "post-" + std::to_string(post_number) + ".txt";
}

namespace {

// index -> external id of the user map, for the pairs file.
std::vector<int> g_external_id;
std::vector<char> g_has_external_id;

void append_external_id(std::string& out, int index) {
  const size_t i = static_cast<size_t>(index);
  if (i < g_has_external_id.size() && g_has_external_id[i]) out += std::to_string(g_external_id[i]);
}

void append_user(std::string& out, int index) {
  append_external_id(out, index);
  out += ',' + std::to_string(index);
}

// The six profile values of a user as the profiles give them (counts,
// gender 1 for "m", verified 0/1), whatever scale the design fits on.
void append_profile(std::string& out, int index) {
  const user& u = users[static_cast<size_t>(index)];
  AppendFormat(out, ",%d,%d,%d,%d,%d,%d", u.getBiFollowerCount(), u.getFollowerCount(),
               u.getFolloweeCount(), u.getTweetCount(), u.getGender(), u.getVerified());
}

// The pairs of the chosen thresholds of one window.
void append_pairs(int post_number, int window, const RowTable& rows, const SweepPlan& plan,
                  const std::vector<MatchResult>& results, std::string& out) {
  size_t next = 0;
  for (int t : pairs_thresholds) {
    if (t > plan.max_value) break;
    while (next < plan.fits.size() && plan.fits[next] <= t) ++next;
    for (const KeptPair& p : results[next - 1].pairs) {
      AppendFormat(out, "%d,%d,%d,", post_number, timestamps[window], t);
      append_user(out, rows.user[static_cast<size_t>(p.treated)]);
      out += ',';
      append_user(out, rows.user[static_cast<size_t>(p.untreated)]);
      AppendFormat(out, ",%.17g,%.17g,%.17g,%d,%d", p.treated_score, p.untreated_score,
                   p.distance, rows.adopted[static_cast<size_t>(p.treated)],
                   rows.adopted[static_cast<size_t>(p.untreated)]);
      if (pairs_features) {
        append_profile(out, rows.user[static_cast<size_t>(p.treated)]);
        append_profile(out, rows.user[static_cast<size_t>(p.untreated)]);
      }
      out += '\n';
    }
  }
}

// The users of a window's rows, in row order, for the saved rows' users file.
void append_row_users(int window, const RowTable& rows, std::string& out) {
  for (size_t i = 0; i < rows.size(); ++i) {
    AppendFormat(out, "%d,%d,", timestamps[window], rows.user[i]);
    append_external_id(out, rows.user[i]);
    out += '\n';
  }
}

}  // namespace

std::string saved_users_path(int post_number) {
  return save_rows_dir + "post-" + std::to_string(post_number) + ".users.csv";
}

void prepare_pairs() {
  g_external_id.assign(static_cast<size_t>(kUserTableSize), 0);
  g_has_external_id.assign(static_cast<size_t>(kUserTableSize), 0);
  for (const auto& entry : usermap) {
    const size_t i = static_cast<size_t>(entry.second);
    if (i >= g_external_id.size()) continue;
    g_external_id[i] = entry.first;
    g_has_external_id[i] = 1;
  }
}

namespace {

// One worker's buffers for whole posts: the rows, plans and results of the
// post it analyses, kept from one post to the next so that the run does not
// allocate and free a post's worth of memory each time. The fits of a post
// run isolated, so a worker never starts a second post while its first is
// still using these.
struct PostScratch {
  RowBuildScratch build;
  RowTable rows[kWindowCount];
  std::vector<FitTask> tasks;
};

}  // namespace

namespace {

// The rows of a post under the run's exposure design.
void build_design_rows(const RepostMap& R, const datetime& P, PostScratch& scratch,
                       bool with_users) {
  if (exposure_design == ExposureDesign::kProspective) {
    build_prospective_rows(R, P, scratch.rows, scratch.build, with_users);
  } else {
    build_rows(R, P, scratch.rows, scratch.build, with_users);
  }
}

// Plans and fits the sweeps of the rows in post_scratch into windows; false
// with the message when an exposure is beyond what a sweep may run to.
bool fit_windows(int post_number, const Post* post, PostScratch& post_scratch,
                 PostAnalysis::Windows& windows, const MatchExtras& extras, std::string& error) {
  RowTable (&rows)[kWindowCount] = post_scratch.rows;
  std::vector<FitTask>& tasks = post_scratch.tasks;
  tasks.clear();
  for (int w = 0; w < kWindowCount; ++w) {
    PostAnalysis::Window& window = windows[static_cast<size_t>(w)];
    window.plan = plan_sweep(rows[w]);
    if (window.plan.max_value > kMaxSweepExposure) {
      // Only repeated follow edges make an exposure this large.
      error =
          (post ? AtLine(adoption_file, post->header_line) : std::string()) +
          "post " + std::to_string(post_number) + ": a user has " +
          std::to_string(window.plan.max_value) +
          " exposures (a follow edge repeated that often?); a sweep runs to at most " +
          std::to_string(kMaxSweepExposure) + " thresholds";
      return false;
    }
    window.results.resize(window.plan.fits.size());
    for (size_t i = 0; i < window.plan.fits.size(); ++i) {
      tasks.push_back({w, static_cast<int>(i)});
    }
  }
  // Every fit of the post is independent of the others; the rows are shared
  // and only read. Each worker keeps its buffers from one fit to the next.
  parallel::isolate([&] {
    parallel::for_each_index(0, tasks.size(), [&](size_t k) {
      static thread_local MatchScratch scratch;
      const FitTask& task = tasks[k];
      PostAnalysis::Window& window = windows[static_cast<size_t>(task.window)];
      match_rows(rows[task.window], window.plan.fits[static_cast<size_t>(task.fit)], scratch,
                 window.results[static_cast<size_t>(task.fit)], extras);
    });
  });
  return true;
}

}  // namespace

RepostMap shuffled_reposts(const RepostMap& R, const datetime& P, std::uint64_t seed,
                           int post_number, int run) {
  SplitMix64 random = ItemRunStream(seed, static_cast<std::uint64_t>(post_number),
                                    static_cast<std::uint64_t>(run));
  std::vector<datetime> times;
  for (const auto& entry : R) {
    if (!(entry.second < P)) times.push_back(entry.second);
  }
  for (size_t i = times.size(); i > 1; --i) {
    const size_t j = static_cast<size_t>(DrawBelow(random, i));
    std::swap(times[i - 1], times[j]);
  }
  RepostMap shuffled;
  size_t next = 0;
  for (const auto& entry : R) {
    shuffled.emplace_hint(shuffled.end(), entry.first,
                          entry.second < P ? entry.second : times[next++]);
  }
  return shuffled;
}

PostAnalysis analyse_post(int post_number, const RepostMap& R, const datetime& P,
                          const Post* post) {
  const bool table = !table_file.empty();
  const bool pairs = !pairs_file.empty();
  PostAnalysis result;
  result.header = "=====post i = " + std::to_string(post_number) + "\n";
  static thread_local PostScratch post_scratch;
  RowTable (&rows)[kWindowCount] = post_scratch.rows;
  const bool save_rows = !save_rows_dir.empty();
  build_design_rows(R, P, post_scratch, pairs || save_rows);
  MatchExtras extras;
  extras.balance = table;
  extras.pairs = pairs;
  extras.rule = match_rule;
  extras.caliper = caliper_width;
  extras.balance_features = kFeatureCount;
  if (!fit_windows(post_number, post, post_scratch, result.windows, extras, result.input_error)) {
    return result;
  }
  if (table) {
    result.post_id = post ? post->word : std::string();
    result.post_time = post ? post->time_text : std::string();
  }
  if (pairs) {
    for (int w = 0; w < kWindowCount; ++w) {
      const PostAnalysis::Window& window = result.windows[static_cast<size_t>(w)];
      append_pairs(post_number, w, rows[w], window.plan, window.results, result.pairs);
    }
  }
  if (save_rows) {
    // One block per window; a '#' line ends each block but the last. The
    // users file names every row's user, in the same order.
    result.row_users = "window_h,user_index,user_id\n";
    for (int w = 0; w < kWindowCount; ++w) {
      if (w > 0) result.rows += "# window " + std::to_string(timestamps[w]) + " h\n";
      append_instance_rows(rows[w], result.rows);
      append_row_users(w, rows[w], result.row_users);
    }
  }
  if (placebo_runs > 0) {
    // The shuffled runs need the balance for the table, nothing else.
    MatchExtras placebo_extras = extras;
    placebo_extras.pairs = false;
    result.placebo.resize(static_cast<size_t>(placebo_runs));
    for (int run = 1; run <= placebo_runs; ++run) {
      const RepostMap shuffled = shuffled_reposts(R, P, placebo_seed, post_number, run);
      build_design_rows(shuffled, P, post_scratch, false);
      if (!fit_windows(post_number, post, post_scratch, result.placebo[static_cast<size_t>(run - 1)],
                       placebo_extras, result.input_error)) {
        return result;
      }
    }
  }
  return result;
}

void emit_console(const PostAnalysis& analysis, const TextOut& out) {
  out(analysis.header.data(), analysis.header.size());
  if (quiet) return;
  for (const PostAnalysis::Window& window : analysis.windows) {
    emit_sweep(window.plan, window.results, &out, nullptr);
  }
}

void emit_table(int post_number, const PostAnalysis& analysis, const TextOut& out) {
  const char sep = table_separator();
  // Run 0 is the data itself; the placebo runs follow it, each with its number.
  for (size_t run = 0; run <= analysis.placebo.size(); ++run) {
    const PostAnalysis::Windows& windows = run == 0 ? analysis.windows : analysis.placebo[run - 1];
    const std::string suffix = placebo_runs > 0 ? sep + std::to_string(run) : std::string();
    for (int w = 0; w < kWindowCount; ++w) {
      std::string prefix = std::to_string(post_number) + sep;
      prefix += table_field(analysis.post_id, sep) + sep;
      prefix += table_field(analysis.post_time, sep) + sep;
      prefix += std::to_string(timestamps[w]) + sep;
      const PostAnalysis::Window& window = windows[static_cast<size_t>(w)];
      emit_table_rows(window.plan, window.results, prefix, sep, out, suffix);
    }
  }
}

std::string post_console(const PostAnalysis& analysis) {
  std::string text;
  emit_console(analysis, [&text](const char* p, size_t n) { text.append(p, n); });
  return text;
}

std::string post_line(const PostAnalysis& analysis, int window) {
  std::string line;
  const TextOut out = [&line](const char* p, size_t n) { line.append(p, n); };
  const PostAnalysis::Window& w = analysis.windows[static_cast<size_t>(window)];
  emit_sweep(w.plan, w.results, nullptr, &out);
  return line;
}

namespace {

// The progress line on standard error: posts done of all, time taken, rate
// and time left, redrawn at most four times a second. The time left comes
// from the work of the posts (post_work), not their number: the work done is
// that of the committed posts, of those analysed and waiting for their turn,
// and half of that of those being analysed, since a run on many threads
// commits nothing while a heavy post holds up the posts behind it.
class Progress {
 public:
  void start(long total, long first) {
    enabled_ = show_progress || isatty(STDERR_FILENO);
    total_ = total;
    total_work_ = 0;
    for (long p = first; p < first + total; ++p) total_work_ += work_of(p);
    begin_ = last_ = std::chrono::steady_clock::now();
  }
  // Called by the analysis as a post starts and ends, from any thread.
  void post_started(int number) {
    if (enabled_) started_work_ += work_of(number);
  }
  void post_analysed(int number) {
    if (enabled_) analysed_work_ += work_of(number);
  }
  void post_done(int number) {
    if (!enabled_) return;
    ++done_;
    committed_work_ += work_of(number);
    const auto now = std::chrono::steady_clock::now();
    if (done_ != total_ && now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - begin_).count();
    const double rate = elapsed > 0 ? done_ / elapsed : 0;
    // Analysed includes committed; a run that does not report its analyses
    // (the cluster's rank 0 commits what other ranks analysed) has committed
    // work alone.
    const double analysed = static_cast<double>(std::max(analysed_work_.load(), committed_work_));
    const double in_analysis = static_cast<double>(started_work_.load()) - analysed;
    const double work_done = analysed + (in_analysis > 0 ? in_analysis / 2 : 0);
    const double left = work_done > 0 && elapsed > 0
                            ? elapsed * (static_cast<double>(total_work_) - work_done) / work_done
                            : 0;
    std::fprintf(stderr, "\rinfpsm: %ld/%ld posts, %s elapsed, %.1f posts/s, %s left   ", done_,
                 total_, clock_text(elapsed).c_str(), rate, clock_text(left).c_str());
    std::fflush(stderr);
    drawn_ = true;
  }
  // Ends the line, so that what follows on standard error starts afresh.
  void finish() {
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
  }

 private:
  static std::string clock_text(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
  }
  static std::int64_t work_of(long number) {
    const size_t p = static_cast<size_t>(number);
    return number >= 0 && p < g_post_work.size() ? g_post_work[p] : 1;
  }
  bool enabled_ = false;
  bool drawn_ = false;
  long total_ = 0;
  long done_ = 0;
  std::int64_t total_work_ = 0;
  std::int64_t committed_work_ = 0;
  std::atomic<std::int64_t> started_work_{0};
  std::atomic<std::int64_t> analysed_work_{0};
  std::chrono::steady_clock::time_point begin_, last_;
};

Progress g_progress;

// The signal that asked the run to stop (SIGINT, SIGTERM), or 0.
volatile std::sig_atomic_t g_stop_signal = 0;
extern "C" void on_stop_signal(int signal) { g_stop_signal = signal; }

// The number of the newest committed post, or -1.
int g_last_committed = -1;

// INFPSM_TEST_SIGNAL_AFTER_COMMITS=N,SIG raises signal SIG once N posts have
// been committed by this process, so that tests can interrupt a run at a
// known point.
void test_signal_point() {
  static long commits = 0;
  static const std::pair<long, int> when = [] {
    const char* text = std::getenv("INFPSM_TEST_SIGNAL_AFTER_COMMITS");
    long n = 0;
    int sig = 0;
    if (text == nullptr || std::sscanf(text, "%ld,%d", &n, &sig) != 2) return std::make_pair(0L, 0);
    return std::make_pair(n, sig);
  }();
  if (when.first > 0 && ++commits == when.first) std::raise(when.second);
}

}  // namespace

bool commit_post(int post_number, const PostAnalysis& analysis, std::string& error) {
  const TextOut to_stdout = [](const char* p, size_t n) { std::fwrite(p, 1, n, stdout); };
  emit_console(analysis, to_stdout);
  if (!StandardOutputWritten(error)) return false;
  // A post's saved rows are in place before its lines, so that every line
  // in the result files has its rows beside it.
  if (!save_rows_dir.empty() &&
      (!write_whole_file(saved_users_path(post_number), analysis.row_users, error) ||
       !write_whole_file(saved_rows_path(post_number), analysis.rows, error))) {
    return false;
  }
  std::vector<PostOutput> outputs;
  for (int w = 0; w < kWindowCount; ++w) {
    const PostAnalysis::Window& window = analysis.windows[static_cast<size_t>(w)];
    outputs.push_back({result_path(w + 1), [&window](const TextOut& out) {
                         emit_sweep(window.plan, window.results, nullptr, &out);
                       }});
  }
  if (!table_file.empty()) {
    outputs.push_back({table_file, [&](const TextOut& out) {
                         emit_table(post_number, analysis, out);
                       }});
  }
  if (!pairs_file.empty()) {
    outputs.push_back({pairs_file, [&analysis](const TextOut& out) {
                         out(analysis.pairs.data(), analysis.pairs.size());
                       }});
  }
  std::vector<long long> sizes;
  if (!journal_before_first_append(error)) return false;
  if (!append_post_outputs(post_number, outputs, error, &sizes)) return false;
  if (!journal_post(post_number, sizes, error)) return false;
  g_last_committed = post_number;
  g_progress.post_done(post_number);
  test_signal_point();
  return true;
}

std::string log_changed(const std::string& path, long expected, const std::string& found) {
  return path + ": the log changed during the run (" + std::to_string(expected) +
         " posts to analyse when it was checked, " + found + " when it was analysed)";
}

namespace {

RunStatus run_serial(PostReader& reader, long expected_posts, long& analysed,
                     std::string& error) {
  Post post;
  while (true) {
    if (g_stop_signal != 0) return RunStatus::kInterrupted;
    PostReader::Status status = reader.next(post, error);
    if (status == PostReader::kError) return RunStatus::kBadInput;
    if (status == PostReader::kEnd) break;
    if (analysed == expected_posts) {
      error = log_changed(reader.path(), expected_posts, "more");
      return RunStatus::kBadInput;
    }
    const int number = current_post_num;
    const PostAnalysis analysis = analyse_post(number, post.reposts, post.time, &post);
    ++current_post_num;
    if (!analysis.input_error.empty()) {
      error = analysis.input_error;
      return RunStatus::kBadInput;
    }
    if (!commit_post(number, analysis, error)) return RunStatus::kBadOutput;
    ++analysed;
  }
  return RunStatus::kOk;
}

#ifdef INFPSM_HAVE_TBB
// A post on its way through the pipeline.
struct InFlight {
  int number = 0;
  Post post;
  PostAnalysis analysis;
};

// Reads posts in log order, analyses several at once and commits them in
// log order. A failure stops the reading; posts already read before it are
// still committed in order, as the serial run would have committed them,
// and none after a failed commit is.
RunStatus run_parallel(PostReader& reader, long expected_posts, long& analysed,
                       std::string& error) {
  RunStatus input_status = RunStatus::kOk;
  std::string input_error;
  bool output_failed = false;
  std::string output_error;
  std::string late_input_error;
  long read = analysed;
  bool stopped = false;
  // Posts wait for the slowest one before them to be committed, so the window
  // must reach far enough past a heavy post to keep every worker busy while
  // it finishes; a waiting post holds only its text and lines, its rows are
  // freed when its analysis ends.
  const size_t tokens = static_cast<size_t>(parallel::threads()) * 8;
  tbb::parallel_pipeline(
      tokens,
      tbb::make_filter<void, InFlight*>(
          tbb::filter_mode::serial_in_order,
          [&](tbb::flow_control& fc) -> InFlight* {
            if (output_failed || input_status != RunStatus::kOk || g_stop_signal != 0) {
              fc.stop();
              return nullptr;
            }
            auto item = std::make_unique<InFlight>();
            const PostReader::Status status = reader.next(item->post, input_error);
            if (status == PostReader::kError) input_status = RunStatus::kBadInput;
            if (status != PostReader::kPost) {
              fc.stop();
              return nullptr;
            }
            if (read == expected_posts) {
              input_error = log_changed(reader.path(), expected_posts, "more");
              input_status = RunStatus::kBadInput;
              fc.stop();
              return nullptr;
            }
            ++read;
            item->number = current_post_num++;
            return item.release();
          }) &
          tbb::make_filter<InFlight*, InFlight*>(
              tbb::filter_mode::parallel,
              [](InFlight* item) {
                g_progress.post_started(item->number);
                item->analysis =
                    analyse_post(item->number, item->post.reposts, item->post.time, &item->post);
                g_progress.post_analysed(item->number);
                RepostMap().swap(item->post.reposts);
                return item;
              }) &
          tbb::make_filter<InFlight*, void>(
              tbb::filter_mode::serial_in_order, [&](InFlight* raw) {
                std::unique_ptr<InFlight> item(raw);
                if (output_failed || stopped) return;
                // A stop asked for ends the run after the post being
                // committed; the posts behind it are dropped.
                if (g_stop_signal != 0) {
                  stopped = true;
                  return;
                }
                if (!item->analysis.input_error.empty()) {
                  // Bad input met at this post's turn: the posts before it
                  // are committed, none after it, as in the serial run.
                  late_input_error = item->analysis.input_error;
                  output_failed = true;
                  return;
                }
                if (!commit_post(item->number, item->analysis, output_error)) {
                  output_failed = true;
                  return;
                }
                ++analysed;
              }));
  // The first failure in log order is the one the serial run would report:
  // a failed commit comes before any post the reader had not yet given out.
  if (!late_input_error.empty()) {
    error = late_input_error;
    return RunStatus::kBadInput;
  }
  if (output_failed) {
    error = output_error;
    return RunStatus::kBadOutput;
  }
  if (input_status != RunStatus::kOk) {
    error = input_error;
    return input_status;
  }
  if (stopped || (g_stop_signal != 0 && analysed < expected_posts)) return RunStatus::kInterrupted;
  return RunStatus::kOk;
}
#endif

}  // namespace

// The header fields travel with the post but no result depends on them.
bool stat_one([[maybe_unused]] int field3, [[maybe_unused]] std::string word,
              [[maybe_unused]] int field4, RepostMap& R, datetime& P, std::string& error) {
  const int post_number = current_post_num;
  const PostAnalysis analysis = analyse_post(post_number, R, P);
  ++current_post_num;
  return commit_post(post_number, analysis, error);
}

void end_progress_line() { g_progress.finish(); }

int stop_signal() { return static_cast<int>(g_stop_signal); }
int last_committed_post() { return g_last_committed; }

void start_posts(long expected_posts, long skip) {
  current_post_num = static_cast<int>(skip);
  g_last_committed = static_cast<int>(skip) - 1;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  g_progress.start(expected_posts - skip, skip);
}

bool finish_posts(std::string& error) {
  if (!journal_done(error)) return false;
  std::printf("prob done\n");
  return true;
}

RunStatus prob(PostReader& reader, long expected_posts, std::string& error, long skip) {
  if (!reader.rewind(error)) return RunStatus::kBadInput;
  // Committed by the run being resumed: read past, not analysed again.
  Post post;
  for (long i = 0; i < skip; ++i) {
    const PostReader::Status status = reader.next(post, error);
    if (status == PostReader::kError) return RunStatus::kBadInput;
    if (status == PostReader::kEnd) {
      error = log_changed(reader.path(), expected_posts, "only " + std::to_string(i));
      return RunStatus::kBadInput;
    }
  }
  start_posts(expected_posts, skip);
  long analysed = skip;
  RunStatus status = RunStatus::kOk;
#ifdef INFPSM_HAVE_TBB
  if (parallel::threads() > 1) {
    status = run_parallel(reader, expected_posts, analysed, error);
  } else {
    status = run_serial(reader, expected_posts, analysed, error);
  }
#else
  status = run_serial(reader, expected_posts, analysed, error);
#endif
  g_progress.finish();
  if (status != RunStatus::kOk) return status;
  if (analysed != expected_posts) {
    error = log_changed(reader.path(), expected_posts, "only " + std::to_string(analysed));
    return RunStatus::kBadInput;
  }
  if (!finish_posts(error)) return RunStatus::kBadOutput;
  return RunStatus::kOk;
}
