#ifndef INFPSM_ANALYSIS_ANALYZER_H
#define INFPSM_ANALYSIS_ANALYZER_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/matching.h"
#include "analysis/sample.h"
#include "analysis/sweep.h"

// Splits at every separator, keeping empty fields: "" gives one empty field
// and a trailing separator gives an empty last field.
std::vector<std::string> StringSplit(std::string text, char sep);

// How reading an instance file ended.
enum class InstanceStatus { kOk, kInputError, kOutputError };

// Receives, as it arises, a line about the input that does not stop the
// analysis (without the program name or a newline); the program prints it.
using WarningSink = std::function<void(const std::string&)>;

// The rows of one analysis (one exposure window of one post, or one block of
// an instance file) and the analyses over them. Owns the Samples it points
// to, but only deleteSamples frees them.
class Analyzer {
 public:
  int repostNumber = 0;  // blocks ended by a separator line, over the lifetime
  std::vector<Sample*> samples;

  void deleteSamples();

  // Propensity-score matching at threshold t: rows with more than t
  // exposures are treated. Appends the printed text to `console` and
  // returns (accepted matches, (n1, n2)).
  std::pair<int, std::pair<int, int>> Match(int t, std::string& console) const;
  // Matching for t = 1 .. the largest exposure. Appends the printed text to
  // `console` and returns the result line, ending in "\n". Touches nothing
  // outside its arguments, so several Analyzers may sweep at once.
  std::string Sweep(std::string& console) const;
  // The sweep's plan and the results of the thresholds it fits, from which
  // emit_sweep makes its text.
  void SweepResults(SweepPlan& plan, std::vector<MatchResult>& results) const;

  // Match, printed to standard output.
  std::pair<int, std::pair<int, int>> Analysis(int t);
  // Sweep, printed to standard output, its line appended to `path` in one
  // write. The integer is ignored (the sweep always starts at 1). False, with
  // the message in error, when the file cannot be opened or written.
  bool Analysis(int, const char* path, std::string& error);

  // Reads the instance file block by block; every block is swept and its
  // line appended to result_path. False, with the message in error, when a
  // file cannot be opened, read or written; rows that are skipped go to warn.
  bool Analysis(const char* instance_path, const char* result_path, std::string& error,
                const WarningSink& warn);
  // As above, and after every block's sweep prints the CompareAnalysis line
  // for compare_bound (when given); the status tells an input from an output
  // failure.
  InstanceStatus AnalyzeInstanceFile(const char* instance_path, const char* result_path,
                                     const double* compare_bound, std::string& error,
                                     const WarningSink& warn);

  // Pairs, in row order, rows of exactly one exposure with rows of at least
  // x exposures; prints and returns (pairs, (n1 of the high group, n2 of the
  // one-exposure group)).
  std::pair<int, std::pair<int, int>> CompareAnalysis(double x);
  std::pair<int, std::pair<int, int>> CompareAnalysis(double x, std::string& console) const;
};

#endif
