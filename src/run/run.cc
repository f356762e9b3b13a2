#include "run/run.h"

#include <memory>
#include <utility>

#ifdef INFPSM_HAVE_TBB
#include <tbb/parallel_pipeline.h>
#endif

#include "run/commit.h"
#include "run/memory_budget.h"
#include "util/checksum.h"
#include "util/parallel.h"

bool validate_adoption_log(RunContext& run, PostReader& reader, long* posts,
                           std::string& error) {
  if (!reader.open(run.settings.adoption_file, error)) return false;
  long count = 0;
  Post post;
  run.post_work.clear();
  while (true) {
    PostReader::Status status = reader.next(post, error);
    if (status == PostReader::kError) return false;
    if (status == PostReader::kEnd) break;
    run.post_work.push_back(post_work(run.inputs.network, post.reposts));
    ++count;
  }
  if (posts) *posts = count;
  return true;
}

std::string log_changed(const std::string& path, long expected, const std::string& found) {
  return path + ": the log changed during the run (" + std::to_string(expected) +
         " posts to analyse when it was checked, " + found + " when it was analysed)";
}

namespace {

// Every post read goes to the analysis through here, and gets its number.
// With a budget (several posts in analysis at once) the reader waits here
// until the budget holds the rows the post's work may give, or until
// nothing else is in analysis when the post is larger than the budget;
// *held is what the post took, to be released when its analysis ends. The
// cluster's window is PostLedger's.
int admit_post(RunContext& run, const Post& post, MemoryBudget* budget = nullptr,
               std::uint64_t* held = nullptr) {
  const int number = run.next_post++;
  if (budget != nullptr) {
    const size_t i = static_cast<size_t>(number);
    const std::int64_t work =
        i < run.post_work.size() ? run.post_work[i] : post_work(run.inputs.network, post.reposts);
    *held = budget->acquire(post_row_bytes(work));
  }
  return number;
}

RunStatus run_serial(RunContext& run, PostReader& reader, long expected_posts, long& analysed,
                     std::string& error) {
  Post post;
  while (true) {
    if (stop_signal() != 0) return RunStatus::kInterrupted;
    PostReader::Status status = reader.next(post, error);
    if (status == PostReader::kError) return RunStatus::kBadInput;
    if (status == PostReader::kEnd) break;
    if (analysed == expected_posts) {
      error = log_changed(reader.path(), expected_posts, "more");
      return RunStatus::kBadInput;
    }
    const int number = admit_post(run, post);
    const PostAnalysis analysis = analyse_post(run, number, post.reposts, post.time, &post);
    if (!analysis.input_error.empty()) {
      error = analysis.input_error;
      return RunStatus::kBadInput;
    }
    if (!commit_post(run, number, analysis, error)) return RunStatus::kBadOutput;
    ++analysed;
  }
  return RunStatus::kOk;
}

#ifdef INFPSM_HAVE_TBB
// A post on its way through the pipeline.
struct InFlight {
  int number = 0;
  std::uint64_t held = 0;  // of the memory budget, until its analysis ends
  Post post;
  PostAnalysis analysis;
};

// Reads posts in log order, analyses several at once and commits them in
// log order. A failure stops the reading; posts already read before it are
// still committed in order, as the serial run would have committed them,
// and none after a failed commit is.
RunStatus run_parallel(RunContext& run, PostReader& reader, long expected_posts,
                       long& analysed, std::string& error) {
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
  MemoryBudget budget(run.settings.memory_budget);
  tbb::parallel_pipeline(
      tokens,
      tbb::make_filter<void, InFlight*>(
          tbb::filter_mode::serial_in_order,
          [&](tbb::flow_control& fc) -> InFlight* {
            if (output_failed || input_status != RunStatus::kOk || stop_signal() != 0) {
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
            item->number = admit_post(run, item->post, &budget, &item->held);
            return item.release();
          }) &
          tbb::make_filter<InFlight*, InFlight*>(
              tbb::filter_mode::parallel,
              [&run, &budget](InFlight* item) {
                run.progress.post_started(item->number);
                item->analysis = analyse_post(run, item->number, item->post.reposts,
                                              item->post.time, &item->post);
                run.progress.post_analysed(item->number);
                RepostMap().swap(item->post.reposts);
                budget.release(item->held);
                item->held = 0;
                return item;
              }) &
          tbb::make_filter<InFlight*, void>(
              tbb::filter_mode::serial_in_order, [&](InFlight* raw) {
                std::unique_ptr<InFlight> item(raw);
                if (output_failed || stopped) return;
                // A stop asked for ends the run after the post being
                // committed; the posts behind it are dropped.
                if (stop_signal() != 0) {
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
                if (!commit_post(run, item->number, item->analysis, output_error)) {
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
  if (stopped || (stop_signal() != 0 && analysed < expected_posts)) return RunStatus::kInterrupted;
  return RunStatus::kOk;
}
#endif

}  // namespace

void start_posts(RunContext& run, long expected_posts, long skip) {
  run.next_post = static_cast<int>(skip);
  run.last_committed = static_cast<int>(skip) - 1;
  catch_stop_signals();
  run.progress.start(run.settings.show_progress, expected_posts - skip, skip, &run.post_work);
}

bool finish_posts(RunContext& run, std::string& error) {
  if (!run.journal.done(error)) return false;
  std::printf("prob done\n");
  return true;
}

RunStatus prob(RunContext& run, PostReader& reader, long expected_posts, std::string& error,
               long skip) {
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
  start_posts(run, expected_posts, skip);
  long analysed = skip;
  RunStatus status = RunStatus::kOk;
#ifdef INFPSM_HAVE_TBB
  if (parallel::threads() > 1) {
    status = run_parallel(run, reader, expected_posts, analysed, error);
  } else {
    status = run_serial(run, reader, expected_posts, analysed, error);
  }
#else
  status = run_serial(run, reader, expected_posts, analysed, error);
#endif
  run.progress.finish();
  if (status != RunStatus::kOk) return status;
  if (analysed != expected_posts) {
    error = log_changed(reader.path(), expected_posts, "only " + std::to_string(analysed));
    return RunStatus::kBadInput;
  }
  if (!finish_posts(run, error)) return RunStatus::kBadOutput;
  return RunStatus::kOk;
}
