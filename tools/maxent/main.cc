// infpsm-maxent: trains the maximum-entropy classifier from a sample file,
// or classifies a sample file with a saved model.
#include <iostream>
#include <string>
#include <vector>

#include "maxent_command.h"
#include "options.h"
#include "util/standard_output.h"

namespace {

// Standard output carries the summary, the predictions or the usage text: a
// run whose text was lost is not a success.
int finish(int status) {
  std::string error;
  if (StandardOutputWritten(error)) return status;
  std::cerr << "infpsm-maxent: " << error << "\n";
  return kExitBadOutput;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  MaxentOptions options;
  std::string error;
  const bool parsed = parse_maxent_options(args, &options, error);
  if (parsed && options.help) {
    std::cout << maxent_usage();
    return finish(0);
  }
  if (!parsed || !validate_maxent_options(options, error)) {
    std::cerr << "infpsm-maxent: " << error << "\n"
              << "Try 'infpsm-maxent --help'.\n";
    return kExitUsage;
  }
  const int status = options.mode == "train" ? run_train(options, std::cout, std::cerr)
                                             : run_classify(options, std::cout, std::cerr);
  return finish(status);
}
