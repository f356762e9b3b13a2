/*
 * Keeps a text record of how long the output files were when a run started and after each post, so
 * that an interrupted run can be checked, cut back and continued. read_journal parses the record
 * into a JournalState, check_journal_files holds that state against the files, and cut_back
 * truncates them to given sizes. Journal writes the record: replace puts a whole version in place
 * and leaves its descriptor open, and post and done append through it. Sizes are in the order of
 * appended_files, and a negative one makes the checks pass over that file.
 */
#include "output/journal.h"

#include "output/fault_points.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "input/datetime.h"
#include "util/errors.h"

namespace {

// Each size brings its own leading space, so the text joins straight onto a word: {0, 120} after
// "post 3" gives "post 3 0 120".
std::string sizes_text(const std::vector<long long>& sizes) {
  std::string text;
  for (long long s : sizes) text += " " + std::to_string(s);
  return text;
}

// These are the three lines without which read_journal treats a journal as absent.
std::string head_text(const std::string& fingerprint, const std::vector<long long>& start) {
  return "infpsm-journal 1\nfingerprint " + fingerprint + "\nstart" + sizes_text(start) + "\n";
}

}  // namespace

namespace {

// Returns false in every case, so that a parser can set the error and fail in one statement.
bool bad_journal(const std::string& path, long line, const std::string& what,
                 std::string& error) {
  error = AtLine(path, line) + what;
  return false;
}

}  // namespace

// A missing journal is a success that leaves state at its defaults; false means that the file
// could not be read or holds a record that does not parse.
bool read_journal(const OutputSet& files, JournalState& state, std::string& error) {
  state = JournalState();
  const std::string path = files.journal_path();
  // Without O_NONBLOCK, opening a pipe that has no writer would hang here, before the file type
  // can be tested.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    error = CannotOpen(path, errno);
    return false;
  }
  std::string text;
  struct stat st;
  int reason = 0;
  if (fstat(fd, &st) != 0) {
    reason = errno;
  } else if (S_ISDIR(st.st_mode)) {
    reason = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    // A pipe or a device never holds a record of this program.
    ::close(fd);
    return bad_journal(path, 1, "not a journal of this program", error);
  } else {
    char buffer[65536];
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) reason = errno;
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (reason != 0) {
    error = path + ": cannot read: " + std::strerror(reason);
    return false;
  }
  // Only whole lines count: a kill may have cut the last one short.
  const size_t end = text.rfind('\n');
  // A record cut from "post 4 1200 88" to "post 4 1200 8" would still parse, with a wrong size, so
  // text after the last line break is dropped.
  text.resize(end == std::string::npos ? 0 : end + 1);
  std::istringstream in(text);
  std::string line;
  long number = 0;
  bool started = false;
  auto bad = [&](const std::string& what) { return bad_journal(path, number, what, error); };
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (number == 1) {
      if (line != "infpsm-journal 1") return bad("not a journal of this program");
    } else if (word == "fingerprint") {
      words >> state.fingerprint;
    } else if (word == "start" || word == "post") {
      long post = -1;
      if (word == "post" && !(words >> post)) return bad("post number missing");
      std::vector<long long> sizes;
      long long s;
      while (words >> s) sizes.push_back(s);
      if (word == "start") {
        state.start = sizes;
        started = true;
      } else {
        // Every post from the first record's on, each once, in order. The
        // first may be a later post than 0: a resume of an earlier version
        // kept only the last record; the files' line counts still have to
        // match it.
        if (state.posts.empty() && started && post >= 0) state.first = state.committed = post;
        // committed is the number the next record must carry. If the first record is post 3, first
        // and committed become 3, the test passes and committed moves to 4; a second post 3 or a
        // post 5 then fails, as does a record with more or fewer sizes than the start line.
        if (!started || post != state.committed || sizes.size() != state.start.size()) {
          return bad("post record out of order");
        }
        state.committed = post + 1;
        state.posts.push_back(sizes);
      }
      // Set by the start line too, so that with no post recorded the last committed sizes are the
      // start sizes.
      state.last = sizes;
    } else if (word == "done") {
      state.done = true;
    } else {
      return bad("unknown record '" + EscapedText(word) + "'");
    }
  }
  // A journal is replaced whole, so one without its first three lines was
  // never one of this program's: as if there were none.
  state.exists = started && !state.fingerprint.empty() && !state.start.empty();
  if (!state.exists) state = JournalState();
  return true;
}

namespace {

// The byte at offset - 1 of fd is a line break (true for offset 0).
bool at_line_end(int fd, long long offset, bool* ends, int* reason) {
  *ends = true;
  if (offset <= 0) return true;
  char c = 0;
  const ssize_t n = ::pread(fd, &c, 1, static_cast<off_t>(offset - 1));
  if (n < 0) {
    *reason = errno;
    return false;
  }
  *ends = n == 1 && c == '\n';
  return true;
}

}  // namespace

