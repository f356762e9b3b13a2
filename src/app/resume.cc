/*
 * Decides whether a run may use its output folder, then makes the files there ready for it. The
 * first function reads the journal and compares it with the options and result files, changing
 * none of the results itself; the second, called after all input is checked, cuts the files back
 * for a resumed run or starts the table and pairs files for a new one. Both work on the state the
 * journal's read left in run.journal, so the first must have run before the second. Failures come
 * back as an exit status with the message in error.
 */
#include "app/resume.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "output/journal.h"
#include "output/result_files.h"
#include "util/errors.h"

int check_journal(RunContext& run, const Notes& note, std::string& error) {
  const OutputSet& files = run.outputs;
  if (!run.journal.read(error)) return kExitBadOutput;
  const JournalState& journal = run.journal.found();
  const std::string& outputpath = run.settings.outputpath;
  const std::string folder = outputpath.empty() ? std::string("the working folder") : outputpath;
  if (run.settings.resume_run) {
    if (!journal.exists || journal.fingerprint.empty()) {
      error = folder + ": nothing to resume: no journal of an earlier run is there";
      return kExitBadOutput;
    }
    // Tested before the fingerprint, so resuming a finished run ends with status 0 even when the
    // options now differ.
    if (journal.done) {
      note(folder + ": the run there is complete; nothing to resume");
      return kNothingToDo;
    }
    if (journal.fingerprint != run.settings.fingerprint()) {
      error = files.journal_path() +
              ": the inputs or options differ from those of the run being resumed "
              "(files, their sizes and times, -o, --table, --pairs, --save-rows, the design "
              "and placebo options); "
              "resume with the same ones, or remove the journal to start over";
      return kExitUsage;
    }
    // What the journal says of the files is checked before anything is
    // loaded, and before anything is cut. The fingerprint does not say which
    // infpsm wrote the table, and this version's rows under another's header
    // would be a table no reader takes; the version goes first, as a table
    // of another version contradicts its journal's sizes too.
    if (!files.table.empty() && !check_table_version(files, error)) return kExitBadOutput;
    if (!check_journal_files(files, journal, error)) return kExitBadOutput;
    return 0;
  }
  // A finished journal does not stop a new run: its lines are appended after those already held.
  if (journal.exists && !journal.done) {
    error = files.journal_path() + ": an unfinished run's results are here; rerun with "
                             "--resume to finish it, or remove the journal and the "
                             "result files to start over";
    return kExitBadOutput;
  }
  std::vector<long long> counts;
  if (!result_line_counts(files, counts, error)) return kExitBadOutput;
  long long held = -1;
  bool same = true;
  for (long long c : counts) {
    // A negative count takes no part in the comparison and is listed as "-". Counts 5, -1, 5 agree
    // with held = 5; counts 5, 4, 4 leave same false, since it is never set back to true.
    if (c < 0) continue;
    if (held >= 0 && c != held) same = false;
    held = c;
  }
  if (!same) {
    std::string list;
    for (long long c : counts) {
      list += (list.empty() ? "" : " ") + (c < 0 ? std::string("-") : std::to_string(c));
    }
    error = folder + ": the six result files disagree (" + list +
            " lines), as a run cut short leaves them; rerun with --resume where "
            "its journal is kept, or restore the files";
    return kExitBadOutput;
  }
  if (held > 0) {
    note("warning: " + folder + ": the result files already hold " + std::to_string(held) +
         " posts; this run's lines follow them");
  }
  return 0;
}

// *skip is written only when resuming, so the caller must set it to 0 beforehand for a new run.
int prepare_outputs(RunContext& run, const Notes& note, long posts, long* skip,
                    std::string& error) {
  const JournalState& journal = run.journal.found();
  const OutputSet& files = run.outputs;
  const std::string& save_rows_dir = run.settings.save_rows_dir;
  if (!check_result_files(files, error)) return kExitBadOutput;
  // Creating files in a folder takes both write and search permission on it.
  if (!save_rows_dir.empty() && access(save_rows_dir.c_str(), W_OK | X_OK) != 0) {
    error = CannotOpen(save_rows_dir, errno);
    return kExitBadOutput;
  }
  if (run.settings.resume_run) {
    // Back to the last whole post, then on from the post after it.
    if (!cut_back(files, journal.last, error)) return kExitBadOutput;
    // The journal is taken up again only after the files have been cut back; if the cut fails, the
    // run stops with the journal not yet resumed.
    if (!run.journal.resume(error)) return kExitBadOutput;
    *skip = journal.committed;
    note("resuming from post " + std::to_string(*skip) + ": " + std::to_string(*skip) +
                   " of " + std::to_string(posts) + " posts were committed");
  } else {
    if (!files.table.empty() && !start_table_file(files, error)) return kExitBadOutput;
    if (!files.pairs.empty() && !start_pairs_file(files, error)) return kExitBadOutput;
    run.journal.start_lazily(run.settings.fingerprint());
  }
  return 0;
}
