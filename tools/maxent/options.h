#ifndef INFPSM_TOOLS_MAXENT_OPTIONS_H
#define INFPSM_TOOLS_MAXENT_OPTIONS_H

#include <set>
#include <string>
#include <vector>

// Settings of one infpsm-maxent invocation, with their defaults.
struct MaxentOptions {
  std::string mode;  // "train" or "classify"
  std::string trainer = "lbfgs";
  double l2 = 1.0;
  double l1 = 0.0;
  int epochs = 30;
  double eta0 = 1.0;
  double alpha = 0.85;
  int iterations = 200;
  int heldout = 0;
  std::string reference;
  double threshold = 0.0;
  bool no_labels = false;
  std::string sample_path;
  std::string model_path;
  bool help = false;
  std::set<std::string> given;  // options named on the command line
};

// Reads the command line (without the program name). False, with what is
// wrong in error, on a bad command line; --help anywhere sets help and stops
// the reading.
bool parse_maxent_options(const std::vector<std::string>& args, MaxentOptions* options,
                          std::string& error);

// Checks the settings against the rules of the option table. False, with
// the rule that is broken in error, when one is.
bool validate_maxent_options(const MaxentOptions& options, std::string& error);

// The usage text with every option, its meaning, default and valid range.
std::string maxent_usage();

#endif
