#ifndef INFPSM_RUN_RUN_H
#define INFPSM_RUN_RUN_H

#include <string>

#include "input/adoption.h"
#include "run/post_analysis.h"
#include "run/run_context.h"

// Opens the adoption log (-a) into reader and reads it once without
// analysing it, noting every post's work in run.post_work; false with the
// message at its first error (including a log that cannot be opened or is
// not a regular file). *posts receives the number of posts the run will
// analyse.
bool validate_adoption_log(RunContext& run, PostReader& reader, long* posts,
                           std::string& error);

// The message for a log that no longer holds the posts the validation pass
// counted: `found` is "more" or "only N".
std::string log_changed(const std::string& path, long expected, const std::string& found);

enum class RunStatus { kOk, kBadInput, kBadOutput, kInterrupted };

// What a run does around its posts, however they are spread: start_posts
// numbers them from `skip` on, makes SIGINT and SIGTERM stop the run after
// the post being committed (stop_signal()) and starts the progress line;
// finish_posts, once every post is committed, records the end in the journal
// and prints the closing line (false with the message when the journal
// cannot be written).
void start_posts(RunContext& run, long expected_posts, long skip);
bool finish_posts(RunContext& run, std::string& error);

// Rewinds the validated log and analyses every post from the cut-off on,
// after the first `skip` ones (committed by the run being resumed). The
// log must hold exactly expected_posts such posts again: a log changed since
// the validation pass is bad input. SIGINT and SIGTERM stop it after the
// post being committed (kInterrupted). With a journal started, every
// commit and the end are recorded in it. With more than one worker thread several
// posts are analysed at once, and each is committed (its text printed, its
// lines appended) strictly in log order, exactly as one thread commits them;
// at most a bounded number of posts wait for their turn.
RunStatus prob(RunContext& run, PostReader& reader, long expected_posts, std::string& error,
               long skip = 0);

#endif
