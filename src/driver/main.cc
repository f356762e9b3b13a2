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
  if (!table_file.empty() && !start_table_file(error)) return fail(error, kExitBadOutput);
  if (!pairs_file.empty()) {
    if (!start_pairs_file(error)) return fail(error, kExitBadOutput);
    prepare_pairs();
  }
  if (!save_rows_dir.empty() && access(save_rows_dir.c_str(), W_OK | X_OK) != 0) {
    return fail(save_rows_dir + ": cannot open: " + std::strerror(errno), kExitBadOutput);
  }

  switch (prob(log, posts, error)) {
    case RunStatus::kOk:
      break;
    case RunStatus::kBadInput:
      return fail(error, kExitBadInput);
    case RunStatus::kBadOutput:
      return fail(error, kExitBadOutput);
  }
  if (!flush_standard_output(error)) return fail(error, kExitBadOutput);
  return 0;
}
