#include "driver/run.h"

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#ifdef INFPSM_HAVE_TBB
#include <tbb/parallel_pipeline.h>
#endif

#include "analysis/sweep.h"
#include "driver/exposure.h"
#include "driver/result_files.h"
#include "driver/settings.h"
#include "util/parallel.h"

bool validate_adoption_log(PostReader& reader, long* posts, std::string& error) {
  if (!reader.open(adoption_file, error)) return false;
  long count = 0;
  Post post;
  while (true) {
    PostReader::Status status = reader.next(post, error);
    if (status == PostReader::kError) return false;
    if (status == PostReader::kEnd) break;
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

PostAnalysis analyse_post(int post_number, const RepostMap& R, const datetime& P) {
  PostAnalysis result;
  result.console = "=====post i = " + std::to_string(post_number) + "\n";
  RowTable rows[kWindowCount];
  build_rows(R, P, rows);
  SweepPlan plans[kWindowCount];
  std::vector<MatchResult> results[kWindowCount];
  std::vector<FitTask> tasks;
  for (int w = 0; w < kWindowCount; ++w) {
    plans[w] = plan_sweep(rows[w]);
    results[w].resize(plans[w].fits.size());
    for (size_t i = 0; i < plans[w].fits.size(); ++i) tasks.push_back({w, static_cast<int>(i)});
  }
  // Every fit of the post is independent of the others; the rows are shared
  // and only read. Each worker keeps its buffers from one fit to the next.
  parallel::for_each_index(0, tasks.size(), [&](size_t k) {
    static thread_local MatchScratch scratch;
    const FitTask& task = tasks[k];
    match_rows(rows[task.window], plans[task.window].fits[static_cast<size_t>(task.fit)], scratch,
               results[task.window][static_cast<size_t>(task.fit)]);
  });
  for (int w = 0; w < kWindowCount; ++w) {
    result.lines[static_cast<size_t>(w)] = assemble_sweep(plans[w], results[w], result.console);
  }
  return result;
}

bool commit_post(int post_number, const PostAnalysis& analysis, std::string& error) {
  std::fwrite(analysis.console.data(), 1, analysis.console.size(), stdout);
  if (!flush_standard_output(error)) return false;
  return append_post_lines(post_number, analysis.lines, error);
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
    PostReader::Status status = reader.next(post, error);
    if (status == PostReader::kError) return RunStatus::kBadInput;
    if (status == PostReader::kEnd) break;
    if (analysed == expected_posts) {
      error = log_changed(reader.path(), expected_posts, "more");
      return RunStatus::kBadInput;
    }
    if (!stat_one(post.field3, post.word, post.field4, post.reposts, post.time, error)) {
      return RunStatus::kBadOutput;
    }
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
  long read = 0;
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
            if (output_failed || input_status != RunStatus::kOk) {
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
                item->analysis = analyse_post(item->number, item->post.reposts, item->post.time);
                RepostMap().swap(item->post.reposts);
                return item;
              }) &
          tbb::make_filter<InFlight*, void>(
              tbb::filter_mode::serial_in_order, [&](InFlight* raw) {
                std::unique_ptr<InFlight> item(raw);
                if (output_failed) return;
                if (!commit_post(item->number, item->analysis, output_error)) {
                  output_failed = true;
                  return;
                }
                ++analysed;
              }));
  // The first failure in log order is the one the serial run would report:
  // a failed commit comes before any post the reader had not yet given out.
  if (output_failed) {
    error = output_error;
    return RunStatus::kBadOutput;
  }
  if (input_status != RunStatus::kOk) {
    error = input_error;
    return input_status;
  }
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

RunStatus prob(PostReader& reader, long expected_posts, std::string& error) {
  if (!reader.rewind(error)) return RunStatus::kBadInput;
  long analysed = 0;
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
  if (status != RunStatus::kOk) return status;
  if (analysed != expected_posts) {
    error = log_changed(reader.path(), expected_posts, "only " + std::to_string(analysed));
    return RunStatus::kBadInput;
  }
  std::printf("prob done\n");
  return RunStatus::kOk;
}
