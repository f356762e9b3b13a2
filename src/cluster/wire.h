#ifndef INFPSM_CLUSTER_WIRE_H
#define INFPSM_CLUSTER_WIRE_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "run/post_analysis.h"

// The bytes the ranks of a cluster run send each other: numbers as 64-bit
// integers in the machine's order (a job runs on one kind of machine),
// floating-point values their exact bits, texts and lists after their
// length. Built and tested without MPI (tests/cluster/wire_test.cc sets
// every field and compares it after the round trip): a field added to
// PostAnalysis or MatchResult goes into pack_result and unpack_result and
// that test, or other ranks never see it.

void put_number(std::string& bytes, long long value);
void put_real(std::string& bytes, double value);
void put_text(std::string& bytes, const std::string& text);
void put_reals(std::string& bytes, const std::vector<double>& values);

// The bytes of the items the counts of a message measure: a count larger
// than the bytes left could hold is cut to them, so that a damaged message
// cannot ask for more memory than it brought.
constexpr size_t kNumberBytes = sizeof(long long);
constexpr size_t kPairBytes = 2 * kNumberBytes + 3 * sizeof(double);  // a KeptPair
// A placebo run: six windows, each at least its plan's and its results'
// counts.
constexpr size_t kMinWindowsBytes = kWindowCount * 2 * kNumberBytes;

// Reads back what the put_ functions wrote, in the same order.
class Unpacker {
 public:
  explicit Unpacker(const std::string& bytes) : bytes_(bytes) {}
  long long number() {
    long long value = 0;
    take(&value, sizeof value);
    return value;
  }
  int integer() { return static_cast<int>(number()); }
  double real() {
    double value = 0;
    take(&value, sizeof value);
    return value;
  }
  std::string text() {
    const size_t length = count(1);
    // Past the end (a message cut short) there is nothing left to read.
    std::string value = bytes_.substr(std::min(pos_, bytes_.size()), length);
    pos_ += length;
    return value;
  }
  std::vector<double> reals() {
    std::vector<double> values(count(sizeof(double)));
    for (double& v : values) v = real();
    return values;
  }
  // A count of items of `size` bytes each, no more than the bytes left hold.
  size_t count(size_t size) {
    const long long n = number();
    const size_t left = bytes_.size() - std::min(pos_, bytes_.size());
    return n < 0 ? 0 : std::min(static_cast<size_t>(n), left / size);
  }

 private:
  void take(void* out, size_t size) {
    if (pos_ + size <= bytes_.size()) std::memcpy(out, bytes_.data() + pos_, size);
    pos_ += size;
  }
  const std::string& bytes_;
  size_t pos_ = 0;
};

// A post's analysis as rank 0 needs it to commit the post: every field of
// PostAnalysis, so that the text made from it there is the text the
// analysing rank would have made; unpack_result returns the post's number.
std::string pack_result(long post, const PostAnalysis& analysis);
long unpack_result(const std::string& bytes, PostAnalysis* analysis);

#endif
