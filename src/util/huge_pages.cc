#include "util/huge_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {
constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
}  // namespace

HugePageSpan HugePagesWithin(std::uintptr_t data, std::size_t bytes) {
  const std::uintptr_t begin = (data + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (data + bytes) & ~(kHugePage - 1);
  if (begin < data || end <= begin) return {begin, 0};  // none inside, or wrapped
  return {begin, static_cast<std::size_t>(end - begin)};
}

void AdviseHugePages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const HugePageSpan span = HugePagesWithin(reinterpret_cast<std::uintptr_t>(data), bytes);
  // Advice only: where the system has no huge pages to give, the buffer
  // works as before.
  if (span.length > 0) madvise(reinterpret_cast<void*>(span.begin), span.length, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}
