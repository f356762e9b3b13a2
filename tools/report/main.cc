// infpsm-report: pools the run's tidy table over posts into ratios with
// bootstrap intervals and balance, for reading and for plotting.
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "report_command.h"
#include "report_options.h"
#include "util/standard_output.h"

namespace {

// The tables on standard output are the run's result for a reader: losing
// them is not a success.
int finish(int status) {
  std::string error;
  if (StandardOutputWritten(error)) return status;
  std::cerr << "infpsm-report: " << error << "\n";
  return status != 0 ? status : kExitBadOutput;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  ReportOptions options;
  std::string error;
  if (!parse_report_options(args, &options, error)) {
    std::cerr << "infpsm-report: " << error << " (see infpsm-report --help)\n";
    return kExitUsage;
  }
  if (options.help) {
    std::cout << report_usage();
    return finish(0);
  }
  if (options.version) {
    std::cout << report_version();
    return finish(0);
  }
  // The cells are bounded (kMaxCells), but a machine with less memory than
  // the bound needs, or a limit on it, still fails an allocation: one line
  // and the bad-input status, never an abort.
  try {
    return finish(run_report(options, std::cout, std::cerr));
  } catch (const std::bad_alloc&) {
    std::cerr << "infpsm-report: " << options.table
              << ": out of memory while pooling the table (see --max-threshold)\n";
    return finish(kExitBadInput);
  }
}
