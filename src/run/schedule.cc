#include "run/schedule.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#ifdef INFPSM_HAVE_TBB
#include <atomic>

#include <tbb/task_arena.h>
#endif

#include "output/journal.h"
#include "run/commit.h"
#include "run/run.h"
#include "util/parallel.h"

bool read_post_at(PostReader& reader, long expected, long target, long& read, Post& post,
                  std::string& error) {
  while (read <= target) {
    const PostReader::Status status = reader.next(post, error);
    if (status == PostReader::kError) return false;
    if (status == PostReader::kEnd) {
      error = log_changed(reader.path(), expected, "only " + std::to_string(read));
      return false;
    }
    ++read;
  }
  return true;
}

OrderedCommit::OrderedCommit(long first, long posts, long window, CommitPost commit,
                             StopSignal signal)
    : ledger_(first, posts, window), commit_(std::move(commit)), stop_signal_(std::move(signal)) {}

void OrderedCommit::interrupt(int signal) {
  if (signal == 0) signal = stop_signal_();
  if (signal == 0 || ledger_.finished()) return;
  if (signal_ == 0) signal_ = signal;
  ledger_.stop_at(ledger_.committed(), RunStatus::kInterrupted, std::string());
}

bool OrderedCommit::commit_ready() {
  bool acted = false;
  interrupt();
  while (const PostAnalysis* next = ledger_.ready()) {
    acted = true;
    const long post = ledger_.committed();
    if (!next->input_error.empty()) {
      ledger_.stop_at(post, RunStatus::kBadInput, next->input_error);
      break;
    }
    std::string failure;
    if (!commit_(post, *next, failure)) {
      ledger_.stop_at(post, RunStatus::kBadOutput, failure);
      break;
    }
    ledger_.pop();
    interrupt();
  }
  return acted;
}

void OrderedCommit::log_failed(long at, const std::string& message) {
  ledger_.stop_at(at, RunStatus::kBadInput, message);
}

void OrderedCommit::check_log_end(PostReader& reader, long expected, long& read) {
  if (!ledger_.finished() || ledger_.status() != RunStatus::kOk) return;
  Post post;
  std::string failure;
  if (read < expected && !read_post_at(reader, expected, expected - 1, read, post, failure)) {
    ledger_.stop_at(expected, RunStatus::kBadInput, failure);
    return;
  }
  const PostReader::Status end = reader.next(post, failure);
  if (end == PostReader::kError) ledger_.stop_at(expected, RunStatus::kBadInput, failure);
  if (end == PostReader::kPost) {
    ledger_.stop_at(expected, RunStatus::kBadInput, log_changed(reader.path(), expected, "more"));
  }
}

RunStatus OrderedCommit::finish(Journal& journal, std::string& error) {
  if (ledger_.status() != RunStatus::kOk) {
    error = ledger_.message();
    return ledger_.status();
  }
  if (!journal.done(error)) return RunStatus::kBadOutput;
  std::printf("prob done\n");
  return RunStatus::kOk;
}

struct AnalysisWorkers::State {
  State(const RunContext& run_context, int threads, std::uint64_t memory, Progress* line)
      : run(run_context),
        budget(memory > 0 ? std::make_unique<MemoryBudget>(memory) : nullptr),
        progress(line)
#ifdef INFPSM_HAVE_TBB
        // No slot is kept for the calling thread: it never joins the work.
        ,
        arena(threads, 0)
#endif
  {
#ifndef INFPSM_HAVE_TBB
    (void)threads;  // one worker thread
#endif
  }

  void analyse(long number, Post& post, std::uint64_t held) {
    const int n = static_cast<int>(number);
    if (progress != nullptr) progress->post_started(n);
    PostAnalysis analysis = analyse_post(run, n, post.reposts, post.time, &post);
    if (progress != nullptr) progress->post_analysed(n);
    RepostMap().swap(post.reposts);
    if (budget != nullptr) budget->release(held);
    {
      std::lock_guard<std::mutex> lock(mutex);
      done.emplace_back(number, std::move(analysis));
    }
    finished.notify_all();
  }

