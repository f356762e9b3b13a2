#ifndef INFPSM_APP_RESUME_H
#define INFPSM_APP_RESUME_H

#include <functional>
#include <string>

#include "output/journal.h"
#include "run/run_context.h"

// What a run does with the journal in its output folder: refuses to mix
// with an unfinished run, finishes one with --resume, and starts the files
// of a new one.

// Not an exit status: the run stops here with status 0.
constexpr int kNothingToDo = -1;

// Says a line on standard error (a note or a warning) on the way.
using Notes = std::function<void(const std::string& message)>;

// The output folder's journal (read into run.journal) against this run,
// before anything is loaded:
// 0 to go on, kNothingToDo, or an exit status with the message in error.
int check_journal(RunContext& run, const Notes& note, std::string& error);

// The output files made ready for the posts once all input is checked: 0,
// or kExitBadOutput with the message in error. *skip receives the posts a
// resumed run committed already.
int prepare_outputs(RunContext& run, const Notes& note, long posts, long* skip,
                    std::string& error);

#endif