// Walks the recorded sizes of each file in post order: they may not shrink, each must fall at a
// line end, and a result file must gain one line per post. Bytes beyond the last recorded size are
// not judged, as a kill may leave an uncommitted tail there.
bool check_journal_files(const OutputSet& set, const JournalState& state,
                         std::string& error) {
  const std::vector<std::string> files = set.appended_files();
  const size_t count = std::min(files.size(), state.start.size());
  for (size_t i = 0; i < count; ++i) {
    const std::string& path = files[i];
    if (state.start[i] < 0 || state.last[i] < 0) continue;  // not a regular file
    // Returns false so that it serves both as a return value and, while the descriptor still has
    // to be closed, as the new value of ok.
    const auto changed = [&](const std::string& what) {
      error = path + ": " + what + "; it was changed since";
      return false;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
      // A file that is gone is acceptable only if nothing in it was committed.
      if (errno == ENOENT && state.last[i] == 0) continue;
      error = CannotOpen(path, errno);
      return false;
    }
    int reason = 0;
    bool ok = true;
    if (fstat(fd, &st) != 0) {
      reason = errno;
    } else if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      continue;
    } else if (st.st_size < state.last[i]) {
      ::close(fd);
      return changed("shorter than its journal says (" + std::to_string(st.st_size) +
                     " bytes, " + std::to_string(state.last[i]) + " committed)");
    }
    // A result file takes one line per post: its line breaks after the
    // start are counted at every record, by one pass over the file.
    const bool result_file = i < static_cast<size_t>(kWindowCount);
    long long offset = state.start[i];
    // Runs on across the records: after post p it must be p + 1, so a journal whose first record
    // is post 3 needs 4 line breaks there, those of posts 0 to 3.
    long long lines = 0;
    char buffer[1 << 16];
    for (size_t k = 0; k < state.posts.size() && reason == 0 && ok; ++k) {
      const long long size = state.posts[k][i];
      // offset holds the previous record's size, or the start size at the first record, so sizes
      // of 100 and then 90 fail here.
      if (size < offset) {
        ok = changed("its journal's size goes back at post " + std::to_string(state.first + k));
        break;
      }
      bool ends = true;
      if (result_file) {
        while (offset < size) {
          // Stops at this record's size, so that the lines of later posts are not counted too
          // early.
          const size_t want =
              static_cast<size_t>(std::min<long long>(sizeof buffer, size - offset));
          const ssize_t n = ::pread(fd, buffer, want, static_cast<off_t>(offset));
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) {
            // A read of 0 bytes means that the file became shorter after fstat. It sets no errno,
            // so EIO stands for it; without the break the loop would never end.
            reason = n < 0 ? errno : EIO;
            break;
          }
          for (ssize_t b = 0; b < n; ++b) lines += buffer[b] == '\n';
          offset += n;
        }
      }
      // For files other than result files this jump replaces the reading loop, and only the byte
      // before each size is looked at.
      offset = size;
      if (reason == 0 && !at_line_end(fd, size, &ends, &reason)) break;
      if (reason != 0) break;
      if (!ends) {
        ok = changed("post " + std::to_string(state.first + k) + " of its journal ends at byte " +
                     std::to_string(size) + ", not at a line end");
      } else if (result_file && lines != static_cast<long long>(state.first + k) + 1) {
        ok = changed("post " + std::to_string(state.first + k) + " of its journal ends after " +
                     std::to_string(lines) + " lines of the run, not " +
                     std::to_string(state.first + k + 1));
      }
    }
    ::close(fd);
    if (reason != 0) {
      error = path + ": cannot read: " + std::strerror(reason);
      return false;
    }
    if (!ok) return false;
  }
  return true;
}

// Closing writes no "done" record, so a journal dropped midway still reads as unfinished.
Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

// Appends the text as given, so the caller supplies the line breaks. Errors name the journal's
// path even while replace is filling the temporary file.
bool Journal::write_line(const std::string& line, std::string& error) {
  return WriteAll(fd_, line.data(), line.size(), files_.journal_path(), error);
}

// Replaces the journal with text: written under the temporary name and
// renamed, so that the journal is always a whole version, old or new. The
// file stays open for the records that follow.
bool Journal::replace(const std::string& text, std::string& error) {
  const std::string path = files_.journal_path();
  const std::string partial = files_.journal_partial_path();
  // O_TRUNC discards whatever a killed run left under the temporary name.
  const int fd = ::open(partial.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = CannotOpen(partial, errno);
    return false;
  }
  // Set before the write because write_line writes to fd_. No journal may be open at this point,
  // since the old descriptor is not closed.
  fd_ = fd;
  const bool written = write_line(text, error);
  if (written) fault_point::before_journal_rename();
  // The descriptor follows the file, not its name, so after the rename later records reach the
  // journal itself.
  if (!written || ::rename(partial.c_str(), path.c_str()) != 0) {
    if (written) error = path + ": cannot write: " + std::strerror(errno);
    ::close(fd);
    ::unlink(partial.c_str());
    // Back to -1, or post and done would write to a closed descriptor.
    fd_ = -1;
    return false;
  }
  return true;
}

