#ifndef INFPSM_DRIVER_EXPOSURE_H
#define INFPSM_DRIVER_EXPOSURE_H

#include <array>
#include <string>

#include "analysis/analyzer.h"
#include "analysis/sample.h"
#include "driver/adoption.h"
#include "driver/datetime.h"

// Appends the six profile features of user `index` (normalised counts, gender,
// verified). A count whose maximum is 0 gives the feature 0.
void addFeature(int index, Sample* row);

// Fills analyzers[w] with the rows of window index w for the post of time P
// with reposts R, in the order the analysis expects. Every index of R must be
// a network node below the user-table size.
void build_rows(const RepostMap& R, const datetime& P, Analyzer (&analyzers)[kWindowCount]);

// What one post produces: its console text and one result line per window.
struct PostAnalysis {
  std::string console;
  std::array<std::string, kWindowCount> lines;
};

// Analyses one post without touching any process-wide state.
PostAnalysis analyse_post(int post_number, const RepostMap& R, const datetime& P);

// The result file of window file number k (1 to 6).
std::string result_path(int k);

// Checks, without creating or changing any file, that the six result files
// can be appended to: an existing one opens for appending, a missing one
// has a writable folder. False with the message otherwise.
bool check_result_files(std::string& error);

// Appends one post's six result lines, one to each result file. All six
// files or none receive the post's line: when an open or a write fails,
// every file is put back as it was before the post (a file the post created
// is removed) and the message names the post.
bool append_post_lines(int post_number, const std::array<std::string, kWindowCount>& lines,
                       std::string& error);

// Flushes standard output; false with "standard output: cannot write: ..."
// when anything written to it was lost.
bool flush_standard_output(std::string& error);

// Analyses one post, advances current_post_num, prints its text and appends
// its six result lines. False with the message when standard output or a
// result file cannot be written.
bool stat_one(int field3, std::string word, int field4, RepostMap& R, datetime& P,
              std::string& error);

#endif
