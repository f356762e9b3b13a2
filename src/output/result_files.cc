/*
 * Appends a post's text to the output files as one unit, and writes the headers those appends
 * follow. append_post_outputs goes through phases: open and note sizes, write, close, then either
 * report the new sizes or undo. The two check functions leave file contents alone. The whole-file
 * writers share replace_file, which empties its target first; write_whole_file points it at a side
 * file and renames that into place.
 */
#include "output/result_files.h"

#include "output/fault_points.h"
#include "util/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool check_result_files(const OutputSet& files, std::string& error) {
  // access fails on an empty path, so the working folder has to be spelled ".".
  const std::string folder = files.folder.empty() ? std::string(".") : files.folder;
  for (int k = 1; k <= kWindowCount; ++k) {
    const std::string path = files.result_path(k);
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      // Append mode tests write permission without emptying the file. It would also create a
      // missing one, which is why stat has to succeed first.
      std::FILE* file = std::fopen(path.c_str(), "a");
      if (!file) {
        error = CannotOpen(path, errno);
        return false;
      }
      std::fclose(file);
    } else if (errno != ENOENT || access(folder.c_str(), W_OK | X_OK) != 0) {
      // After ENOENT the errno here is the one access set, telling why the folder takes no new
      // file; for another stat failure access is not called and stat's reason stands.
      error = CannotOpen(path, errno);
      return false;
    }
  }
  return true;
}

namespace {

std::string count_word(int n) {
  // The list starts at six, so 7 picks kWords[1], "seven"; a number outside 6 to 9 comes out in
  // digits.
  static const char* const kWords[] = {"six", "seven", "eight", "nine"};
  return n >= 6 && n <= 9 ? kWords[n - 6] : std::to_string(n);
}

// What the undo has to know of one output. fd stays -1 until the open succeeds, and size is the
// length before the post.
struct ResultFile {
  std::string path;
  int fd = -1;
  bool existed = false;
  bool regular = false;
  off_t size = 0;
};

}  // namespace

bool append_post_outputs(int post_number, const std::vector<PostOutput>& outputs,
                         std::string& error, std::vector<long long>* sizes_after) {
  const int count = static_cast<int>(outputs.size());
  std::vector<ResultFile> files(static_cast<size_t>(count));
  std::vector<long long> written(static_cast<size_t>(count), 0);
  std::string failure;
  // Every file is opened and its size noted before the first line is written,
  // so that a failure can put all of them back.
  for (int k = 0; k < count && failure.empty(); ++k) {
    ResultFile& f = files[k];
    f.path = outputs[static_cast<size_t>(k)].path;
    struct stat st;
    // Asked before the open, since O_CREAT makes a missing file exist; the undo chooses between
    // truncate and unlink by this answer.
    f.existed = stat(f.path.c_str(), &st) == 0;
    f.fd = ::open(f.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (f.fd < 0) {
      failure = CannotOpen(f.path, errno);
    } else if (fstat(f.fd, &st) != 0) {
      failure = f.path + ": cannot write: " + std::strerror(errno);
    } else {
      // A pipe or device has no length to go back to, so it is skipped by the undo and reported as
      // -1.
      f.regular = S_ISREG(st.st_mode);
      f.size = st.st_size;
    }
  }
  for (int k = 0; k < count && failure.empty(); ++k) {
    // The text is made while it is written, piece by piece; after a failed
    // write the rest is made but not written.
    const TextOut out = [&](const char* p, std::size_t n) {
      if (!failure.empty()) return;
      if (!WriteAll(files[k].fd, p, n, files[k].path, failure)) return;
      written[static_cast<size_t>(k)] += static_cast<long long>(n);
    };
    outputs[static_cast<size_t>(k)].produce(out);
    fault_point::after_append();
  }
  // Runs after a failure too, so that no descriptor leaks. A close can be the first call to report
  // a lost write, so its error fails the post, but an earlier message is kept.
  for (int k = 0; k < count; ++k) {
    ResultFile& f = files[k];
    if (f.fd >= 0 && ::close(f.fd) != 0 && failure.empty()) {
      failure = f.path + ": cannot write: " + std::strerror(errno);
    }
  }
  if (failure.empty()) {
    if (sizes_after) {
      sizes_after->clear();
      for (int k = 0; k < count; ++k) {
        const ResultFile& f = files[k];
        // A file of 1000 bytes that took 250 from this post gives 1250.
        sizes_after->push_back(
            f.regular ? static_cast<long long>(f.size) + written[static_cast<size_t>(k)] : -1);
      }
    }
    return true;
  }

  std::string undo_failure;
  for (int k = 0; k < count; ++k) {
    const ResultFile& f = files[k];
    // The descriptor is closed by now; its number only tells that the open worked. An opened file
    // that got no text yet is cut to the size it already has.
    if (f.fd < 0 || !f.regular) continue;
    const bool undone = f.existed ? ::truncate(f.path.c_str(), f.size) == 0
                                  : ::unlink(f.path.c_str()) == 0;
    // Only the first undo error is kept for the message, and the loop still goes on to the other
    // files.
    if (!undone && undo_failure.empty()) {
      undo_failure = f.path + ": " + std::strerror(errno);
    }
  }
  error = failure + " (post " + std::to_string(post_number) +
          (undo_failure.empty()
               ? "; this post's lines were removed from all " + count_word(count) + " files)"
               : "; this post's lines could not be removed from " + undo_failure + ")");
  return false;
}

bool start_table_file(const OutputSet& files, std::string& error) {
  const char sep = files.table_separator();
  std::string header;
  for (const std::string& name : table_columns()) {
    if (!header.empty()) header += sep;
    header += name;
  }
  // The std::string is needed: a char added to a bare literal would move the pointer instead of
  // joining text.
  if (files.placebo_runs > 0) header += sep + std::string("placebo_run");
  return start_with_header(files.table, table_version_line(files.placebo_runs) + header + '\n',
                           error);
}

// Compares the table's first line with the one start_table_file would write for the same
// placebo_runs. A mismatch is then sorted into three messages: no version prefix, another version
// number, or the right version with a different rest.
bool check_table_version(const OutputSet& files, std::string& error) {
  const std::string& path = files.table;
  // Without O_NONBLOCK, opening a named pipe would wait for a writer before fstat could rule it
  // out.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A table the journal expects and that is not there was refused
    // already; one it does not expect is started by the resume.
    if (errno == ENOENT) return true;
    error = CannotOpen(path, errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return true;
  }
  // The version line is short: a first line longer than this is no
  // version line either way.
  char buffer[256];
  std::string first;
  // Stops at a newline, at the end of the file or once 256 bytes are held. A short read just leads
  // to another pass from the new offset.
  for (off_t offset = 0; first.size() < sizeof buffer;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may change errno, so the reason is saved before it.
      const int reason = errno;
      ::close(fd);
      error = path + ": cannot read: " + std::strerror(reason);
      return false;
    }
    if (n == 0) break;
    first.append(buffer, static_cast<size_t>(n));
    offset += n;
    if (first.find('\n') != std::string::npos) break;
  }
  ::close(fd);
  // An emptied table is no other version's: the journal's sizes refuse it.
  if (first.empty()) return true;
  first = first.substr(0, first.find('\n'));
  std::string expected = table_version_line(files.placebo_runs);
  // Drops the closing newline, as first was cut just before its own.
  expected.pop_back();
  if (first == expected) return true;
  const std::string start = "#infpsm-table version=";
  const std::string written = "; this infpsm writes table version " +
                              std::to_string(kTableVersion) +
                              " and does not append to it: finish the run with the infpsm "
                              "that began it, or remove the journal to start over";
  if (first.compare(0, start.size(), start) != 0) {
    error = path + ": a table of table version 1 (an earlier infpsm, no version line)" + written;
  } else {
    // The version is the text between the prefix and the next blank; with no blank, the count
    // exceeds what is left and substr takes the rest of the line.
    const std::string version = first.substr(start.size(), first.find(' ', start.size()) -
                                                               start.size());
    if (version != std::to_string(kTableVersion)) {
      error = path + ": a table of table version " + EscapedText(version) + written;
    } else {
      error = path + ": its first line '" + EscapedText(first) + "' is not this run's '" +
              expected + "'; it was changed since";
    }
  }
  return false;
}

