#ifndef INFPSM_GEN_GEN_OPTIONS_H
#define INFPSM_GEN_GEN_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "util/limits.h"

// How reposting is planted in a data set with known truth. kOriginal is the
// generator's original cascade, used when --mechanism is not given. kCascade
// and kCascadeNull are the second family (planted.h): a decaying, reinforcing
// cascade gated by interest, and its null with the same interest and timing
// but no effect of exposure.
enum class Mechanism { kOriginal, kInfluence, kHomophily, kMixed, kCascade, kCascadeNull };

// The settings of one generator run. Every option is described once, in the
// option table of gen_options.cc (meaning, default, valid range).
struct GenOptions {
  std::uint64_t users = 2000;
  std::uint64_t edges = 20000;
  std::uint64_t posts = 40;
  std::uint64_t seed = 1;
  std::uint64_t spread = 100;
  std::string out;
  bool help = false;

  // The planted mechanisms and their knobs (only with --mechanism).
  Mechanism mechanism = Mechanism::kOriginal;
  std::uint64_t communities = 20;
  double within = 0.8;
  std::uint64_t circle = 20;
  double circleShare = 0.4;
  double traitSignal = 1.0;
  double hiddenTrait = 0.5;
  double homophily = 1.5;
  double traitAdopters = 60.0;
  double influence = 0.045;
  double spontaneous = 5.0;
  // Knobs of the second family only (cascade, cascade-null).
  double halfLife = 4.0;
  double contagion = 0.15;
  double beta = 1.5;
  double audienceDecay = 0.5;
  double popularSpeed = 0.0;
  // Names of the mechanism knobs given on the command line, in order.
  std::vector<std::string> knobsGiven;
};

// The run's user table holds 1,800,000 users; larger data sets are still
// useful for timing the network loader alone.
constexpr std::uint64_t kRunUserLimit = kUserTableSize;
constexpr std::uint64_t kMaxUsers = 100000000;
// The network header's edge count is read as an int.
constexpr std::uint64_t kMaxEdges = 2147483647;
constexpr std::uint64_t kMaxPosts = 1000000;
// Percent of the cascades' usual spread; above about 170 most cascades grow
// until they reach the cap of one user in twenty.
constexpr std::uint64_t kMaxSpread = 1000;

// "influence", "homophily", "mixed", "cascade", "cascade-null" (empty for
// the original cascade).
const char* MechanismName(Mechanism mechanism);

// Reads the command line into options. Returns false with a one-line error
// text (without the program name) for an unknown option, a missing or
// malformed value, or a value that breaks a rule of ValidateGenOptions.
bool ParseGenOptions(int argc, const char* const* argv, GenOptions& options, std::string& error);

// True for cascade and cascade-null.
bool IsCascadeFamily(Mechanism mechanism);

// Empty when the options are usable; otherwise the rule that is broken.
std::string ValidateGenOptions(const GenOptions& options);

// The --help text, listing every option with its default and range.
std::string GenUsage();

// "name value" lines of every option that shapes the data (all but --out and
// --help), in table order, for the truth file.
std::string DescribeGenOptions(const GenOptions& options);

// Shortest decimal text that reads back as the same double.
std::string FormatDecimal(double value);

#endif
