#ifndef INFPSM_RUN_RUN_H
#define INFPSM_RUN_RUN_H

#include <string>

#include "input/adoption.h"
#include "input/inputs.h"
#include "run/run_context.h"

// Opens the adoption log (-a) into reader and reads it once without
// analysing it, noting every post's work in run.post_work; false with the
// message at its first error (including a log that cannot be opened or is
// not a regular file). *posts receives the number of posts the run will
// analyse. The run itself reads it again (run/schedule.h's prob). What the
// log holds that was read but perhaps not as meant goes to warn (when given)
// at the end of this pass, and only here.
bool validate_adoption_log(RunContext& run, PostReader& reader, long* posts,
                           std::string& error, const InputWarnings& warn = nullptr);

// The message for a log that no longer holds the posts the validation pass
// counted: `found` is "more" or "only N".
std::string log_changed(const std::string& path, long expected, const std::string& found);

#endif
