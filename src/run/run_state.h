#ifndef INFPSM_RUN_RUN_STATE_H
#define INFPSM_RUN_RUN_STATE_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The progress line on standard error: posts done of all, time taken, rate
// and time left, redrawn at most four times a second. The time left comes
// from the work of the posts (post_work), not their number: the work done is
// that of the committed posts, of those analysed and waiting for their turn,
// and half of that of those being analysed, since a run on many threads
// commits nothing while a heavy post holds up the posts behind it.
class Progress {
 public:
  // Starts the line (shown: --progress; standard error a terminal shows it
  // too) for `total` posts from `first` on; `work` holds every post's work in
  // log order (post_work) and must outlive the run.
  void start(bool shown, long total, long first, const std::vector<std::int64_t>* work);
  // Called by the analysis as a post starts and ends, from any thread.
  void post_started(int number) {
    if (enabled_) started_work_ += work_of(number);
  }
  void post_analysed(int number) {
    if (enabled_) analysed_work_ += work_of(number);
  }
  // Called as a post is committed; redraws the line.
  void post_done(int number);
  // Ends the line, so that what follows on standard error starts afresh.
  void finish();

 private:
  static std::string clock_text(double seconds);
  std::int64_t work_of(long number) const {
    const size_t p = static_cast<size_t>(number);
    return work_ && number >= 0 && p < work_->size() ? (*work_)[p] : 1;
  }
  const std::vector<std::int64_t>* work_ = nullptr;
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

// The signal (SIGINT or SIGTERM) that asked the run to stop, or 0: the one
// piece of process-wide state, since only a signal handler can set it.
int stop_signal();
// From here on SIGINT and SIGTERM stop the run after the post being
// committed instead of ending the process.
void catch_stop_signals();

#endif
