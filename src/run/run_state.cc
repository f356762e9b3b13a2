/*
 * Estimates and draws the progress line, and keeps the last stop signal in a flag that other code
 * polls. Progress::start must come before the posts are reported; the analysis then adds to atomic
 * counters, while post_done, which uses plain fields, belongs to one thread.
 */
#include "run/run_state.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

void Progress::start(bool shown, long total, long first, const std::vector<std::int64_t>* work) {
  enabled_ = shown || isatty(STDERR_FILENO);
  work_ = work;
  total_ = total;
  total_work_ = 0;
  // Needs work_ set above. With first 10 and total 5 it sums posts 10 to 14, so work skipped by a
  // resumed run does not count.
  for (long p = first; p < first + total; ++p) total_work_ += work_of(p);
  begin_ = last_ = std::chrono::steady_clock::now();
}

void Progress::post_done(int number) {
  if (!enabled_) return;
  ++done_;
  committed_work_ += work_of(number);
  const auto now = std::chrono::steady_clock::now();
  // The last post gets past the time limit, so the line ends on the full count.
  if (done_ != total_ && now - last_ < std::chrono::milliseconds(250)) return;
  last_ = now;
  const double elapsed = std::chrono::duration<double>(now - begin_).count();
  const double rate = elapsed > 0 ? done_ / elapsed : 0;
  // Analysed includes committed; a run that does not report its analyses
  // (the cluster's rank 0 commits what other ranks analysed) has committed
  // work alone.
  const double analysed = static_cast<double>(std::max(analysed_work_.load(), committed_work_));
  // With total work 100, 20 committed, 30 analysed and 50 started, 20 is in analysis and 40 counts
  // as done; after 60 s, 90 s are left. The difference is negative when no starts are reported,
  // and then adds nothing.
  const double in_analysis = static_cast<double>(started_work_.load()) - analysed;
  const double work_done = analysed + (in_analysis > 0 ? in_analysis / 2 : 0);
  const double left = work_done > 0 && elapsed > 0
                          ? elapsed * (static_cast<double>(total_work_) - work_done) / work_done
                          : 0;
  // The carriage return redraws in place, and the trailing spaces cover the end of a slightly
  // longer earlier line.
  std::fprintf(stderr, "\rinfpsm: %ld/%ld posts, %s elapsed, %.1f posts/s, %s left   ", done_,
               total_, clock_text(elapsed).c_str(), rate, clock_text(left).c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::finish() {
  if (drawn_) std::fputc('\n', stderr);
  drawn_ = false;
}

std::string Progress::clock_text(double seconds) {
  // Rounds to the nearest second: 3725.4 gives 3725, shown as 1:02:05.
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

namespace {

// volatile sig_atomic_t is a type a handler may safely write; the handler does nothing but store.
volatile std::sig_atomic_t g_stop_signal = 0;
extern "C" void on_stop_signal(int signal) { g_stop_signal = signal; }

}  // namespace

int stop_signal() { return static_cast<int>(g_stop_signal); }

void catch_stop_signals() {
  struct sigaction action;
  // Zeroed flags leave the handler installed after a signal and do not request SA_RESTART, so a
  // blocking system call may return EINTR.
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
