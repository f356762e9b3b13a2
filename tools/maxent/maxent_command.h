#ifndef INFPSM_TOOLS_MAXENT_MAXENT_COMMAND_H
#define INFPSM_TOOLS_MAXENT_MAXENT_COMMAND_H

#include <ostream>
#include <string>
#include <vector>

#include "options.h"
#include "util/errors.h"  // the exit statuses

// Trains a model from o.sample_path and writes it to o.model_path; prints a
// summary on out and every error as one line on err. Returns the exit
// status. The trainers' own progress lines go to standard error.
int run_train(const MaxentOptions& o, std::ostream& out, std::ostream& err);

// Why training on o.sample_path with o.trainer diverged, as a message, or
// "". The optimisers stop on their own criteria and return what they
// reached: feature values far from 1 can push the scores beyond what a
// double holds, leaving NaN or infinite weights, or finite weights under
// which a training sample gets probability 0. logl is the mean training
// log-likelihood less the L2 term at the final weights (what
// update_model_expectation returns); the L1 term of o.l1 is added here.
std::string divergence(const MaxentOptions& o, const std::vector<double>& weights, double logl);

// Loads o.model_path and classifies every sample of o.sample_path.
int run_classify(const MaxentOptions& o, std::ostream& out, std::ostream& err);

#endif
