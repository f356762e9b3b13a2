// The fault points of infpsm-faults, the program as the tests build it:
//   INFPSM_TEST_KILL_AFTER_APPENDS=N         SIGKILL right after the N-th
//                                            single-file append, between two
//                                            appends of one post
//   INFPSM_TEST_KILL_BEFORE_JOURNAL_RENAME=1 SIGKILL once a new journal
//                                            version is written, before the
//                                            rename
//   INFPSM_TEST_SIGNAL_AFTER_COMMITS=N,SIG   raise SIG after the N-th commit
#include "output/fault_points.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace fault_point {

void after_append() {
  static const long limit = [] {
    const char* text = std::getenv("INFPSM_TEST_KILL_AFTER_APPENDS");
    return text ? std::atol(text) : 0L;
  }();
  static long appends = 0;
  if (limit > 0 && ++appends == limit) std::raise(SIGKILL);
}

void before_journal_rename() {
  static const bool armed = [] {
    const char* text = std::getenv("INFPSM_TEST_KILL_BEFORE_JOURNAL_RENAME");
    return text != nullptr && std::atol(text) > 0;
  }();
  if (armed) std::raise(SIGKILL);
}

void after_commit() {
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

}  // namespace fault_point
