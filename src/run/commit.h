#ifndef INFPSM_RUN_COMMIT_H
#define INFPSM_RUN_COMMIT_H

#include <string>

#include "run/post_analysis.h"
#include "run/run_context.h"

// Prints a post's text and appends its outputs (the result lines, and the
// table, pairs and saved rows when asked for), records it in the journal
// and in the run's state: what one post leaves behind. False with the
// message when standard output or an output file cannot be written.
bool commit_post(RunContext& run, int post_number, const PostAnalysis& analysis,
                 std::string& error);

#endif