bool start_pairs_file(const OutputSet& files, std::string& error) {
  std::string header;
  for (const char* name : kPairsColumns) {
    if (!header.empty()) header += ',';
    header += name;
  }
  if (files.pairs_features) {
    for (const char* side : {"treated_", "untreated_"}) {
      // With features, 2 sides times 6 names add 12 columns to the fixed 12, giving 24.
      for (const char* feature : kPairsFeatureNames) header += std::string(",") + side + feature;
    }
  }
  return start_with_header(files.pairs, header + '\n', error);
}

// The extern declaration in the header gives this const array external linkage. Its order is the
// column order of the header line.
const char* const kPairsColumns[kPairsColumnCount] = {
    "post",            "window_h",         "threshold",       "treated_id",
    "treated_index",   "untreated_id",     "untreated_index", "treated_pscore",
    "untreated_pscore", "distance",        "treated_adopted", "untreated_adopted"};

// In the order in which addFeature fills its six values.
const char* const kPairsFeatureNames[6] = {"bi_followers", "followers", "followees",
                                           "posts",        "gender",    "verified"};

namespace {

// Writes text as the whole content of path (created or emptied first).
bool replace_file(const std::string& path, const std::string& text, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = CannotOpen(path, errno);
    return false;
  }
  const bool written = WriteAll(fd, text.data(), text.size(), path, error);
  // The close runs even when the write failed, but its error is reported only if WriteAll left no
  // message of its own.
  if (::close(fd) != 0 && written) {
    error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  return written;
}

}  // namespace

bool start_with_header(const std::string& path, const std::string& header, std::string& error) {
  return replace_file(path, header, error);
}

bool write_whole_file(const std::string& path, const std::string& text, std::string& error) {
  // The side file lies in the same folder, so the rename stays within one file system and swaps
  // the content in one step. On either failure the side file is removed and path keeps its old
  // content.
  const std::string partial = path + ".partial";
  if (!replace_file(partial, text, error)) {
    ::unlink(partial.c_str());
    return false;
  }
  if (::rename(partial.c_str(), path.c_str()) != 0) {
    error = path + ": cannot write: " + std::strerror(errno);
    ::unlink(partial.c_str());
    return false;
  }
  return true;
}

