/*
 * Looks a path up with find, so a miss adds no entry.
 */
#include "util/checksum.h"

std::uint64_t InputChecksum(const InputChecksums& checksums, const std::string& path) {
  const auto found = checksums.find(path);
  return found == checksums.end() ? 0 : found->second;
}
