#ifndef INFPSM_RUN_POST_ANALYSIS_H
#define INFPSM_RUN_POST_ANALYSIS_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/sweep.h"
#include "input/adoption.h"
#include "input/datetime.h"
#include "run/run_context.h"

// What one post produces, kept compact: its header line, and per window
// the sweep's plan and the results of the thresholds it fitted, from which
// the console text, the result line and the table rows are made while they
// are written (a sweep repeats unchanged thresholds' text, up to millions
// of times); the pairs and saved rows as text.
struct PostAnalysis {
  struct Window {
    SweepPlan plan;
    std::vector<MatchResult> results;
  };
  using Windows = std::array<Window, kWindowCount>;
  std::string header;  // "=====post i = N\n"
  Windows windows;
  // With --placebo: the windows of shuffled runs 1 .. placebo_runs, for the
  // table only.
  std::vector<Windows> placebo;
  std::string post_id;    // for the table
  std::string post_time;
  std::string pairs;  // rows of the pairs file
  std::string rows;   // the post's rows as an instance file
  std::string row_users;  // their users (window, index, external id), as CSV
  // Not empty when the post cannot be analysed (an exposure above
  // kMaxSweepExposure): the message, bad input at this post's turn.
  std::string input_error;
};

// A post's work, for the progress line's time left: its rows come from the
// followers of its reposters, and its fits scale with the rows: one for the
// post, one per reposter, one per follower of one. Posts differ in size by
// orders of magnitude, so a count of posts done says little about the time
// a run still needs.
std::int64_t post_work(const NetworkData& network, const RepostMap& reposts);

// Fills run.external_ids from the run's user map; call once after the user
// map is loaded and before the first post when pairs or saved rows are written.
void prepare_external_ids(RunContext& run);

// The file of post_number's saved rows in --save-rows, and the file that
// names the user of every one of those rows.
std::string saved_rows_path(const RunSettings& settings, int post_number);
std::string saved_users_path(const RunSettings& settings, int post_number);

// Analyses one post, reading only the run's settings, loaded data and
// external ids. Its fits run on the process's worker threads; the text
// and lines do not depend on how many there are. With a table and `post`
// given (for its id and time text), the table rows too.
PostAnalysis analyse_post(const RunContext& run, int post_number, const RepostMap& R,
                          const datetime& P, const Post* post = nullptr);

// The reposts of a placebo run: the times of R's reposts at or after P
// permuted among their users (a Fisher-Yates shuffle in ascending user
// order, drawn from SplitMix64 seeded by the seed, the post's number and
// the run), the earlier ones kept. The same for every thread and rank count.
RepostMap shuffled_reposts(const RepostMap& R, const datetime& P, std::uint64_t seed,
                           int post_number, int run);

#endif
