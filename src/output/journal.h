#ifndef INFPSM_OUTPUT_JOURNAL_H
#define INFPSM_OUTPUT_JOURNAL_H

#include <string>
#include <vector>

#include "output/output_set.h"

// The commit record of a run in its output folder (OUTDIR/infpsm-journal.txt):
//   infpsm-journal 1
//   fingerprint HEX        inputs (path, size, modification time) and options
//   start L1 .. Lk         every appended file's size before the first post
//   post N L1 .. Lk        after post N's lines are in all of them (posts
//                          0 .. N of the run are committed)
//   done                   the run finished
// where the files are the six result files, then the tidy table and the
// pairs file when the run writes them. A line is written only once all the
// files it describes are complete, so after a kill at any instant the files
// can be cut back to the sizes of the last whole line; a torn last line is
// ignored. Nothing is synced to disk: the record survives the process, not
// a power loss. The journal is only ever replaced whole (written under
// OutputSet::journal_partial_path() and renamed), so no moment leaves it empty or
// without its first three lines; one without them counts as no journal.
struct JournalState {
  bool exists = false;
  bool done = false;
  std::string fingerprint;
  std::vector<long long> start;
  long committed = 0;                // posts committed: 0 .. committed - 1
  long first = 0;                    // the post of the first post record
  std::vector<std::vector<long long>> posts;  // the sizes of every post record, in order
  std::vector<long long> last;       // sizes after the last committed post (or start)
};

// Reads the journal of the output folder; a missing one gives exists ==
// false. False with the message when it cannot be read or is not a journal.
bool read_journal(const OutputSet& files, JournalState& state, std::string& error);

// Checks the files of a run being resumed against what read_journal found,
// changing nothing: every file at least as long as its last record says,
// every record's size at a line end, the sizes never going back, and each
// result file holding one line per committed post after its start. False
// with one line naming the file otherwise.
bool check_journal_files(const OutputSet& files, const JournalState& state,
                         std::string& error);

// The journal a run writes, one per run (RunContext::journal). A new run's
// journal is opened lazily, just before its first post is appended, so that
// a run which commits no post leaves no file behind; a resumed run's is
// rewritten at once from what read_journal found. Until either is asked
// for, and on a process that writes no files, every record is a no-op.
class Journal {
 public:
  explicit Journal(const OutputSet& files) : files_(files) {}
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Reads the output folder's journal (read_journal) into found().
  bool read(std::string& error) { return read_journal(files_, found_, error); }
  const JournalState& found() const { return found_; }

  // A new run: the journal is started with `fingerprint` and the files'
  // sizes at the first before_first_append.
  void start_lazily(const std::string& fingerprint);
  // A resumed run: the journal is written afresh from found() (whose
  // fingerprint is this run's), every record kept, and stays open.
  bool resume(std::string& error);

  bool before_first_append(std::string& error);
  // Records one committed post and its files' sizes.
  bool post(int post_number, const std::vector<long long>& sizes, std::string& error);
  // Records the end of the run and closes the file.
  bool done(std::string& error);

 private:
  bool replace(const std::string& text, std::string& error);
  bool write_line(const std::string& line, std::string& error);

  const OutputSet files_;
  JournalState found_;
  int fd_ = -1;
  bool wanted_ = false;
  std::string fingerprint_;
};

// The sizes of the appended files now (-1 for a file that is missing or not
// a regular file).
std::vector<long long> appended_sizes(const OutputSet& files);
// Cuts every file back to the size given (a size of -1 leaves it alone).
bool cut_back(const OutputSet& files, const std::vector<long long>& sizes, std::string& error);
// The number of lines of each result file, for the consistency check.
bool result_line_counts(const OutputSet& files, std::vector<long long>& counts,
                        std::string& error);

#endif
