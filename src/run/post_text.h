#ifndef INFPSM_RUN_POST_TEXT_H
#define INFPSM_RUN_POST_TEXT_H

#include <string>

#include "analysis/sweep.h"
#include "run/post_analysis.h"
#include "run/run_context.h"

// The post's console text (without --quiet: the header and every
// threshold's text; with it: the header alone) and its table rows, piece by
// piece.
void emit_console(const RunSettings& settings, const PostAnalysis& analysis,
                  const TextOut& out);
void emit_table(const RunContext& run, int post_number, const PostAnalysis& analysis,
                const TextOut& out);

#endif
