#ifndef INFPSM_UTIL_SPLITMIX64_H
#define INFPSM_UTIL_SPLITMIX64_H

#include <cstdint>

// splitmix64 (Steele, Lea & Flood, 2014): the project's one small generator
// of its own, so that a shuffle, a generated data set or a bootstrap is the
// same on every platform and standard library.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : _state(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (_state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t _state;
};

#endif