  const RunContext& run;
  const std::unique_ptr<MemoryBudget> budget;
  Progress* const progress;
  std::mutex mutex;
  std::condition_variable finished;
  std::deque<std::pair<long, PostAnalysis>> done;
#ifdef INFPSM_HAVE_TBB
  std::atomic<int> live{0};
  tbb::task_arena arena;
#else
  // Without oneTBB (a cluster's rank only: one process on one thread
  // analyses inline) one thread does the analyses.
  struct Job {
    long number;
    Post post;
    std::uint64_t held;
  };
  std::condition_variable wake;
  std::deque<Job> queue;
  bool closing = false;
  std::thread worker;

  void work() {
    while (true) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [this] { return closing || !queue.empty(); });
        if (queue.empty()) return;
        job = std::move(queue.front());
        queue.pop_front();
      }
      analyse(job.number, job.post, job.held);
    }
  }
#endif
};

AnalysisWorkers::AnalysisWorkers(const RunContext& run, int threads, std::uint64_t budget,
                                 Progress* progress) {
  parallel::set_worker_threads(threads);
  state_ = std::make_unique<State>(run, threads, budget, progress);
#ifndef INFPSM_HAVE_TBB
  State* state = state_.get();
  state_->worker = std::thread([state] { state->work(); });
#endif
}

AnalysisWorkers::~AnalysisWorkers() {
#ifdef INFPSM_HAVE_TBB
  // Only destroyed once every analysis was taken; a task may still be on
  // its way out of analyse().
  while (state_->live.load() > 0) std::this_thread::yield();
#else
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->closing = true;
  }
  state_->wake.notify_all();
  state_->worker.join();
#endif
}

void AnalysisWorkers::start(long number, Post post, std::uint64_t bytes) {
  ++running_;
  queue_.push_back({number, std::move(post), bytes});
  admit();
}

bool AnalysisWorkers::admit() {
  bool started = false;
  State* state = state_.get();
  while (!queue_.empty()) {
    Queued& next = queue_.front();
    std::uint64_t held = 0;
    if (state->budget) {
      if (!state->budget->try_acquire(next.bytes)) break;
      held = next.bytes;
    }
    started = true;
    const long number = next.number;
#ifdef INFPSM_HAVE_TBB
    auto item = std::make_shared<Post>(std::move(next.post));
    ++state->live;
    state->arena.enqueue([state, number, item, held] {
      state->analyse(number, *item, held);
      --state->live;
    });
#else
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->queue.push_back({number, std::move(next.post), held});
    }
    state->wake.notify_all();
#endif
    queue_.pop_front();
  }
  return started;
}

void AnalysisWorkers::drop_queued() {
  running_ -= static_cast<int>(queue_.size());
  queue_.clear();
}

std::uint64_t post_bytes(const RunContext& run, long number, const Post& post) {
  const size_t i = static_cast<size_t>(number);
  return post_row_bytes(i < run.post_work.size() ? run.post_work[i]
                                                 : post_work(run.inputs.network, post.reposts));
}

bool AnalysisWorkers::take(long* number, PostAnalysis* analysis) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->done.empty()) return false;
  *number = state_->done.front().first;
  *analysis = std::move(state_->done.front().second);
  state_->done.pop_front();
  --running_;
  return true;
}

void AnalysisWorkers::wait_for(std::chrono::microseconds limit) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->finished.wait_for(lock, limit, [this] { return !state_->done.empty(); });
}

void start_posts(RunContext& run, long expected_posts, long skip) {
  run.last_committed = static_cast<int>(skip) - 1;
  catch_stop_signals();
  run.progress.start(run.settings.show_progress, expected_posts - skip, skip, &run.post_work);
}

OrderedCommit commit_in_order(RunContext& run, long first, long posts, long window) {
  return OrderedCommit(
      first, posts, window,
      [&run](long post, const PostAnalysis& analysis, std::string& error) {
        return commit_post(run, static_cast<int>(post), analysis, error);
      },
      [] { return stop_signal(); });
}

