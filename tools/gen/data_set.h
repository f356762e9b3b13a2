#ifndef INFPSM_GEN_DATA_SET_H
#define INFPSM_GEN_DATA_SET_H

#include <string>

#include "gen_options.h"

// The five input files of a run, as written into options.out.
constexpr const char* kNetworkFileName = "network_sample.txt";
constexpr const char* kUserMapFileName = "usermapfile.txt";
constexpr const char* kProfileFileName = "user_profile.txt";
constexpr const char* kProfile2FileName = "user_profile2.txt";
constexpr const char* kAdoptionFileName = "adoptions.txt";
// Only with --mechanism: what was planted.
constexpr const char* kTruthFileName = "truth.txt";

// Writes the data set described by (already validated) options. On failure
// returns false with error "PATH: what went wrong"; no file is left half
// written. `summary` receives one line per file written.
bool GenerateDataSet(const GenOptions& options, std::string& summary, std::string& error);

#endif
