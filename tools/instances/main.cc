// infpsm-instances: the offline analysis of instance files.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "analysis/analyzer.h"
#include "tools/instances/instances_options.h"

namespace {

// Standard output carries the analysis text: a run whose text was lost is not
// a success. Returns false, with one line on standard error, when any of it
// could not be written.
bool StdoutWritten() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  std::fprintf(stderr, "infpsm-instances: standard output: cannot write: %s\n", std::strerror(errno));
  return false;
}

int StatusOf(InstanceStatus status) {
  switch (status) {
    case InstanceStatus::kOk:
      return 0;
    case InstanceStatus::kInputError:
      return 3;
    case InstanceStatus::kOutputError:
      return 4;
  }
  return 4;
}

}  // namespace

int main(int argc, char** argv) {
  InstancesOptions options;
  const std::string error = ParseInstancesOptions(argc, argv, options);
  if (!error.empty()) {
    std::fprintf(stderr, "infpsm-instances: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(InstancesUsage(), stdout);
    return StdoutWritten() ? 0 : 4;
  }
  Analyzer analyzer;
  InstanceStatus status = analyzer.AnalyzeInstanceFile(
      options.instance_path.c_str(), options.result_path.c_str(),
      options.compare ? &options.compare_bound : nullptr);
  analyzer.deleteSamples();
  const int code = StatusOf(status);
  if (!StdoutWritten() && code == 0) return 4;
  return code;
}