namespace {

// The posts of a run in this process. The calling thread reads them and
// commits them; with one thread it analyses each in turn itself, with more
// the workers analyse up to a window of them at once, each admitted once
// the --memory budget holds the rows its work may give (a post larger than
// the budget waits until nothing else is in analysis).
class LocalSchedule {
 public:
  LocalSchedule(RunContext& run, PostReader& reader, long expected_posts, long first, long read)
      : run_(run),
        reader_(reader),
        expected_(expected_posts),
        read_(read),
        threads_(run.threads),
        // Posts wait for the slowest one before them to be committed, so the
        // window must reach far enough past a heavy post to keep every
        // worker busy while it finishes; a waiting post holds only its text
        // and lines, its rows are freed when its analysis ends.
        window_(threads_ > 1 ? 8L * threads_ : 1),
        order_(commit_in_order(run, first, expected_posts, window_)) {
    for (long i = 0; i < window_; ++i) order_.ledger().ask(0);
    if (threads_ > 1) {
      workers_ = std::make_unique<AnalysisWorkers>(run, threads_, run.settings.memory_budget,
                                                   &run.progress);
    }
  }

  RunStatus run(std::string& error) {
    while (!order_.finished()) {
      bool busy = take_finished();
      if (order_.commit_ready()) busy = true;
      if (start_next_posts()) busy = true;
      // Nothing to do until an analysis ends; the timeout only bounds how
      // late a stop signal is seen while a long analysis runs.
      if (!busy && workers_) workers_->wait_for(std::chrono::milliseconds(50));
    }
    order_.check_log_end(reader_, expected_, read_);
    // The analyses of dropped posts use the loaded data to their end.
    if (workers_) workers_->drop_queued();
    while (workers_ && workers_->running() > 0) {
      if (!take_finished()) workers_->wait_for(std::chrono::milliseconds(50));
    }
    workers_.reset();
    run_.progress.finish();
    return order_.finish(run_.journal, error);
  }

 private:
  // Hands the finished analyses to the ledger; true when there was one.
  bool take_finished() {
    bool taken = false;
    long number = 0;
    PostAnalysis analysis;
    while (workers_ && workers_->take(&number, &analysis)) {
      taken = true;
      order_.ledger().deliver(number, std::move(analysis));
      order_.ledger().ask(0);
    }
    return taken;
  }

  // Reads and starts the posts the window and the budget have room for;
  // true when one was read or started.
  bool start_next_posts() {
    PostLedger& ledger = order_.ledger();
    if (!workers_) return analyse_next_post();
    if (ledger.status() != RunStatus::kOk) workers_->drop_queued();
    bool started = workers_->admit();
    // The reader waits while a post it read waits for the budget.
    while (!order_.finished() && workers_->queued() == 0) {
      int to = 0;
      long number = 0;
      if (!ledger.hand_out(&to, &number)) break;
      started = true;
      if (!read(number)) break;
      const std::uint64_t bytes = post_bytes(run_, number, post_);
      workers_->start(number, std::move(post_), bytes);
    }
    return started;
  }

  // One thread: the next post is analysed here and now.
  bool analyse_next_post() {
    PostLedger& ledger = order_.ledger();
    int to = 0;
    long number = 0;
    if (order_.finished() || !ledger.hand_out(&to, &number)) return false;
    if (read(number)) {
      ledger.deliver(number, analyse_post(run_, static_cast<int>(number), post_.reposts,
                                          post_.time, &post_));
      ledger.ask(0);
    }
    return true;
  }

  // Reads post `number` into post_; false, the run stopped there, when the
  // log cannot be read that far.
  bool read(long number) {
    std::string failure;
    if (read_post_at(reader_, expected_, number, read_, post_, failure)) return true;
    order_.ledger().retire(0);
    order_.log_failed(read_, failure);
    return false;
  }

  RunContext& run_;
  PostReader& reader_;
  const long expected_;
  long read_;  // posts of the log read so far
  const int threads_;
  const long window_;
  OrderedCommit order_;
  std::unique_ptr<AnalysisWorkers> workers_;
  Post post_;
};

}  // namespace

RunStatus prob(RunContext& run, PostReader& reader, long expected_posts, std::string& error,
               long skip) {
  if (!reader.rewind(error)) return RunStatus::kBadInput;
  // Committed by the run being resumed: read past, not analysed again.
  long read = 0;
  Post post;
  if (skip > 0 && !read_post_at(reader, expected_posts, skip - 1, read, post, error)) {
    return RunStatus::kBadInput;
  }
  start_posts(run, expected_posts, skip);
  LocalSchedule schedule(run, reader, expected_posts, skip, read);
  return schedule.run(error);
}
