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

// Opens the six result files for appending once; false with the message when
// one cannot be opened.
bool check_result_files(std::string& error);

// Analyses one post, advances current_post_num, prints its text and appends
// its six result lines. False with the message when a result file cannot be
// opened or written.
bool stat_one(int field3, std::string word, int field4, RepostMap& R, datetime& P,
              std::string& error);

#endif
