/*
 * Makes the counting pass over the adoption log, and words the error for a log that later differs
 * from that count.
 */
#include "run/run.h"

#include "run/post_analysis.h"

bool validate_adoption_log(RunContext& run, PostReader& reader, long* posts,
                           std::string& error, const InputWarnings& warn) {
  if (!reader.open(run.settings.adoption_file, error)) return false;
  long count = 0;
  Post post;
  // Entries are looked up by post number, so leftovers from an earlier pass would shift them.
  run.post_work.clear();
  while (true) {
    PostReader::Status status = reader.next(post, error);
    if (status == PostReader::kError) return false;
    if (status == PostReader::kEnd) break;
    run.post_work.push_back(post_work(run.inputs.network, post.reposts));
    ++count;
  }
  // A read error returns before this, leaving *posts untouched and the warnings unreported.
  if (posts) *posts = count;
  if (warn) {
    for (const std::string& w : reader.warnings()) warn(w);
  }
  return true;
}

std::string log_changed(const std::string& path, long expected, const std::string& found) {
  return path + ": the log changed during the run (" + std::to_string(expected) +
         " posts to analyse when it was checked, " + found + " when it was analysed)";
}
