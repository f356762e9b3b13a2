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

// A uniform draw from 0 .. n - 1 (n >= 1) without the bias of a plain modulo.
inline std::uint64_t DrawBelow(SplitMix64& random, std::uint64_t n) {
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  std::uint64_t x = random.next();
  while (x >= limit) x = random.next();
  return x % n;
}

// The stream of one run of one item under a seed (a post's shuffle): the
// item's and the run's numbers are mixed into the seed, so no stream depends
// on which others were drawn, or in which order, or on which thread.
inline SplitMix64 ItemRunStream(std::uint64_t seed, std::uint64_t item, std::uint64_t run) {
  SplitMix64 mixer(seed);
  return SplitMix64(mixer.next() + item * 0xD1B54A32D192ED03ULL + run * 0x8CB92BA72F3D8DD7ULL);
}

#endif
