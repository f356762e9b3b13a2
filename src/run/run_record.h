#ifndef INFPSM_RUN_RUN_RECORD_H
#define INFPSM_RUN_RUN_RECORD_H

#include <string>
#include <vector>

#include "run/settings.h"

// The record of a run in its output folder (OUTDIR/infpsm-run.json): what
// produced the files beside it — version, command line, design, inputs
// (path, size, modification time), threads and ranks, the fit's arithmetic
// path, start and end. It is written whole (through a temporary file and a
// rename), once the inputs are checked and the outputs started, and again
// when the run ends, so that it is never part of one; it is not one of the
// appended files, so neither the journal nor --resume looks at it.
std::string run_record_path(const RunSettings& settings);

// How the run stands when the record is written.
enum class RecordState { kRunning, kDone, kInterrupted, kFailed };

// What the record says of the process that made the run: its command line,
// working folder and start, noted once, first thing; the rest it reads
// from the settings and the run's figures as it is written.
class RunRecord {
 public:
  RunRecord(int argc, char** argv);

  // The record as it stands: `posts` the posts the run analyses in all,
  // `committed` those in the files, `resumed_at` the first post of this
  // session (0 for a fresh run), `ranks` the processes of the job;
  // `failure` is the message of kFailed. The text ends with a line break.
  std::string text(const RunSettings& settings, RecordState state, long posts, long committed,
                   long resumed_at, int ranks, const std::string& failure) const;

  // Writes the record; false with the message when the folder cannot take
  // it.
  bool write(const RunSettings& settings, RecordState state, long posts, long committed,
             long resumed_at, int ranks, const std::string& failure, std::string& error) const;

 private:
  std::vector<std::string> command_line_;
  std::string working_folder_;
  std::string started_;
};

#endif
