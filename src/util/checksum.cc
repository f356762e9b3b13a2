#include "util/checksum.h"

#include <map>
#include <mutex>

namespace {

bool g_wanted = false;
std::mutex g_mutex;
std::map<std::string, std::uint64_t>& checksums() {
  static std::map<std::string, std::uint64_t> table;
  return table;
}

}  // namespace

void WantInputChecksums() { g_wanted = true; }
bool InputChecksumsWanted() { return g_wanted; }

void RecordInputChecksum(const std::string& path, std::uint64_t value) {
  std::lock_guard<std::mutex> lock(g_mutex);
  checksums()[path] = value;
}

std::uint64_t InputChecksum(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto found = checksums().find(path);
  return found == checksums().end() ? 0 : found->second;
}
