#include "input/inputs.h"

#include <cstdio>

bool load_inputs(const InputFiles& files, Inputs& inputs, const InputWarnings& warn,
                 const InputStep& step, std::string& error) {
  const auto go_on = [&step](bool ok) { return step ? step(ok) : ok; };
  if (!go_on(load_network(files.network_file, files.network_options, inputs.network, error))) {
    return false;
  }
  std::string warning;
  if (!go_on(load_user_map(files.usermapfile, inputs.usermap, error, &warning))) return false;
  if (!warning.empty() && warn) warn(warning);
  long unmatched = 0;
  if (!go_on(load_user_profile(files.profile_files, inputs.usermap, inputs.users, inputs.maxima,
                               error, &unmatched))) {
    return false;
  }
  if (unmatched > 0 && warn) warn(unmatched_profiles_warning(unmatched));
  std::printf("load user map and profile done\n");
  return true;
}
