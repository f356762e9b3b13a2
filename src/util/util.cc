#include "util/util.h"

#include "util/errors.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

namespace {

const char kConversionError[] = "Error when formating string to integer!";

// The line reader's buffer: a piece holds at most this many characters
// minus one, as with fgets.
const std::size_t kLineBufferSize = 655360;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Position just after the next `sep` at or after pos, or the position of the
// terminating NUL when none comes first. NUL itself is never a separator.
long SkipPast(const char* buf, long pos, char sep) {
  while (buf[pos] != '\0') {
    if (buf[pos] == sep) return pos + 1;
    ++pos;
  }
  return pos;
}

}  // namespace

// Not ParseUnsignedDecimal: this forgives one trailing non-digit (a line
// end) and prints its complaint, which the instance files' output pins.
int Util::String2Int(std::string text) {
  long long value = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (IsDigit(c)) {
      value = value * 10 + (c - '0');
      if (value > INT_MAX) {
        std::printf("%s\n", kConversionError);
        return -1;
      }
    } else {
      if (i + 1 == text.size()) break;
      std::printf("%s\n", kConversionError);
      return -1;
    }
  }
  return static_cast<int>(value);
}

std::string Util::Int2Str(int value) { return std::to_string(value); }

std::string Util::Double2Str(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

std::vector<std::string> Util::StringSplit(std::string text, char sep) {
  std::vector<std::string> fields;
  text.push_back(sep);
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != sep) continue;
    if (i > start) fields.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return fields;
}

// The documented interface's operations that no program calls (the last
// section of util.h).

std::vector<std::string> Util::ReadFromFile(const char* path, bool* opened) {
  std::vector<std::string> lines;
  std::printf("reading from %s begine\n", path);
  UniqueFile file(std::fopen(path, "r"));
  if (opened != nullptr) *opened = static_cast<bool>(file);
  if (!file) return lines;

  // fgets semantics without its blind spot for NUL bytes: every piece ends
  // after a newline or when it holds kLineBufferSize - 1 characters.
  const std::size_t limit = kLineBufferSize - 1;
  std::vector<char> chunk(1 << 16);
  std::string piece;
  std::size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0) {
    const char* p = chunk.data();
    const char* end = p + got;
    while (p < end) {
      std::size_t room = limit - piece.size();
      std::size_t avail = static_cast<std::size_t>(end - p);
      std::size_t take = avail < room ? avail : room;
      const void* nl = std::memchr(p, '\n', take);
      if (nl != nullptr) take = static_cast<std::size_t>(static_cast<const char*>(nl) - p) + 1;
      piece.append(p, take);
      p += take;
      if (nl != nullptr || piece.size() == limit) {
        lines.push_back(piece);
        piece.clear();
      }
    }
  }
  // A read error (EISDIR for a directory, EIO, ...) is told like an open
  // failure, never as a file that happened to be short or empty.
  if (std::ferror(file.get())) {
    const int err = errno;
    file.reset();
    if (opened != nullptr) *opened = false;
    errno = err;
    return std::vector<std::string>();
  }
  if (!piece.empty()) lines.push_back(piece);
  file.reset();
  std::printf("reading from %s done!\n", path);
  return lines;
}

std::vector<std::string> Util::StringTokenize(std::string text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

long Util::StringSplit(char* buf, long start, char sep) {
  long p = SkipPast(buf, start, sep);
  // The terminating NUL is itself the separator asked for.
  return sep == '\0' ? p + 1 : p;
}

// Not ParseUnsignedDecimal: reads the digits at pos in a buffer and stops at
// the first other character, which may be anything.
long Util::StrToInt(const char* buf, long pos) {
  long long value = 0;
  while (IsDigit(buf[pos])) {
    value = value * 10 + (buf[pos] - '0');
    if (value > INT_MAX) return -1;
    ++pos;
  }
  return static_cast<long>(value);
}

long Util::PosNext(char* buf, long pos) {
  long p = SkipPast(buf, pos, '\n');
  long count = StrToInt(buf, p);
  p = SkipPast(buf, p, '\n');
  for (long i = 0; i < count && buf[p] != '\0'; ++i) {
    p = SkipPast(buf, p, '\n');
    p = SkipPast(buf, p, '\n');
  }
  return p;
}

bool Util::IfEnd(char* buf, long pos) {
  for (long i = pos; i <= pos + 50 && buf[i] != '\0'; ++i) {
    if (buf[i] == '\t') return true;
  }
  return false;
}

void Util::LineInsert(FileNode* head, FileNode* node) {
  if (head == nullptr) return;
  while (head->next != nullptr) head = head->next;
  head->next = node;
}

int Util::TimeCompare(std::string a, std::string b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!IsDigit(a[i])) continue;
    if (i >= b.size()) return 1;
    int da = a[i] - '0';
    int db = b[i] - '0';
    if (da > db) return 1;
    if (da < db) return -1;
  }
  return 0;
}

bool Util::SaveToFile(const char* path, char* data, long length, std::string& error) {
  UniqueFile file(std::fopen(path, "at"));
  if (!file) file.reset(std::fopen(path, "w+"));
  if (!file) {
    error = CannotOpen(std::string(path), errno);
    return false;
  }
  std::fseek(file.get(), 0, SEEK_END);
  bool ok = true;
  if (length > 0 && data != nullptr) {
    ok = std::fwrite(data, 1, static_cast<std::size_t>(length), file.get()) ==
         static_cast<std::size_t>(length);
  }
  if (CloseWrittenFile(file.release()) != 0) ok = false;
  if (!ok) error = std::string(path) + ": cannot write: " + std::strerror(errno);
  return ok;
}
