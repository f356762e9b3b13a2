#ifndef INFPSM_DRIVER_RUN_H
#define INFPSM_DRIVER_RUN_H

#include <array>
#include <string>

#include "driver/adoption.h"
#include "driver/datetime.h"

// Opens adoption_file into reader and reads it once without analysing it;
// false with the message at its first error (including a log that cannot
// be opened or is not a regular file). *posts receives the number of posts
// the run will analyse.
bool validate_adoption_log(PostReader& reader, long* posts, std::string& error);

// What one post produces: its console text, one result line per window and,
// when a tidy table is written, its rows of the table.
struct PostAnalysis {
  std::string console;
  std::array<std::string, kWindowCount> lines;
  std::string table;
  std::string pairs;  // rows of the pairs file
  std::string rows;   // the post's rows as an instance file
};

// Builds the index-to-external-id table of the user map; call once after
// the user map is loaded and before the first post when pairs are written.
void prepare_pairs();

// The file of post_number's saved rows in save_rows_dir.
std::string saved_rows_path(int post_number);

// Analyses one post without touching any process-wide state but the loaded
// data, which it only reads. Its fits run on the process's worker threads;
// the text and lines do not depend on how many there are. With table_file
// set and `post` given (for its id and time text), the table rows too.
PostAnalysis analyse_post(int post_number, const RepostMap& R, const datetime& P,
                          const Post* post = nullptr);

// Analyses one post, advances current_post_num, prints its text and appends
// its six result lines. False with the message when standard output or a
// result file cannot be written.
bool stat_one(int field3, std::string word, int field4, RepostMap& R, datetime& P,
              std::string& error);

enum class RunStatus { kOk, kBadInput, kBadOutput };

// Ends a progress line on standard error, if one is drawn.
void end_progress_line();

// Rewinds the validated log and analyses every post from the cut-off on. The
// log must hold exactly expected_posts such posts again: a log changed since
// the validation pass is bad input. With more than one worker thread several
// posts are analysed at once, and each is committed (its text printed, its
// lines appended) strictly in log order, exactly as one thread commits them;
// at most a bounded number of posts wait for their turn.
RunStatus prob(PostReader& reader, long expected_posts, std::string& error);

#endif
