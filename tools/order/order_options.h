#ifndef INFPSM_TOOLS_ORDER_ORDER_OPTIONS_H
#define INFPSM_TOOLS_ORDER_ORDER_OPTIONS_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "util/errors.h"  // the exit statuses

// The user covariates whose classes can form the strata of the shuffle.
enum class StratumVariable {
  kInDegree,     // followers in the network
  kOutDegree,    // followees in the network
  kFollowers,    // the profiles' counts, as the run's features read them
  kFollowees,
  kBiFollowers,
  kPosts,
  kGender,
  kVerified,
  kAdoptions,    // posts of the log the user reposted
};

// Its name on the command line.
const char* stratum_name(StratumVariable v);
// Whether it is read from the profiles (-u, -m).
bool from_profiles(StratumVariable v);

// Settings of one infpsm-order invocation, with their defaults. Every option
// is described once, in the option table of order_options.cc.
struct OrderOptions {
  std::string network;   // -g
  std::string adoption;  // -a
  std::string profile;   // -u
  std::string profile2;  // -u2
  std::string map;       // -m
  std::string strata_text = "in-degree";
  std::vector<StratumVariable> strata{StratumVariable::kInDegree};  // empty: one stratum
  int classes_per_doubling = 2;  // classes of a count between c and 2c
  long shuffles = 999;
  std::uint64_t seed = 1;
  bool windows = false;
  int threads = 0;  // 0: every hardware thread
  bool help = false;
  std::set<std::string> given;  // options named on the command line
};

constexpr long kMaxShuffles = 1000000;
constexpr int kMaxThreads = 1024;
constexpr int kMaxClassesPerDoubling = 4;

// Reads the command line (without the program name) and checks it against
// the option table; false with what is wrong in error, as one line without
// the program's name. --help anywhere sets help and stops the reading.
bool parse_order_options(const std::vector<std::string>& args, OrderOptions* options,
                         std::string& error);

// The usage text with every option, its meaning, default and valid range.
std::string order_usage();

#endif
