/*
 * Loads the network, the user map and then the profiles, which are matched against that map; the
 * first refused outcome ends the load and can leave inputs partly filled.
 */
#include "input/inputs.h"

#include <cstdio>

bool load_inputs(const InputFiles& files, Inputs& inputs, const InputWarnings& warn,
                 const InputStep& step, std::string& error) {
  // Passes failures to step as well, so that a team hears of them; an empty std::function would
  // throw if called.
  const auto go_on = [&step](bool ok) { return step ? step(ok) : ok; };
  InputChecksums* const checksums = files.checksums ? &inputs.checksums : nullptr;
  // Copied because files is const; the two fields set below override the caller's.
  NetworkReadOptions network_options = files.network_options;
  network_options.checksums = checksums;
  network_options.threads = files.threads;
  if (!go_on(load_network(files.network_file, network_options, inputs.network, error))) {
    return false;
  }
  std::string warning;
  if (!go_on(load_user_map(files.usermapfile, inputs.usermap, error, &warning, checksums))) {
    return false;
  }
  if (!warning.empty() && warn) warn(warning);
  long unmatched = 0;
  std::vector<std::string> profile_warnings;
  ProfileReadOptions profile_options;
  profile_options.checksums = checksums;
  profile_options.threads = files.threads;
  profile_options.warnings = &profile_warnings;
  if (!go_on(load_user_profile(files.profile_files, inputs.usermap, inputs.users, inputs.maxima,
                               error, &unmatched, profile_options))) {
    return false;
  }
  // Reached only once the profiles are accepted: an earlier return drops the warnings gathered
  // here.
  if (warn) {
    for (const std::string& w : profile_warnings) warn(w);
    if (unmatched > 0) warn(unmatched_profiles_warning(unmatched));
  }
  std::printf("load user map and profile done\n");
  return true;
}
