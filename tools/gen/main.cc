// infpsm-gen: writes a synthetic, seeded data set in the run's input formats.
#include <cstdio>
#include <new>
#include <string>

#include "data_set.h"
#include "gen_options.h"
#include "util/errors.h"
#include "util/standard_output.h"

namespace {

// The summary and the usage text are what a caller reads of the run: losing
// them fails it, as with every other program.
int finish() {
  std::string error;
  if (StandardOutputWritten(error)) return 0;
  std::fprintf(stderr, "infpsm-gen: %s\n", error.c_str());
  return kExitBadOutput;
}

}  // namespace

int main(int argc, char** argv) {
  // The usage text outgrew stdio's usual buffer; held whole, a write that
  // fails still fails at the final flush, where its reason (a full disk,
  // say) is read.
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  GenOptions options;
  std::string error;
  if (!ParseGenOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "infpsm-gen: %s\n", error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(GenUsage().c_str(), stdout);
    return finish();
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
      return kExitBadOutput;
    }
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "infpsm-gen: %s: not enough memory for %llu users and %llu edges\n",
                 options.out.c_str(), static_cast<unsigned long long>(options.users),
                 static_cast<unsigned long long>(options.edges));
    return kExitBadOutput;
  }
  std::fputs(summary.c_str(), stdout);
  return finish();
}
