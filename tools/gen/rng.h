#ifndef INFPSM_GEN_RNG_H
#define INFPSM_GEN_RNG_H

#include <cstdint>

#include "util/splitmix64.h"

// The generator's own pseudo-random source, so that the same seed gives the
// same files with every compiler and standard library: splitmix64 expands the
// seed (SplitMix64 of src/util), xoshiro256** (Blackman and Vigna, 2018)
// produces the stream. Only
// integer operations and correctly rounded double arithmetic are used.

class Rng {
 public:
  // Independent streams of one seed: each part of the data set draws from its
  // own stream, so changing how one part is drawn leaves the others alone.
  Rng(std::uint64_t seed, std::uint64_t stream) {
    SplitMix64 sm(seed ^ (stream * 0xD1B54A32D192ED03ULL));
    for (std::uint64_t& word : s) word = sm.next();
  }

  std::uint64_t Next() {
    const std::uint64_t result = Rotl(s[1] * 5, 7) * 9;
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotl(s[3], 45);
    return result;
  }

  // Uniform in 0 .. n-1 (n > 0). The modulo bias is below n / 2^64.
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }

  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

  // Uniform in (0, 1]: safe as a divisor.
  double UnitOpen() { return static_cast<double>((Next() >> 11) + 1) * (1.0 / 9007199254740992.0); }

  bool Chance(double p) { return Unit() < p; }

  std::uint64_t s[4];

 private:
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
};

#endif
