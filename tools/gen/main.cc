// infpsm-gen: writes a synthetic, seeded data set in the run's input formats.
#include <cstdio>
#include <new>
#include <string>

#include "data_set.h"
#include "gen_options.h"

int main(int argc, char** argv) {
  GenOptions options;
  std::string error;
  if (!ParseGenOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "infpsm-gen: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(GenUsage().c_str(), stdout);
    return 0;
  }
  if (options.users > kRunUserLimit) {
    std::fprintf(stderr,
                 "infpsm-gen: note: more than %llu users: infpsm reads this network file, but "
                 "rejects the user map and the adoption log\n",
                 static_cast<unsigned long long>(kRunUserLimit));
  }
  std::string summary;
  try {
    if (!GenerateDataSet(options, summary, error)) {
      std::fprintf(stderr, "infpsm-gen: %s\n", error.c_str());
      return 4;
    }
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "infpsm-gen: %s: not enough memory for %llu users and %llu edges\n",
                 options.out.c_str(), static_cast<unsigned long long>(options.users),
                 static_cast<unsigned long long>(options.edges));
    return 4;
  }
  std::fputs(summary.c_str(), stdout);
  return 0;
}
