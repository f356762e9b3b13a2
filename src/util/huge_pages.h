#ifndef INFPSM_UTIL_HUGE_PAGES_H
#define INFPSM_UTIL_HUGE_PAGES_H

#include <cstddef>
#include <cstdint>
#include <vector>

// The large buffers of a post (its rows, their blocks, a fit's scores and
// groups) are taken afresh for every post too large to keep, and each is
// read over and over by the fits. Backed by 2 MB pages where the system
// allows it, such a buffer costs one page fault per 2 MB instead of one per
// 4 KB, and the fits' passes over it miss the TLB far less. Only where the
// memory lies changes, never a value.

// The whole 2 MB pages inside [data, data + bytes): begin and length, a
// length of 0 when none fits.
struct HugePageSpan {
  std::uintptr_t begin;
  std::size_t length;
};
HugePageSpan HugePagesWithin(std::uintptr_t data, std::size_t bytes);

// Asks the system to back the whole 2 MB pages inside the buffer with huge
// pages when they are first touched; does nothing where it cannot.
void AdviseHugePages(const void* data, std::size_t bytes);

// v.reserve(n), with the new buffer advised as above before anything is
// written to it (a buffer already large enough is left as it is).
template <class T>
void ReserveInHugePages(std::vector<T>& v, std::size_t n) {
  if (n <= v.capacity()) return;
  v.reserve(n);
  AdviseHugePages(v.data(), v.capacity() * sizeof(T));
}

#endif
