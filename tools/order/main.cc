// infpsm-order: the directed-order test of influence on the run's inputs.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "order_command.h"
#include "order_options.h"
#include "util/parallel.h"
#include "util/standard_output.h"

namespace {

const char* const kProgram = "infpsm-order";

// The table on standard output is the result: losing it is not a success.
int finish(int status) {
  std::string error;
  if (StandardOutputWritten(error)) return status;
  std::cerr << kProgram << ": " << error << "\n";
  return status != 0 ? status : kExitBadOutput;
}

// The loaders print their progress on standard output, which holds the
// table alone: while they read, it goes to standard error.
class ProgressToStandardError {
 public:
  ProgressToStandardError() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    if (saved_ >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  ~ProgressToStandardError() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
    }
  }
  ProgressToStandardError(const ProgressToStandardError&) = delete;
  ProgressToStandardError& operator=(const ProgressToStandardError&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  OrderOptions options;
  std::string error;
  if (!parse_order_options(args, &options, error)) {
    std::cerr << kProgram << ": " << error << " (see infpsm-order --help)\n";
    return kExitUsage;
  }
  if (options.help) {
    std::cout << order_usage();
    return finish(0);
  }
  parallel::set_threads(parallel::usable_threads(options.threads));
  OrderInputs inputs;
  std::vector<std::string> warnings;
  bool loaded;
  {
    const ProgressToStandardError progress;
    loaded = load_order_inputs(options, &inputs, &warnings, error);
  }
  for (const std::string& w : warnings) std::cerr << kProgram << ": warning: " << w << "\n";
  if (!loaded) {
    std::cerr << kProgram << ": " << error << "\n";
    return kExitBadInput;
  }
  write_order_table(options, inputs, std::cout);
  return finish(0);
}
