// infpsm: the run. Loads the network, the user map and the profiles, then
// streams the adoption log and appends one line per post to the six result
// files.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/adoption.h"
#include "driver/journal.h"
#include "driver/network.h"
#include "driver/result_files.h"
#include "driver/run.h"
#include "driver/settings.h"
#include "driver/user.h"
#include "util/parallel.h"

namespace {

constexpr int kExitCommandLine = 2;
constexpr int kExitBadInput = 3;
constexpr int kExitBadOutput = 4;

int fail(const std::string& message, int status) {
  end_progress_line();
  std::fflush(stdout);
  std::fprintf(stderr, "infpsm: %s\n", message.c_str());
  return status;
}

int flush_or_fail() {
  std::string error;
  if (!flush_standard_output(error)) return fail(error, kExitBadOutput);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  switch (help_or_version(argc, argv)) {
    case 1:
      std::fputs(help_text().c_str(), stdout);
      return flush_or_fail();
    case 2:
      std::fputs(version_text(), stdout);
      return flush_or_fail();
  }
  setDefault();
  std::printf("set default value for parameters done\n");
  std::string error;
  std::vector<std::string> warnings;
  const int config = loadConfig(argc, argv, &error, &warnings);
  if (config == 0) showUsage();
  if (config < 0) return fail(error, kExitCommandLine);
  for (const std::string& w : warnings) {
    std::fflush(stdout);
    std::fprintf(stderr, "infpsm: warning: %s\n", w.c_str());
  }
  std::printf("load configuration done\n");
  parallel::set_threads(thread_count > 0 ? thread_count : parallel::hardware_threads());
  // A result folder that cannot take the results fails before minutes of
  // loading; this creates nothing.
  if (!check_result_files(error)) return fail(error, kExitBadOutput);
  JournalState journal;
  if (!read_journal(journal, error)) return fail(error, kExitBadOutput);
  const std::string folder = outputpath.empty() ? std::string("the working folder") : outputpath;
  if (resume_run) {
    if (!journal.exists || journal.fingerprint.empty()) {
      return fail(folder + ": nothing to resume: no journal of an earlier run is there",
                  kExitBadOutput);
    }
    if (journal.done) {
      std::fflush(stdout);
      std::fprintf(stderr, "infpsm: %s: the run there is complete; nothing to resume\n",
                   folder.c_str());
      return flush_or_fail();
    }
    if (journal.fingerprint != run_fingerprint()) {
      return fail(journal_path() +
                      ": the inputs or options differ from those of the run being resumed "
                      "(files, their sizes and times, -o, --table, --pairs, --save-rows); "
                      "resume with the same ones, or remove the journal to start over",
                  kExitCommandLine);
    }
  } else {
    if (journal.exists && !journal.done) {
      return fail(journal_path() + ": an unfinished run's results are here; rerun with "
                                   "--resume to finish it, or remove the journal and the "
                                   "result files to start over",
                  kExitBadOutput);
    }
    std::vector<long long> counts;
    if (!result_line_counts(counts, error)) return fail(error, kExitBadOutput);
    long long held = -1;
    bool same = true;
    for (long long c : counts) {
      if (c < 0) continue;
      if (held >= 0 && c != held) same = false;
      held = c;
    }
    if (!same) {
      std::string list;
      for (long long c : counts) {
        list += (list.empty() ? "" : " ") + (c < 0 ? std::string("-") : std::to_string(c));
      }
      return fail(folder + ": the six result files disagree (" + list +
                      " lines), as a run cut short leaves them; rerun with --resume where "
                      "its journal is kept, or restore the files",
                  kExitBadOutput);
    }
    if (held > 0) {
      std::fflush(stdout);
      std::fprintf(stderr,
                   "infpsm: warning: %s: the result files already hold %lld posts; this "
                   "run's lines follow them\n",
                   folder.c_str(), held);
    }
  }

  if (!load_network(error)) return fail(error, kExitBadInput);
  std::string warning;
  if (!load_user_map(error, &warning)) return fail(error, kExitBadInput);
  if (!warning.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "infpsm: warning: %s\n", warning.c_str());
  }
  long unmatched = 0;
  if (!load_user_profile(error, &unmatched)) return fail(error, kExitBadInput);
  if (unmatched > 0) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "infpsm: warning: %ld profile records name an external id that is not in the "
                 "user map; they were skipped\n",
                 unmatched);
  }
  std::printf("load user map and profile done\n");

  // Every input error is found before the first result file is touched, and
  // an unwritable result file before the first post is analysed. The log is
  // opened once and read twice.
  PostReader log(adoption_index_limit());
  long posts = 0;
  if (!validate_adoption_log(log, &posts, error)) return fail(error, kExitBadInput);
  if (!check_result_files(error)) return fail(error, kExitBadOutput);
  if (!save_rows_dir.empty() && access(save_rows_dir.c_str(), W_OK | X_OK) != 0) {
    return fail(save_rows_dir + ": cannot open: " + std::strerror(errno), kExitBadOutput);
  }
  if (!pairs_file.empty()) prepare_pairs();
  long skip = 0;
  if (resume_run) {
    // Back to the last whole post, then on from the post after it.
    if (!cut_back(journal.last, error)) return fail(error, kExitBadOutput);
    if (!reopen_journal(journal, error)) return fail(error, kExitBadOutput);
    skip = journal.committed;
    std::fflush(stdout);
    std::fprintf(stderr, "infpsm: resuming from post %ld: %ld of %ld posts were committed\n",
                 skip, skip, posts);
  } else {
    if (!table_file.empty() && !start_table_file(error)) return fail(error, kExitBadOutput);
    if (!pairs_file.empty() && !start_pairs_file(error)) return fail(error, kExitBadOutput);
    want_journal();
  }

  switch (prob(log, posts, error, skip)) {
    case RunStatus::kOk:
      break;
    case RunStatus::kBadInput:
      return fail(error, kExitBadInput);
    case RunStatus::kBadOutput:
      return fail(error, kExitBadOutput);
    case RunStatus::kInterrupted: {
      const int post = last_committed_post();
      const std::string where = post >= 0 ? "after post " + std::to_string(post)
                                          : std::string("before the first post");
      fail("interrupted " + where + "; rerun with --resume to continue", 0);
      return 128 + stop_signal();
    }
  }
  if (!flush_standard_output(error)) return fail(error, kExitBadOutput);
  return 0;
}
