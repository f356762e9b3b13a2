#ifndef INFPSM_RUN_SCHEDULE_H
#define INFPSM_RUN_SCHEDULE_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "input/adoption.h"
#include "run/memory_budget.h"
#include "run/post_analysis.h"
#include "run/post_ledger.h"
#include "run/run_context.h"

// How the posts of a run are read, admitted, analysed and committed, on one
// thread, on several, or over the ranks of a cluster (cluster/cluster.cc,
// which brings its messages and uses the rest from here): the log is read in
// log order, the posts are analysed wherever there is room, and they are
// committed strictly in log order, so that the files and standard output are
// those of one thread whatever the thread or rank count.

// Reads the log on to post `target` (counted from 0 like the post numbers,
// skipped posts included) into post; `read` counts the posts read so far.
// False with the message when the log cannot be read that far: a log that
// ends early changed since the validation pass counted `expected` posts.
bool read_post_at(PostReader& reader, long expected, long target, long& read, Post& post,
                  std::string& error);

// Commits one post: the text, the appends, the journal (commit_post in a
// run; something else in a test).
using CommitPost = std::function<bool(long post, const PostAnalysis& analysis, std::string& error)>;
// The stop signal asked for so far, or 0 (stop_signal in a run).
using StopSignal = std::function<int()>;

// The rules of the ordered commit, over a PostLedger, the same for every way
// the posts are spread:
// - posts are committed in log order, each once its analysis and those of
//   all posts before it are in;
// - bad input met in a post's analysis stops the run at that post's turn:
//   the posts before it are committed, it and none after it;
// - a failed commit stops the run: no post after it is committed;
// - a stop signal ends the run after the post being committed: the posts
//   analysed or being analysed behind it are dropped. Once every post is
//   committed a signal changes nothing: the log's end is checked, the
//   journal finished and the run is complete, as a resumed run would find it.
// Of two failures the one at the earlier post is reported.
class OrderedCommit {
 public:
  // Posts first .. posts - 1, at most `window` of them out or waiting at
  // once.
  OrderedCommit(long first, long posts, long window, CommitPost commit, StopSignal signal);

  PostLedger& ledger() { return ledger_; }

  // Looks at the stop signal (here, or another rank's when it is not 0).
  void interrupt(int signal = 0);
  // Commits every post whose turn has come; true when one was committed or
  // the run stopped at one.
  bool commit_ready();
  // The log could be read only up to post `at` (why in message).
  void log_failed(long at, const std::string& message);
  // Once every post is committed: the log, read `read` posts far, must end
  // where the validation pass found its end.
  void check_log_end(PostReader& reader, long expected, long& read);

  // Every post before the stop is committed.
  bool finished() const { return ledger_.finished(); }
  // The signal that stopped the run, or 0.
  int signal() const { return signal_; }
  // The run's end, once finished(): with every post committed the journal
  // records the end and "prob done" is printed (kBadOutput when the journal
  // cannot be written); otherwise the status of the stop, its message in
  // error.
  RunStatus finish(Journal& journal, std::string& error);

 private:
  PostLedger ledger_;
  CommitPost commit_;
  StopSignal stop_signal_;
  int signal_ = 0;
};

// The analyses of a process on its worker threads, `threads` of them beside
// the calling thread, which takes no part in them and keeps to the reading,
// the commits (and a cluster's messages). Posts are started in the order
// given, each once the --memory budget (`budget` bytes; 0: none) holds the
// rows its work may give, or once nothing else is in analysis when it is
// larger than the budget; each finished analysis comes back through a
// queue, and the bytes go back to the budget as the analysis ends, when its
// rows are freed.
class AnalysisWorkers {
 public:
  // With `progress` the progress line hears of every analysis started and
  // ended (not on a cluster's rank 0, which commits what other ranks
  // analysed and counts committed work only).
  AnalysisWorkers(const RunContext& run, int threads, std::uint64_t budget, Progress* progress);
  ~AnalysisWorkers();
  AnalysisWorkers(const AnalysisWorkers&) = delete;
  AnalysisWorkers& operator=(const AnalysisWorkers&) = delete;

  // Queues the post, whose rows may take `bytes`, and starts what the budget
  // has room for.
  void start(long number, Post post, std::uint64_t bytes);
  // Starts the queued posts the budget has room for now, in their order;
  // true when one was started.
  bool admit();
  // A finished analysis, if there is one.
  bool take(long* number, PostAnalysis* analysis);
  // Returns when an analysis finishes or the time is up.
  void wait_for(std::chrono::microseconds limit);
  // Queued, or started and not yet taken.
  int running() const { return running_; }
  // Queued and not yet started.
  int queued() const { return static_cast<int>(queue_.size()); }
  // Forgets the queued posts (the run stopped before them).
  void drop_queued();

 private:
  struct State;
  struct Queued {
    long number;
    Post post;
    std::uint64_t bytes;
  };
  std::unique_ptr<State> state_;
  std::deque<Queued> queue_;  // the calling thread's
  int running_ = 0;           // the calling thread's count
};

// The bytes the rows of post `number` may take, from the validation pass's
// count of its work.
std::uint64_t post_bytes(const RunContext& run, long number, const Post& post);

// What a run does around its posts, however they are spread: start_posts
// makes SIGINT and SIGTERM stop the run after the post being committed
// (stop_signal()) and starts the progress line for the posts after `skip`.
void start_posts(RunContext& run, long expected_posts, long skip);

// The ordered commit of a run in this process: commit_post, and the run's
// stop signal.
OrderedCommit commit_in_order(RunContext& run, long first, long posts, long window);

// Rewinds the validated log and analyses every post from the cut-off on,
// after the first `skip` ones (committed by the run being resumed). The
// log must hold exactly expected_posts such posts again: a log changed since
// the validation pass is bad input. With one thread each post is analysed
// and committed in turn; with more, several are analysed at once on the
// worker threads, admitted as the --memory budget has room for their rows,
// and committed by the calling thread in log order, by OrderedCommit's
// rules. With a journal started, every commit and the end are recorded in it.
RunStatus prob(RunContext& run, PostReader& reader, long expected_posts, std::string& error,
               long skip = 0);

#endif
