#include "cluster/cluster.h"

#include <mpi.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "cluster/wire.h"
#include "run/run.h"
#include "run/schedule.h"
#include "run/settings.h"
#include "util/checksum.h"
#include "util/parallel.h"

namespace {

// What the ranks tell each other during the run. Every message is a string
// of bytes; numbers are 8 bytes in the machine's order (the ranks of one job
// run on one kind of machine), floating-point values their exact bits.
enum Tag {
  kAsk = 1,    // to rank 0: free for N more posts
  kPost,       // from rank 0: analyse post N
  kResult,     // to rank 0: post N and its analysis
  kFailure,    // to rank 0: the log could be read only up to post N, and why
  kInterrupt,  // to rank 0: this rank was asked to stop by signal N
  kStop,       // from rank 0: no more posts; N = 1 when the rest is not wanted
  kBye,        // to rank 0: stopped; nothing more comes from this rank
  kSettle,     // to rank 0: the message of a failed step
};

void send(int tag, int to, const std::string& bytes) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    std::fprintf(stderr, "infpsm: a message of %zu bytes is too large to send between ranks\n",
                 bytes.size());
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, to, tag, MPI_COMM_WORLD);
}

void send_number(int tag, int to, long long value) {
  std::string bytes;
  put_number(bytes, value);
  send(tag, to, bytes);
}

// A waiting message from `from` (any rank with MPI_ANY_SOURCE), if there is
// one.
bool receive(int from, int* tag, int* source, std::string* bytes) {
  int flag = 0;
  MPI_Message message;
  MPI_Status status;
  MPI_Improbe(from, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &message, &status);
  if (!flag) return false;
  int count = 0;
  MPI_Get_count(&status, MPI_BYTE, &count);
  bytes->assign(static_cast<size_t>(count), '\0');
  MPI_Mrecv(&(*bytes)[0], count, MPI_BYTE, &message, MPI_STATUS_IGNORE);
  *tag = status.MPI_TAG;
  *source = status.MPI_SOURCE;
  return true;
}

// The pause between two looks for messages when nothing happened: short at
// first, so that an answer follows a message closely; then up to 0.2 ms, so
// that a waiting main thread takes next to no time from the analyses (MPI's
// own blocking calls would spin on a core).
class Backoff {
 public:
  void reset() { pause_ = kShortest; }
  void idle(AnalysisWorkers* work) {
    if (work) {
      work->wait_for(pause_);
    } else {
      std::this_thread::sleep_for(pause_);
    }
    pause_ = std::min(pause_ * 2, kLongest);
  }

 private:
  static constexpr std::chrono::microseconds kShortest{20};
  static constexpr std::chrono::microseconds kLongest{200};
  std::chrono::microseconds pause_ = kShortest;
};

void complete(MPI_Request& request) {
  Backoff backoff;
  while (true) {
    int flag = 0;
    MPI_Test(&request, &flag, MPI_STATUS_IGNORE);
    if (flag) return;
    backoff.idle(nullptr);
  }
}

// Posts a rank holds at once: one per thread at work and three more per
// thread already read, so that a thread that finishes a run of small posts
// does not wait for the round trip to rank 0.
int slots(int threads) { return 4 * threads; }

}  // namespace

