#ifndef INFPSM_DRIVER_RUN_H
#define INFPSM_DRIVER_RUN_H

#include <array>
#include <cstdint>
#include <string>

#include "analysis/sweep.h"
#include "driver/adoption.h"
#include "driver/datetime.h"

// Opens adoption_file into reader and reads it once without analysing it;
// false with the message at its first error (including a log that cannot
// be opened or is not a regular file). *posts receives the number of posts
// the run will analyse.
bool validate_adoption_log(PostReader& reader, long* posts, std::string& error);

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

// The post's console text (without --quiet: the header and every
// threshold's text; with it: the header alone), its table rows, piece by
// piece; and, collected, the console text and window w's result line.
void emit_console(const PostAnalysis& analysis, const TextOut& out);
void emit_table(int post_number, const PostAnalysis& analysis, const TextOut& out);
std::string post_console(const PostAnalysis& analysis);
std::string post_line(const PostAnalysis& analysis, int window);

// The reposts of a placebo run: the times of R's reposts at or after P
// permuted among their users (a Fisher-Yates shuffle in ascending user
// order, drawn from SplitMix64 seeded by the seed, the post's number and
// the run), the earlier ones kept. The same for every thread and rank count.
RepostMap shuffled_reposts(const RepostMap& R, const datetime& P, std::uint64_t seed,
                           int post_number, int run);

// Builds the index-to-external-id table of the user map; call once after
// the user map is loaded and before the first post when pairs are written.
void prepare_pairs();

// The file of post_number's saved rows in save_rows_dir, and the file that
// names the user of every one of those rows.
std::string saved_rows_path(int post_number);
std::string saved_users_path(int post_number);

// Analyses one post without touching any process-wide state but the loaded
// data, which it only reads. Its fits run on the process's worker threads;
// the text and lines do not depend on how many there are. With table_file
// set and `post` given (for its id and time text), the table rows too.
PostAnalysis analyse_post(int post_number, const RepostMap& R, const datetime& P,
                          const Post* post = nullptr);

// Prints a post's text and appends its outputs (the result lines, and the
// table, pairs and saved rows when asked for), then records it in the
// journal: what one post leaves behind. False with the message when
// standard output or an output file cannot be written.
bool commit_post(int post_number, const PostAnalysis& analysis, std::string& error);

// The message for a log that no longer holds the posts the validation pass
// counted: `found` is "more" or "only N".
std::string log_changed(const std::string& path, long expected, const std::string& found);

// Analyses one post, advances current_post_num, prints its text and appends
// its six result lines. False with the message when standard output or a
// result file cannot be written.
bool stat_one(int field3, std::string word, int field4, RepostMap& R, datetime& P,
              std::string& error);

enum class RunStatus { kOk, kBadInput, kBadOutput, kInterrupted };

// The signal (SIGINT or SIGTERM) that stopped the run, or 0; and the newest
// committed post's number (-1 for none).
int stop_signal();
int last_committed_post();

// Ends a progress line on standard error, if one is drawn.
void end_progress_line();

// What a run does around its posts, however they are spread: start_posts
// numbers them from `skip` on, makes SIGINT and SIGTERM stop the run after
// the post being committed (stop_signal()) and starts the progress line;
// finish_posts, once every post is committed, records the end in the journal
// and prints the closing line (false with the message when the journal
// cannot be written).
void start_posts(long expected_posts, long skip);
bool finish_posts(std::string& error);

// Rewinds the validated log and analyses every post from the cut-off on,
// after the first `skip` ones (committed by the run being resumed). The
// log must hold exactly expected_posts such posts again: a log changed since
// the validation pass is bad input. SIGINT and SIGTERM stop it after the
// post being committed (kInterrupted). With a journal started, every
// commit and the end are recorded in it. With more than one worker thread several
// posts are analysed at once, and each is committed (its text printed, its
// lines appended) strictly in log order, exactly as one thread commits them;
// at most a bounded number of posts wait for their turn.
RunStatus prob(PostReader& reader, long expected_posts, std::string& error, long skip = 0);

#endif
