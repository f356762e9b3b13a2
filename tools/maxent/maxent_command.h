#ifndef INFPSM_TOOLS_MAXENT_MAXENT_COMMAND_H
#define INFPSM_TOOLS_MAXENT_MAXENT_COMMAND_H

#include <ostream>

#include "options.h"

// Exit statuses of infpsm-maxent.
const int EXIT_USAGE = 2;
const int EXIT_BAD_INPUT = 3;
const int EXIT_BAD_OUTPUT = 4;

// Trains a model from o.sample_path and writes it to o.model_path; prints a
// summary on out and every error as one line on err. Returns the exit
// status. The trainers' own progress lines go to standard error.
int run_train(const MaxentOptions& o, std::ostream& out, std::ostream& err);

// Loads o.model_path and classifies every sample of o.sample_path.
int run_classify(const MaxentOptions& o, std::ostream& out, std::ostream& err);

#endif