Cluster::Cluster(int* argc, char*** argv) {
  int provided = 0;
  MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
  if (provided < MPI_THREAD_FUNNELED) {
    if (rank_ == 0) {
      std::fprintf(stderr, "infpsm: the MPI library does not support threads (MPI_THREAD_FUNNELED)\n");
    }
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  if (rank_ != 0 && !std::freopen("/dev/null", "w", stdout)) {
    std::fprintf(stderr, "infpsm: rank %d: /dev/null: cannot open\n", rank_);
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
}

Cluster::~Cluster() {
  if (abandoned_) (void)analyses_.release();
  leave();
}

void Cluster::leave() {
  if (finalized_) return;
  finalized_ = true;
  MPI_Finalize();
}

int Cluster::finish(int status) {
  leave();
  if (abandoned_) {
    // Analyses of posts after the stop are still running on the loaded
    // data; nothing of theirs is wanted.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

int Cluster::settle(int status, std::string& error) {
  if (size_ == 1) return status;
  std::vector<int> statuses(rank_ == 0 ? static_cast<size_t>(size_) : 1);
  MPI_Request request;
  MPI_Igather(&status, 1, MPI_INT, statuses.data(), 1, MPI_INT, 0, MPI_COMM_WORLD, &request);
  complete(request);
  int outcome[2] = {0, 0};  // the failed rank and its status
  if (rank_ == 0) {
    for (int r = 0; r < size_; ++r) {
      if (statuses[static_cast<size_t>(r)] != 0) {
        outcome[0] = r;
        outcome[1] = statuses[static_cast<size_t>(r)];
        break;
      }
    }
  }
  MPI_Ibcast(outcome, 2, MPI_INT, 0, MPI_COMM_WORLD, &request);
  complete(request);
  if (outcome[1] != 0 && outcome[0] != 0) {
    if (rank_ == outcome[0]) send(kSettle, 0, error);
    if (rank_ == 0) {
      int tag = 0;
      int source = 0;
      Backoff backoff;
      while (!receive(outcome[0], &tag, &source, &error)) backoff.idle(nullptr);
    }
  }
  return outcome[1];
}

int Cluster::same_inputs(const RunContext& run, const PostReader& reader, long posts,
                         std::string& error) {
  const RunSettings& settings = run.settings;
  std::vector<std::string> paths = {settings.network_file, settings.usermapfile,
                                    settings.user_profile};
  if (settings.has_user_profile2) paths.push_back(settings.user_profile2);
  paths.push_back(settings.adoption_file);
  // The size of every input file, then the number of posts.
  std::vector<long long> mine;
  for (const std::string& path : paths) {
    struct stat st;
    mine.push_back(stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1);
  }
  mine.push_back(posts);
  // Then the checksum of every input's content, taken as it was loaded.
  for (size_t i = 0; i + 1 < paths.size(); ++i) {
    mine.push_back(static_cast<long long>(InputChecksum(run.inputs.checksums, paths[i])));
  }
  mine.push_back(static_cast<long long>(reader.checksum()));
  std::vector<long long> first = mine;
  MPI_Request request;
  MPI_Ibcast(first.data(), static_cast<int>(first.size()), MPI_LONG_LONG, 0, MPI_COMM_WORLD,
             &request);
  complete(request);
  int status = 0;
  const std::string here = " on rank " + std::to_string(rank_) + ")";
  for (size_t i = 0; i < paths.size() && status == 0; ++i) {
    if (mine[i] != first[i]) {
      error = paths[i] + ": not the same file on every rank (" + std::to_string(first[i]) +
              " bytes on rank 0, " + std::to_string(mine[i]) + here;
      status = 1;
    }
  }
  const size_t count = paths.size();
  if (status == 0 && mine[count] != first[count]) {
    error = settings.adoption_file + ": not the same log on every rank (" +
            std::to_string(first[count]) +
            " posts to analyse on rank 0, " + std::to_string(mine[count]) + here;
    status = 1;
  }
  for (size_t i = 0; i < count && status == 0; ++i) {
    if (mine[count + 1 + i] != first[count + 1 + i]) {
      error = paths[i] +
              ": not the same file on every rank (the same size, another content on rank " +
              std::to_string(rank_) + ")";
      status = 1;
    }
  }
  return settle(status, error);
}

RunStatus Cluster::run(RunContext& run, PostReader& reader, long posts, long skip,
                       std::string& error) {
  if (size_ == 1) {
    const RunStatus status = prob(run, reader, posts, error, skip);
    stop_signal_ = ::stop_signal();
    return status;
  }
  // Any status but 0 stands for bad input in these two steps.
  if (same_inputs(run, reader, posts, error) != 0) return RunStatus::kBadInput;
  if (settle(reader.rewind(error) ? 0 : 1, error) != 0) return RunStatus::kBadInput;

  // Rank 0 knows from its journal where a resumed run goes on; every rank
  // learns the job's threads.
  long long shared[2] = {skip, run.threads};
  long long all_threads = 0;
  MPI_Request request;
  MPI_Ibcast(shared, 1, MPI_LONG_LONG, 0, MPI_COMM_WORLD, &request);
  complete(request);
  skip = static_cast<long>(shared[0]);
  MPI_Iallreduce(&shared[1], &all_threads, 1, MPI_LONG_LONG, MPI_SUM, MPI_COMM_WORLD, &request);
  complete(request);
  const int threads = static_cast<int>(shared[1]);
  analyses_ = std::make_unique<AnalysisWorkers>(run, threads, run.settings.memory_budget, nullptr);
  // Every rank catches SIGINT and SIGTERM (mpirun and Slurm pass them to all
  // ranks); rank 0 decides where the run stops.
  start_posts(run, posts, skip);

  // Up to 16 posts per thread of the whole job may be out or waiting for
  // their turn: the ranks hold 4 per thread, and the rest lets them go on
  // past a slow post; on rank 0 a waiting post holds only its analysis.
  RunStatus status = RunStatus::kOk;
  if (rank_ == 0) {
    status = coordinate(run, reader, posts, skip, static_cast<long>(16 * all_threads), error);
  } else {
    serve(run, reader, posts);
  }
  if (analyses_->running() > 0) {
    abandoned_ = true;
  } else {
    analyses_.reset();
  }
  // The outcome is rank 0's, for every rank.
  int outcome[2] = {static_cast<int>(status), stop_signal_};
  MPI_Ibcast(outcome, 2, MPI_INT, 0, MPI_COMM_WORLD, &request);
  complete(request);
  stop_signal_ = outcome[1];
  return static_cast<RunStatus>(outcome[0]);
}

bool Cluster::take_messages(OrderedCommit& order, int* byes) {
  PostLedger& ledger = order.ledger();
  bool taken = false;
  int tag = 0;
  int from = 0;
  std::string bytes;
  while (receive(MPI_ANY_SOURCE, &tag, &from, &bytes)) {
    taken = true;
    switch (tag) {
      case kAsk:
        for (long long n = Unpacker(bytes).number(); n > 0; --n) ledger.ask(from);
        break;
      case kResult: {
        PostAnalysis analysis;
        const long post = unpack_result(bytes, &analysis);
        ledger.deliver(post, std::move(analysis));
        ledger.ask(from);
        break;
      }
      case kFailure: {
        Unpacker in(bytes);
        const long at = static_cast<long>(in.number());
        ledger.retire(from);
        order.log_failed(at, in.text());
        break;
      }
      case kInterrupt:
        order.interrupt(static_cast<int>(Unpacker(bytes).number()));
        break;
      case kBye:
        ++*byes;
        break;
      default:
        break;
    }
  }
  return taken;
}

RunStatus Cluster::coordinate(RunContext& run, PostReader& reader, long posts, long skip,
                              long window, std::string& error) {
  AnalysisWorkers& work = *analyses_;
  // The rules of the ordered commit are the single process's; this loop
  // brings them the other ranks' asks, results, failures and signals.
  OrderedCommit order = commit_in_order(run, skip, posts, window);
  PostLedger& ledger = order.ledger();
  for (int i = 0; i < slots(run.threads); ++i) ledger.ask(0);
  long read = 0;  // posts of this rank's copy of the log read so far
  int byes = 0;
  bool stopping = false;
  Backoff backoff;
  while (!stopping || byes < size_ - 1) {
    bool busy = take_messages(order, &byes);
    long number = 0;
    PostAnalysis analysis;
    while (work.take(&number, &analysis)) {
      busy = true;
      ledger.deliver(number, std::move(analysis));
      ledger.ask(0);
    }
    if (order.commit_ready()) busy = true;
    int to = 0;
    long post = 0;
    while (!stopping && ledger.hand_out(&to, &post)) {
      busy = true;
      if (to != 0) {
        send_number(kPost, to, post);
        continue;
      }
      Post item;
      std::string failure;
      if (read_post_at(reader, posts, post, read, item, failure)) {
        const std::uint64_t rows = post_bytes(run, post, item);
        work.start(post, std::move(item), rows);
      } else {
        ledger.retire(0);
        order.log_failed(read, failure);
      }
    }
    if (ledger.status() != RunStatus::kOk) work.drop_queued();
    if (work.admit()) busy = true;
    if (!stopping && order.finished()) {
      // The single-process run would now find the end of the log, so this
      // rank's copy must end here too.
      order.check_log_end(reader, posts, read);
      stopping = true;
      const bool unwanted = ledger.status() != RunStatus::kOk;
      for (int r = 1; r < size_; ++r) send_number(kStop, r, unwanted ? 1 : 0);
      busy = true;
    }
    if (busy) {
      backoff.reset();
    } else {
      backoff.idle(&work);
    }
  }
  stop_signal_ = order.signal();
  run.progress.finish();
  // Only now is it certain that no rank vanished holding a post.
  return order.finish(run.journal, error);
}

void Cluster::serve(const RunContext& run, PostReader& reader, long posts) {
  AnalysisWorkers& work = *analyses_;
  send_number(kAsk, 0, slots(run.threads));
  long read = 0;  // posts of this rank's copy of the log read so far
  bool readable = true;
  bool signalled = false;
  long long stop = -1;
  Backoff backoff;
  std::string bytes;
  while (true) {
    bool busy = false;
    int tag = 0;
    int from = 0;
    while (stop < 0 && receive(0, &tag, &from, &bytes)) {
      busy = true;
      if (tag == kStop) {
        stop = Unpacker(bytes).number();
      } else if (tag == kPost && readable) {
        const long post = static_cast<long>(Unpacker(bytes).number());
        Post item;
        std::string failure;
        if (read_post_at(reader, posts, post, read, item, failure)) {
          const std::uint64_t rows = post_bytes(run, post, item);
          work.start(post, std::move(item), rows);
        } else {
          readable = false;
          std::string report;
          put_number(report, read);
          put_text(report, failure);
          send(kFailure, 0, report);
        }
      }
    }
    if (!signalled && ::stop_signal() != 0) {
      signalled = true;
      send_number(kInterrupt, 0, ::stop_signal());
    }
    long number = 0;
    PostAnalysis analysis;
    while (work.take(&number, &analysis)) {
      busy = true;
      send(kResult, 0, pack_result(number, analysis));
    }
    if (work.admit()) busy = true;
    // A failure elsewhere leaves this rank's posts unwanted.
    if (stop > 0) work.drop_queued();
    if (stop > 0 || (stop == 0 && work.running() == 0)) break;
    if (busy) {
      backoff.reset();
    } else {
      backoff.idle(&work);
    }
  }
  send(kBye, 0, std::string());
}
