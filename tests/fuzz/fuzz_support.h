#ifndef INFPSM_TESTS_FUZZ_FUZZ_SUPPORT_H
#define INFPSM_TESTS_FUZZ_FUZZ_SUPPORT_H

// Shared by the harnesses: a per-process scratch folder for the parsers that
// read files, standard output captured or thrown away, and a check that
// turns a broken invariant into a crash libFuzzer keeps.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

namespace fuzz {

// Prints what broke and aborts: libFuzzer saves the input as a crash.
[[noreturn]] inline void fail(const char* file, int line, const char* cond, const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "\n%s:%d: invariant broken: %s\n  %s\n", file, line, cond, why.c_str());
  std::abort();
}

#define FUZZ_CHECK(cond, why)                                \
  do {                                                       \
    if (!(cond)) ::fuzz::fail(__FILE__, __LINE__, #cond, (why)); \
  } while (0)

// Bytes made printable for a message.
inline std::string shown(const std::string& s, size_t limit = 200) {
  std::string out;
  for (size_t i = 0; i < s.size() && i < limit; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 32 || c >= 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (s.size() > limit) out += "...";
  return out;
}

// The input with its runs written out: 0xFF, then a count as two bytes (high
// first) and a byte, stands for that byte repeated count times. Lines near
// the parsers' length limits (65,535 and 655,359 characters) are then a few
// bytes for the fuzzer to find and change. At most `limit` bytes come out.
inline std::string expand(const uint8_t* data, size_t size, size_t limit) {
  std::string out;
  for (size_t i = 0; i < size && out.size() < limit; ++i) {
    if (data[i] != 0xFF || i + 3 >= size) {
      out += static_cast<char>(data[i]);
      continue;
    }
    const size_t count = static_cast<size_t>(data[i + 1]) << 8 | data[i + 2];
    out.append(std::min(count, limit - out.size()), static_cast<char>(data[i + 3]));
    i += 3;
  }
  return out;
}

// A folder of this process under the temporary folder, removed at exit. Each
// process (libFuzzer's -jobs/-fork workers too) has its own, so parallel
// runs never share an input file. Paths inside it are reused from one input
// to the next.
class Scratch {
 public:
  static Scratch& get() {
    static Scratch* scratch = new Scratch();  // outlives the atexit handler
    return *scratch;
  }

  std::string file(const std::string& name) const { return dir_ + "/" + name; }

  // Replaces the file's content with exactly these bytes.
  static void write(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail(__FILE__, __LINE__, "open", path + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < size) {
      const ssize_t k = ::write(fd, data + done, size - done);
      if (k <= 0) fail(__FILE__, __LINE__, "write", path + ": " + std::strerror(errno));
      done += static_cast<size_t>(k);
    }
    ::close(fd);
  }
  static void write(const std::string& path, const std::string& text) {
    write(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

 private:
  Scratch() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "infpsm-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(get().dir_, ignored);
    });
  }
  std::string dir_;
};

// Standard output goes to a scratch file between begin() and end(), which
// returns what was printed; outside, to /dev/null, as the parsers' progress
// lines would only slow the fuzzer down.
class Stdout {
 public:
  static Stdout& get() {
    static Stdout* out = new Stdout();
    return *out;
  }

  void begin() {
    std::fflush(stdout);
    // The duplicate shares the offset: back to the start, or the next
    // capture would begin after a hole of zeros.
    if (ftruncate(file_, 0) != 0 || lseek(file_, 0, SEEK_SET) != 0) std::abort();
    dup2(file_, STDOUT_FILENO);
  }

  std::string end() {
    std::fflush(stdout);
    dup2(null_, STDOUT_FILENO);
    std::string text;
    char buf[1 << 14];
    for (off_t at = 0;;) {
      const ssize_t k = pread(file_, buf, sizeof buf, at);
      if (k <= 0) break;
      text.append(buf, static_cast<size_t>(k));
      at += k;
    }
    return text;
  }

 private:
  Stdout() {
    const std::string path = Scratch::get().file("stdout");
    file_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    null_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (file_ < 0 || null_ < 0) std::abort();
    std::fflush(stdout);
    dup2(null_, STDOUT_FILENO);
  }
  int file_ = -1;
  int null_ = -1;
};

// An error message must be one line that begins with the path it is about
// ("PATH: ..." or "PATH:LINE: ...").
inline void check_message(const std::string& error, const std::string& path) {
  FUZZ_CHECK(!error.empty(), "a failure without a message");
  FUZZ_CHECK(error.find('\n') == std::string::npos, "message of several lines: " + shown(error));
  FUZZ_CHECK(error.compare(0, path.size() + 1, path + ":") == 0,
             "message not naming the path: " + shown(error));
  size_t p = path.size() + 1;
  while (p < error.size() && error[p] >= '0' && error[p] <= '9') ++p;
  if (p > path.size() + 1) {
    FUZZ_CHECK(p < error.size() && error[p] == ':', "line number without a colon: " + shown(error));
    FUZZ_CHECK(error[path.size() + 1] != '0', "line number 0 or zero-padded: " + shown(error));
    ++p;
  }
  FUZZ_CHECK(p + 1 < error.size() && error[p] == ' ', "nothing said after the place: " + shown(error));
}

}  // namespace fuzz

#endif
