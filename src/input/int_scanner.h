#ifndef INFPSM_INPUT_INT_SCANNER_H
#define INFPSM_INPUT_INT_SCANNER_H

#include <climits>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "util/checksum.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the digit scans read words little-endian");

// Decimal digits taken eight characters at a time. Callers make sure that
// eight bytes can be loaded from where they look.
namespace digits {

inline uint64_t load8(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// How many of the eight characters in x, from the first, are digits (8: all).
// A carry out of a byte >= 0xFA can spoil the bytes after it, but only after
// the first non-digit, which is all that is asked.
inline int run(uint64_t x) {
  const uint64_t high = x & 0xF0F0F0F0F0F0F0F0ull;
  const uint64_t past_nine = (x + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull;
  const uint64_t m = (high ^ 0x3030303030303030ull) | (past_nine ^ 0x3030303030303030ull);
  return m == 0 ? 8 : __builtin_ctzll(m) >> 3;
}

// The value of the first len (1..8) characters of x, all digits.
inline uint32_t value(uint64_t x, int len) {
  x -= 0x3030303030303030ull;  // a borrow only reaches the bytes shifted out
  x <<= 8 * (8 - len);         // leading zeros in place of the bytes after the digits
  x = x * 10 + (x >> 8);       // pairs of digits
  x = (((x & 0x000000FF000000FFull) * 0x000F424000000064ull) +
       (((x >> 16) & 0x000000FF000000FFull) * 0x0000271000000001ull)) >>
      32;
  return static_cast<uint32_t>(x);
}

}  // namespace digits

// Reads whitespace-separated decimal integers from a file in large chunks,
// counting lines so that errors can name one. Scans like "%d": optional
// blanks, an optional sign, digits; the first character that cannot continue
// the number is left for the next call.
class IntScanner {
 public:
  enum Result { kNumber, kEnd, kNotNumber, kOutOfRange, kReadError };

  // Bytes per read unless told otherwise. A read that fails loses its whole
  // block: the numbers in it are never returned.
  static constexpr size_t kDefaultChunk = size_t{1} << 20;

  explicit IntScanner(std::FILE* file, size_t chunk = kDefaultChunk) : file_(file), buf_(chunk) {}

  // Every byte read from here on also goes into sum.
  void sum_into(Checksum* sum) { sum_ = sum; }
  size_t bytes_read() const { return total_; }

  Result next(int& value) {
    if (!skip_blanks()) return error_ ? kReadError : kEnd;
    token_line_ = line_;
    // A number of up to 15 digits that ends well inside the buffer is read
    // in two words; the result is the same as below, where it is not.
    if (!error_ && len_ - pos_ >= 18) {
      const char* p = buf_.data() + pos_;
      const bool sign = *p == '+' || *p == '-';
      const bool minus = *p == '-';
      p += sign;
      const uint64_t a = digits::load8(p);
      const int n1 = digits::run(a);
      int64_t v = -1;
      if (n1 > 0 && n1 < 8) {
        v = digits::value(a, n1);
        p += n1;
      } else if (n1 == 8) {
        const uint64_t b = digits::load8(p + 8);
        const int n2 = digits::run(b);
        if (n2 < 8) {
          static const int64_t kPow10[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
          v = static_cast<int64_t>(digits::value(a, 8)) * kPow10[n2] +
              (n2 > 0 ? digits::value(b, n2) : 0);
          p += 8 + n2;
        }
      }
      if (v >= 0) {
        pos_ = static_cast<size_t>(p - buf_.data());
        if (minus) v = -v;
        if (v > INT_MAX || v < INT_MIN) return kOutOfRange;
        value = static_cast<int>(v);
        return kNumber;
      }
    }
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
    // Not ParseUnsignedDecimal: a sign, a number cut by a buffer refill, and
    // an overflow that still consumes the rest of the digits.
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
    if (sum_) sum_->add(buf_.data(), len_);
    total_ += len_;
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
  Checksum* sum_ = nullptr;
  size_t total_ = 0;
  bool error_ = false;
  long line_ = 1;
  long token_line_ = 1;
  int read_errno_ = 0;
  std::string not_number_;
};

#endif
