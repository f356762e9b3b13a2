#ifndef INFPSM_TOOLS_INSTANCES_INSTANCES_OPTIONS_H
#define INFPSM_TOOLS_INSTANCES_INSTANCES_OPTIONS_H

#include <string>

// The command line of infpsm-instances, with every option's meaning,
// default and valid values in one place.
struct InstancesOptions {
  // Operand 1: the instance file to read (rows "adopted exposure f1 f2 ...",
  // blocks separated by lines starting with '#').
  std::string instance_path;
  // Operand 2: the result file; one line per block is appended.
  std::string result_path;
  // -c BOUND: after each block's sweep, compare the rows with exactly one
  // exposure with those of at least BOUND exposures and print the counts.
  // Default: off. BOUND: a finite decimal number.
  bool compare = false;
  double compare_bound = 0;
  // --no-vector-math: exp and log by the C library's scalar calls and the
  // fit's rows one at a time, as infpsm's option of that name; the output
  // is the same. Default: the vector code where the CPU has it.
  bool vector_math = true;
  // -h: print the usage text and exit with status 0.
  bool help = false;
};

// Fills `options` from the words after the program name. False, with the
// one-line reason naming the rule that was broken in error, on a bad
// command line.
bool ParseInstancesOptions(int argc, const char* const* argv, InstancesOptions& options,
                           std::string& error);

const char* InstancesUsage();

#endif
