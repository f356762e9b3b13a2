/*
 * Appends each post's text to the result files as one step, and prepares and checks those files
 * beforehand. check_result_files probes them without changing them, and start_table_file replaces
 * the table with its header before posts are appended. append_post_files opens every file, notes
 * its size, writes and closes, and on failure uses the noted sizes to undo the post. Paths come
 * from the settings outputpath and table_file, which must be set first.
 */
#include "driver/result_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/settings.h"

// No separator is added, so a folder must end in a slash: "out/" with k = 3 gives
// "out/instance-3.txt".
std::string result_path(int k) { return outputpath + "instance-" + std::to_string(k) + ".txt"; }

bool check_result_files(std::string& error) {
  // access() fails on an empty path, so an empty outputpath is checked as the current folder.
  const std::string folder = outputpath.empty() ? std::string(".") : outputpath;
  for (int k = 1; k <= kWindowCount; ++k) {
    const std::string path = result_path(k);
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      // Append mode tests write permission while leaving the contents alone; stat has just found
      // the file, so none is created.
      std::FILE* file = std::fopen(path.c_str(), "a");
      if (!file) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
      }
      std::fclose(file);
    } else if (errno != ENOENT || access(folder.c_str(), W_OK | X_OK) != 0) {
      // errno is from stat if that failed for a reason other than a missing file, as access is
      // then not called; otherwise it is from access.
      error = path + ": cannot open: " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

namespace {

// A single write may take only part of the text: if 6 of 10 bytes go out, the next turn sends the
// other 4. A call interrupted by a signal is repeated. On failure errno is left for the caller,
// and empty text succeeds without a write.
bool write_all(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// What the undo needs to know about one file: fd stays -1 if it was not opened, existed chooses
// between cutting back and removing, and size is the length before the post.
struct ResultFile {
  std::string path;
  int fd = -1;
  bool existed = false;
  bool regular = false;
  off_t size = 0;
};

}  // namespace

bool append_post_lines(int post_number, const std::array<std::string, kWindowCount>& lines,
                       std::string& error) {
  return append_post_files(post_number, lines, nullptr, error);
}

bool append_post_files(int post_number, const std::array<std::string, kWindowCount>& lines,
                       const std::string* table_text, std::string& error) {
  // The table, when given, takes the last index, so text_of dereferences table_text only if it is
  // not null.
  const int count = kWindowCount + (table_text != nullptr ? 1 : 0);
  ResultFile files[kWindowCount + 1];
  auto text_of = [&](int k) -> const std::string& {
    return k < kWindowCount ? lines[static_cast<size_t>(k)] : *table_text;
  };
  std::string failure;
  // Every file is opened and its size noted before the first line is written,
  // so that a failure can put all of them back.
  for (int k = 0; k < count && failure.empty(); ++k) {
    ResultFile& f = files[k];
    f.path = k < kWindowCount ? result_path(k + 1) : table_file;
    struct stat st;
    // Must be asked before the open, since O_CREAT would make every file appear to have existed.
    f.existed = stat(f.path.c_str(), &st) == 0;
    f.fd = ::open(f.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (f.fd < 0) {
      failure = f.path + ": cannot open: " + std::strerror(errno);
    } else if (fstat(f.fd, &st) != 0) {
      failure = f.path + ": cannot write: " + std::strerror(errno);
    } else {
      f.regular = S_ISREG(st.st_mode);
      f.size = st.st_size;
    }
  }
  // Stops at the first failure. Files not yet written still go through the close and undo loops,
  // which remove those this post created.
  for (int k = 0; k < count && failure.empty(); ++k) {
    if (!write_all(files[k].fd, text_of(k))) {
      failure = files[k].path + ": cannot write: " + std::strerror(errno);
    }
  }
  for (int k = 0; k < count; ++k) {
    ResultFile& f = files[k];
    // A delayed write error may surface only at close, so it counts as a failed write. Closing
    // goes on after a failure, but the first message is kept.
    if (f.fd >= 0 && ::close(f.fd) != 0 && failure.empty()) {
      failure = f.path + ": cannot write: " + std::strerror(errno);
    }
  }
  if (failure.empty()) return true;

  std::string undo_failure;
  for (int k = 0; k < count; ++k) {
    const ResultFile& f = files[k];
    // Only regular files have a length to return to; a pipe or device must be neither truncated
    // nor unlinked. A file of 120 bytes that received 40 more is cut back to 120.
    if (f.fd < 0 || !f.regular) continue;
    const bool undone = f.existed ? ::truncate(f.path.c_str(), f.size) == 0
                                  : ::unlink(f.path.c_str()) == 0;
    // The remaining files are still restored after one undo fails; only the first such failure is
    // named.
    if (!undone && undo_failure.empty()) {
      undo_failure = f.path + ": " + std::strerror(errno);
    }
  }
  error = failure + " (post " + std::to_string(post_number) +
          (undo_failure.empty()
               ? (table_text != nullptr ? "; this post's lines were removed from all seven files)"
                                        : "; this post's lines were removed from all six files)")
               : "; this post's lines could not be removed from " + undo_failure + ")");
  return false;
}

bool start_table_file(std::string& error) {
  const int fd = ::open(table_file.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = table_file + ": cannot open: " + std::strerror(errno);
    return false;
  }
  const char sep = table_separator();
  std::string header;
  for (const char* name : kTableColumns) {
    // An empty header marks the first column, which gets no separator before it.
    if (!header.empty()) header += sep;
    header += name;
  }
  header += '\n';
  bool ok = write_all(fd, header);
  // Kept because close may overwrite the errno of a failed write.
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) error = table_file + ": cannot write: " + std::strerror(saved);
  return ok;
}

char table_separator() {
  const std::string& p = table_file;
  // The length test comes first because the subtraction would wrap around for a shorter name. The
  // match is case-sensitive, so "a.TSV" gets commas.
  return p.size() >= 4 && p.compare(p.size() - 4, 4, ".tsv") == 0 ? '\t' : ',';
}

// The header follows this order. The first four names match the prefix that emit_table builds for
// each row, so the two must change together.
const char* const kTableColumns[kTableColumnCount] = {
    "post", "post_id", "post_time", "window_h", "threshold", "treated", "untreated",
    "treated_adopters", "untreated_adopters", "matches", "n1", "n2",
    "smd_before_bi_followers", "smd_before_followers", "smd_before_followees",
    "smd_before_posts", "smd_before_gender", "smd_before_verified",
    "smd_after_bi_followers", "smd_after_followers", "smd_after_followees",
    "smd_after_posts", "smd_after_gender", "smd_after_verified"};

bool flush_standard_output(std::string& error) {
  // ferror can report a write that failed earlier, whose errno is lost. Clearing errno first
  // avoids naming an unrelated error, and EIO stands in when the flush sets none.
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  error = std::string("standard output: cannot write: ") +
          std::strerror(errno != 0 ? errno : EIO);
  return false;
}

