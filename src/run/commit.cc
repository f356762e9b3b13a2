/*
 * Turns one analysed post into output, in a fixed order: console text, saved rows, journal start,
 * appends, journal record, and last the run's state. A failing step returns at once, so
 * last_committed moves only when the journal has taken the post.
 */
#include "run/commit.h"

#include <cstdio>
#include <vector>

#include "output/fault_points.h"
#include "output/result_files.h"
#include "run/post_text.h"
#include "util/standard_output.h"

bool commit_post(RunContext& run, int post_number, const PostAnalysis& analysis,
                 std::string& error) {
  const RunSettings& settings = run.settings;
  const TextOut to_stdout = [](const char* p, size_t n) { std::fwrite(p, 1, n, stdout); };
  emit_console(settings, analysis, to_stdout);
  if (!StandardOutputWritten(error)) return false;
  // A post's saved rows are in place before its lines, so that every line
  // in the result files has its rows beside it.
  if (!settings.save_rows_dir.empty() &&
      (!write_whole_file(saved_users_path(settings, post_number), analysis.row_users, error) ||
       !write_whole_file(saved_rows_path(settings, post_number), analysis.rows, error))) {
    return false;
  }
  // In the order of OutputSet::appended_files, which the journal records.
  const OutputSet& files = run.outputs;
  std::vector<PostOutput> outputs;
  for (int w = 0; w < kWindowCount; ++w) {
    const PostAnalysis::Window& window = analysis.windows[static_cast<size_t>(w)];
    // The producers hold references into analysis and run; that works because append_post_outputs
    // calls them before this function returns. Window index 0 belongs to result file 1.
    outputs.push_back({files.result_path(w + 1), [&window](const TextOut& out) {
                         emit_sweep(window.plan, window.results, nullptr, &out);
                       }});
  }
  if (!files.table.empty()) {
    outputs.push_back({files.table, [&](const TextOut& out) {
                         emit_table(run, post_number, analysis, out);
                       }});
  }
  if (!files.pairs.empty()) {
    outputs.push_back({files.pairs, [&analysis](const TextOut& out) {
                         out(analysis.pairs.data(), analysis.pairs.size());
                       }});
  }
  std::vector<long long> sizes;
  // Must come before the append: a new journal's start record holds the sizes the files had before
  // the first post.
  if (!run.journal.before_first_append(error)) return false;
  if (!append_post_outputs(post_number, outputs, error, &sizes)) return false;
  // Until this record is written, the journal still ends at the previous post's sizes.
  if (!run.journal.post(post_number, sizes, error)) return false;
  run.last_committed = post_number;
  run.progress.post_done(post_number);
  fault_point::after_commit();
  return true;
}
