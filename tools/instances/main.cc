// infpsm-instances: the offline analysis of instance files.
#include <cstdio>

#include "analysis/analyzer.h"
#include "tools/instances/instances_options.h"

int main(int argc, char** argv) {
  InstancesOptions options;
  const std::string error = ParseInstancesOptions(argc, argv, options);
  if (!error.empty()) {
    std::fprintf(stderr, "infpsm-instances: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(InstancesUsage(), stdout);
    return 0;
  }
  Analyzer analyzer;
  InstanceStatus status = analyzer.AnalyzeInstanceFile(
      options.instance_path.c_str(), options.result_path.c_str(),
      options.compare ? &options.compare_bound : nullptr);
  analyzer.deleteSamples();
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
