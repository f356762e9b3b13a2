// infpsm-instances: the offline analysis of instance files.
#include <cstdio>
#include <string>

#include "analysis/analyzer.h"
#include "maxent/dense_fit.h"
#include "tools/instances/instances_options.h"
#include "util/errors.h"
#include "util/standard_output.h"
#include "vecmath/vecmath.h"

namespace {

void Print(const std::string& message) {
  std::fprintf(stderr, "infpsm-instances: %s\n", message.c_str());
}

int StatusOf(InstanceStatus status) {
  switch (status) {
    case InstanceStatus::kOk:
      return 0;
    case InstanceStatus::kInputError:
      return kExitBadInput;
    case InstanceStatus::kOutputError:
      return kExitBadOutput;
  }
  return kExitBadOutput;
}

// Standard output carries the analysis text: a run whose text was lost is not
// a success, though a failure found first keeps its own status.
int Finish(int code) {
  std::string error;
  if (StandardOutputWritten(error)) return code;
  Print(error);
  return code == 0 ? kExitBadOutput : code;
}

}  // namespace

int main(int argc, char** argv) {
  InstancesOptions options;
  std::string error;
  if (!ParseInstancesOptions(argc, argv, options, error)) {
    Print(error);
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(InstancesUsage(), stdout);
    return Finish(0);
  }
  if (!options.vector_math) {
    vecmath::UseLibrary();
    DenseFit::UseScalarPass();
  }
  Analyzer analyzer;
  std::string failure;
  InstanceStatus status = analyzer.AnalyzeInstanceFile(
      options.instance_path.c_str(), options.result_path.c_str(),
      options.compare ? &options.compare_bound : nullptr, failure, Print);
  analyzer.deleteSamples();
  if (status != InstanceStatus::kOk) Print(failure);
  return Finish(StatusOf(status));
}
