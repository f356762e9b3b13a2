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

// Reads the command line (without the program name). Returns "" or what is
// wrong; --help anywhere sets help and stops the reading.
std::string parse_maxent_options(const std::vector<std::string>& args,
                                 MaxentOptions* options);

// Checks the settings against the rules of the option table. Returns "" or
// the rule that is broken.
std::string validate_maxent_options(const MaxentOptions& options);

// The usage text with every option, its meaning, default and valid range.
std::string maxent_usage();

#endif
