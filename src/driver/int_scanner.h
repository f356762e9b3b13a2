#ifndef INFPSM_DRIVER_INT_SCANNER_H
#define INFPSM_DRIVER_INT_SCANNER_H

#include <climits>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

// Reads whitespace-separated decimal integers from a file in large chunks,
// counting lines so that errors can name one. Scans like "%d": optional
// blanks, an optional sign, digits; the first character that cannot continue
// the number is left for the next call.
class IntScanner {
 public:
  enum Result { kNumber, kEnd, kNotNumber, kOutOfRange, kReadError };

  explicit IntScanner(std::FILE* file, size_t chunk = 1 << 20) : file_(file), buf_(chunk) {}

  Result next(int& value) {
    if (!skip_blanks()) return error_ ? kReadError : kEnd;
    token_line_ = line_;
    bool negative = false;
    char c = buf_[pos_];
    if (c == '+' || c == '-') {
      negative = c == '-';
      ++pos_;
      if (!fill()) {
        if (error_) return kReadError;
        not_number_ = c;
        return kNotNumber;
      }
    }
    if (!is_digit(buf_[pos_])) {
      capture_not_number(c == '+' || c == '-' ? std::string(1, c) : std::string());
      return error_ ? kReadError : kNotNumber;
    }
    int64_t magnitude = 0;
    bool overflow = false;
    const int64_t limit = static_cast<int64_t>(INT_MAX) + 1;
    while (true) {
      while (pos_ < len_ && is_digit(buf_[pos_])) {
        magnitude = magnitude * 10 + (buf_[pos_] - '0');
        if (magnitude > limit) {
          overflow = true;
          magnitude = limit;
        }
        ++pos_;
      }
      if (pos_ < len_ || !fill()) break;
    }
    if (error_) return kReadError;
    int64_t v = negative ? -magnitude : magnitude;
    if (overflow || v > INT_MAX || v < INT_MIN) return kOutOfRange;
    value = static_cast<int>(v);
    return kNumber;
  }

  // Line (from 1) where the last token began.
  long line() const { return token_line_; }
  // After kNotNumber: the word that is not a number (its first 40
  // characters, then "..."); the scanner has read past it.
  const std::string& not_number() const { return not_number_; }
  // After kReadError: the errno of the failed read.
  int read_errno() const { return read_errno_; }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  static bool is_blank(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
  }

  // Makes pos_ point at an unread character; false at the end of the file.
  bool fill() {
    if (pos_ < len_) return true;
    if (eof_) return false;
    len_ = std::fread(buf_.data(), 1, buf_.size(), file_);
    pos_ = 0;
    if (len_ < buf_.size()) {
      eof_ = true;
      if (std::ferror(file_)) {
        error_ = true;
        read_errno_ = errno != 0 ? errno : EIO;
      }
    }
    return len_ > 0;
  }

  void capture_not_number(std::string word) {
    const size_t kShown = 40;
    while (fill() && !is_blank(buf_[pos_])) {
      if (word.size() == kShown) {
        word += "...";
        break;
      }
      word += buf_[pos_++];
    }
    not_number_ = word;
  }

  bool skip_blanks() {
    while (true) {
      while (pos_ < len_ && is_blank(buf_[pos_])) {
        if (buf_[pos_] == '\n') ++line_;
        ++pos_;
      }
      if (pos_ < len_) return true;
      if (!fill()) return false;
    }
  }

  std::FILE* file_;
  std::vector<char> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool eof_ = false;
  bool error_ = false;
  long line_ = 1;
  long token_line_ = 1;
  int read_errno_ = 0;
  std::string not_number_;
};

#endif
