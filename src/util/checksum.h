#ifndef INFPSM_UTIL_CHECKSUM_H
#define INFPSM_UTIL_CHECKSUM_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

// A 64-bit checksum of a byte stream, taken while a file is read: the same
// bytes give the same value however the reads split them. Eight bytes are
// mixed at a time, so it costs a small part of the reading. Not a
// cryptographic hash: it tells copies of a file apart that differ by
// accident, not by design.
class Checksum {
 public:
  void add(const char* p, std::size_t n) {
    length_ += n;
    while (n > 0 && filled_ > 0) {
      push(static_cast<unsigned char>(*p++));
      --n;
    }
    for (; n >= 8; p += 8, n -= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      mix(word);
    }
    while (n > 0) {
      push(static_cast<unsigned char>(*p++));
      --n;
    }
  }
  std::uint64_t value() const {
    Checksum last = *this;
    if (last.filled_ > 0) last.mix(last.pending_);
    last.mix(length_);
    return last.state_ ^ (last.state_ >> 29);
  }

 private:
  void push(unsigned char c) {
    pending_ |= static_cast<std::uint64_t>(c) << (8 * filled_);
    if (++filled_ == 8) {
      mix(pending_);
      pending_ = 0;
      filled_ = 0;
    }
  }
  void mix(std::uint64_t word) {
    state_ = (state_ ^ word) * 0x9E3779B97F4A7C15ULL;
    state_ ^= state_ >> 32;
  }
  std::uint64_t state_ = 0x243F6A8885A308D3ULL;
  std::uint64_t pending_ = 0;
  int filled_ = 0;
  std::uint64_t length_ = 0;
};

// The checksums of input files by path, taken by a loader as it reads them
// when it is given a table for them (the ranks of an MPI job compare them);
// a single process gives none and never pays for them.
using InputChecksums = std::map<std::string, std::uint64_t>;

// The checksum in the table for path, or 0.
std::uint64_t InputChecksum(const InputChecksums& checksums, const std::string& path);

#endif
