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

// What one post produces: its console text and one result line per window.
struct PostAnalysis {
  std::string console;
  std::array<std::string, kWindowCount> lines;
};

// Analyses one post without touching any process-wide state but the loaded
// data, which it only reads. Its fits run on the process's worker threads;
// the text and lines do not depend on how many there are.
PostAnalysis analyse_post(int post_number, const RepostMap& R, const datetime& P);

// Prints a post's text and appends its lines: what one post leaves behind.
// False with the message when standard output or a result file cannot be
// written.
bool commit_post(int post_number, const PostAnalysis& analysis, std::string& error);

// The message for a log that no longer holds the posts the validation pass
// counted: `found` is "more" or "only N".
std::string log_changed(const std::string& path, long expected, const std::string& found);

// Analyses one post, advances current_post_num, prints its text and appends
// its six result lines. False with the message when standard output or a
// result file cannot be written.
bool stat_one(int field3, std::string word, int field4, RepostMap& R, datetime& P,
              std::string& error);

enum class RunStatus { kOk, kBadInput, kBadOutput };

// Rewinds the validated log and analyses every post from the cut-off on. The
// log must hold exactly expected_posts such posts again: a log changed since
// the validation pass is bad input. With more than one worker thread several
// posts are analysed at once, and each is committed (its text printed, its
// lines appended) strictly in log order, exactly as one thread commits them;
// at most a bounded number of posts wait for their turn.
RunStatus prob(PostReader& reader, long expected_posts, std::string& error);

#endif
