#ifndef INFPSM_TOOLS_REPORT_REPORT_OPTIONS_H
#define INFPSM_TOOLS_REPORT_REPORT_OPTIONS_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "util/errors.h"  // the exit statuses

// Settings of one infpsm-report invocation, with their defaults. Every option
// is described once, in the option table of report_options.cc.
struct ReportOptions {
  std::string table;
  std::string out;  // "" until resolved: the table's folder
  long boot = 2000;
  std::uint64_t seed = 1;
  // Rows above this threshold are read and checked, but not pooled.
  std::int64_t max_threshold = INT64_MAX;
  // The placebo's pooled ratio sums thresholds 1 ... this (at most
  // max_threshold). 3: the thresholds where most posts still have treated
  // users in every window; above them the cells thin out, and a sum over
  // every threshold would mean a different statistic on every data set.
  std::int64_t pooled_thresholds = 3;
  bool help = false;
  bool version = false;
  std::set<std::string> given;  // options named on the command line
};

constexpr long kMaxBoot = 1000000;

// Reads the command line (without the program name) and checks it against
// the option table; false with what is wrong in error, as one line without
// the program's name. --help (or --version) anywhere sets help (version)
// and stops the reading.
bool parse_report_options(const std::vector<std::string>& args, ReportOptions* options,
                          std::string& error);

// The folder summary.csv goes to: --out, or the table's folder.
std::string output_folder(const ReportOptions& options);

// The usage text with every option, its meaning, default and valid range.
std::string report_usage();

// The text of --version: the program's version and the table version it reads.
std::string report_version();

#endif