// Touches no file: the journal is created by before_first_append, so a run that appends nothing
// leaves an existing one as it was.
void Journal::start_lazily(const std::string& fingerprint) {
  wanted_ = true;
  fingerprint_ = fingerprint;
}

// found_ must hold a journal that was read, as its fingerprint, start sizes and post numbers are
// written back unchanged. A "done" record is not carried over, so the run counts as unfinished
// again.
bool Journal::resume(std::string& error) {
  const JournalState& state = found_;
  // Written afresh from what was read, so that a torn last line cannot glue
  // onto the next record.
  std::string text = head_text(state.fingerprint, state.start);
  for (size_t k = 0; k < state.posts.size(); ++k) {
    text += "post " + std::to_string(state.first + static_cast<long>(k)) +
            sizes_text(state.posts[k]) + "\n";
  }
  return replace(text, error);
}

// Must run before any output is appended, since the sizes taken here become the start line, the
// point to which the files can be cut back. Once a journal is open, from here or from resume,
// further calls do nothing.
bool Journal::before_first_append(std::string& error) {
  if (!wanted_ || fd_ >= 0) return true;
  return replace(head_text(fingerprint_, appended_sizes(files_)), error);
}

// Succeeds without writing when no journal is open. Numbers must follow one another and sizes must
// match the start line in count, or read_journal will reject the record.
bool Journal::post(int post_number, const std::vector<long long>& sizes, std::string& error) {
  if (fd_ < 0) return true;
  return write_line("post " + std::to_string(post_number) + sizes_text(sizes) + "\n", error);
}

bool Journal::done(std::string& error) {
  if (fd_ < 0) return true;
  const bool ok = write_line("done\n", error);
  ::close(fd_);
  // Closed even if the write failed; later calls of post and done then do nothing and succeed.
  fd_ = -1;
  return ok;
}

// A file that does not exist yet counts as 0 bytes, which check_journal_files and cut_back accept
// if it is still missing later.
std::vector<long long> appended_sizes(const OutputSet& files) {
  std::vector<long long> sizes;
  for (const std::string& path : files.appended_files()) {
    struct stat st;
    const bool regular = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    sizes.push_back(regular ? static_cast<long long>(st.st_size) : (errno == ENOENT ? 0 : -1));
  }
  return sizes;
}

// Stops at the first failure, leaving earlier files already cut; a repeated call with the same
// sizes finds those at their length and passes over them.
bool cut_back(const OutputSet& set, const std::vector<long long>& sizes, std::string& error) {
  const std::vector<std::string> files = set.appended_files();
  for (size_t i = 0; i < files.size() && i < sizes.size(); ++i) {
    if (sizes[i] < 0) continue;
    struct stat st;
    if (stat(files[i].c_str(), &st) != 0) {
      if (sizes[i] == 0) continue;
      error = CannotOpen(files[i], errno);
      return false;
    }
    if (st.st_size < sizes[i]) {
      error = files[i] + ": shorter than its journal says (" + std::to_string(st.st_size) +
              " bytes, " + std::to_string(sizes[i]) + " committed); it was changed since";
      return false;
    }
    // A file of 150 bytes with 120 committed loses its last 30; one already at 120 is not touched.
    if (st.st_size > sizes[i] && ::truncate(files[i].c_str(), sizes[i]) != 0) {
      error = files[i] + ": cannot write: " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// Puts the count for window k at index k - 1, with 0 for a missing file and -1 for one that is not
// regular. After a failure counts holds only the windows before it.
bool result_line_counts(const OutputSet& files, std::vector<long long>& counts,
                        std::string& error) {
  counts.clear();
  for (int k = 1; k <= kWindowCount; ++k) {
    const std::string path = files.result_path(k);
    long long lines = 0;
    // Only a regular file holds lines to count (a device such as /dev/null
    // or /dev/full never ends); the others count as agreeing.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      counts.push_back(-1);
      continue;
    }
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file) {
      char buffer[65536];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // Counts line breaks, so a torn last line adds nothing.
        for (size_t i = 0; i < n; ++i) lines += buffer[i] == '\n';
      }
      // fread returns 0 both at the end and on an error; without this test a failed read would
      // pass as a shorter file.
      const bool failed = std::ferror(file) != 0;
      std::fclose(file);
      if (failed) {
        error = path + ": cannot read: " + std::strerror(errno);
        return false;
      }
    } else if (errno != ENOENT) {
      error = CannotOpen(path, errno);
      return false;
    }
    counts.push_back(lines);
  }
  return true;
}
