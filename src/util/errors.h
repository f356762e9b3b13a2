#ifndef INFPSM_UTIL_ERRORS_H
#define INFPSM_UTIL_ERRORS_H

// How the libraries report a failure: a function that can fail returns
// false (or a status of its own) and puts one line, without the program
// name and without a newline, into a `std::string& error` it is given. Only
// the program's main prints, as "PROGRAM: MESSAGE", and chooses the exit
// status below; a library never writes to standard error itself, so that
// every program linking it words and counts its failures alike.

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// The exit statuses every program shares (0 is success; a run stopped by a
// signal exits with 128 + the signal).
constexpr int kExitUsage = 2;      // the command line
constexpr int kExitBadInput = 3;   // an input file cannot be read or is malformed
constexpr int kExitBadOutput = 4;  // an output file or standard output cannot be written

// "PATH:LINE: ", the start of a message about one line of a file.
inline std::string AtLine(const std::string& path, long line) {
  return path + ":" + std::to_string(line) + ": ";
}

// "PATH: cannot open: REASON", the message of a file that could not be
// opened (err: the errno of the failed open).
inline std::string CannotOpen(const std::string& path, int err) {
  return path + ": cannot open: " + std::strerror(err);
}

// The system's write(2), or a stand-in that a test gives WriteAll.
using WriteCall = ssize_t (*)(int fd, const void* p, std::size_t n);

// Writes all n bytes at p to fd (the file `path`), going on after an
// interrupted or a short write; false with "PATH: cannot write: REASON" in
// error when a write fails, or takes none of the bytes: a call that makes
// no progress would be made again forever.
inline bool WriteAll(int fd, const char* p, std::size_t n, const std::string& path,
                     std::string& error, WriteCall write_call = ::write) {
  while (n > 0) {
    const ssize_t written = write_call(fd, p, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = path + ": cannot write: " +
              (written < 0 ? std::string(std::strerror(errno)) : "no byte was taken");
      return false;
    }
    p += written;
    n -= static_cast<std::size_t>(written);
  }
  return true;
}

// Text from an input as a message may show it: every control byte (a
// carriage return, a tab, an escape, ...) as \r, \t or \xHH, so that a
// message stays one readable line on any terminal.
inline std::string EscapedText(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c >= 0x20 && c != 0x7f) {
      shown += static_cast<char>(c);
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\n') {
      shown += "\\n";
    } else {
      static const char kHex[] = "0123456789abcdef";
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    }
  }
  return shown;
}

// A word of an input as a warning quotes it: escaped, and cut to its first 40
// bytes (then "...") so that a line of megabytes stays a short message.
inline std::string QuotedWord(const std::string& text) {
  const size_t kShown = 40;
  if (text.size() <= kShown) return EscapedText(text);
  return EscapedText(text.substr(0, kShown)) + "...";
}

// Closes a file that was only read, or whose writes are checked otherwise.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Closes a file that was written: 0 when everything buffered arrived,
// otherwise why not (EIO when the C library gives no reason). errno is left
// as it was when the close succeeds, so that the reason of an earlier failed
// write survives it.
inline int CloseWrittenFile(std::FILE* f) {
  const int before = errno;
  errno = 0;
  if (std::fclose(f) == 0) {
    errno = before;
    return 0;
  }
  return errno != 0 ? errno : EIO;
}

#endif
