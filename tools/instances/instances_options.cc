/*
 * Turns the command line into an InstancesOptions and supplies the help text. The parser walks the
 * words once, setting option fields as it meets them and collecting file names apart, and checks
 * those names only after the last word. It stops at the first mistake, with the message in
 * `error`.
 */
#include "tools/instances/instances_options.h"

#include <cmath>
#include <vector>

#include "analysis/instance_file.h"
#include "util/errors.h"

namespace {

// The result is always false, so a caller can set the message and fail in one return statement.
bool Broken(const std::string& rule, std::string& error) {
  error = rule;
  return false;
}

}  // namespace

const char* InstancesUsage() {
  return "Usage: infpsm-instances [-c BOUND] [--no-vector-math] INSTANCE_FILE RESULT_FILE\n"
         "Runs the propensity-score matching sweep on every block of INSTANCE_FILE and\n"
         "appends one result line per block to RESULT_FILE.\n"
         "  -c BOUND  after each block's sweep, pair rows with exactly one exposure with\n"
         "            rows of at least BOUND exposures, in row order, and print\n"
         "            \"#Sample=pairs,n1=...,n2=...\" (BOUND: a finite decimal number;\n"
         "            default: off)\n"
         "  --no-vector-math\n"
         "            exp and log by the C library's scalar calls and the fit's rows one\n"
         "            at a time instead of the AVX-512/AVX2 code (the same output;\n"
         "            default: the vector code where the CPU has it)\n"
         "  -h        print this text and exit\n"
         "  --        end of options (for file names starting with '-')\n";
}

// On failure the switches read before the mistake stay set in `options`, but the two paths are
// untouched.
bool ParseInstancesOptions(int argc, const char* const* argv, InstancesOptions& options,
                           std::string& error) {
  std::vector<std::string> operands;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // An empty word counts as an operand, which also keeps word[0] meaningful below. After "--",
    // as in `-- -a b`, the operands are "-a" and "b".
    if (options_done || word.empty() || word[0] != '-' || word == "-") {
      operands.push_back(word);
    } else if (word == "--") {
      options_done = true;
    } else if (word == "-h" || word == "--help") {
      options.help = true;
      // Leaves before the operand checks, so `-h` alone succeeds with both paths unset; the caller
      // must test `help` first.
      return true;
    } else if (word == "--no-vector-math") {
      options.vector_math = false;
    } else if (word == "-c") {
      if (i + 1 >= argc) return Broken("option -c needs a value (BOUND)", error);
      // Takes the next word even if it starts with '-', so in `-c -- a b` the "--" is read as the
      // bound. If -c is repeated, the last bound wins.
      const std::string value = argv[++i];
      double bound = 0;
      if (!ReadDecimal(value, bound) || !std::isfinite(bound))
        return Broken(
            "option -c: BOUND must be a finite decimal number, not '" + EscapedText(value) + "'",
            error);
      options.compare = true;
      options.compare_bound = bound;
    } else {
      return Broken("unknown option '" + EscapedText(word) + "' (try -h)", error);
    }
  }
  if (operands.size() != 2)
    return Broken("expected INSTANCE_FILE and RESULT_FILE, got " + std::to_string(operands.size()) +
                      (operands.size() == 1 ? " file name" : " file names") + " (try -h)",
                  error);
  if (operands[0].empty() || operands[1].empty())
    return Broken("a file name must not be empty", error);
  options.instance_path = operands[0];
  options.result_path = operands[1];
  return true;
}
