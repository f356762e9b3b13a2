#ifndef INFPSM_INPUT_NETWORK_H
#define INFPSM_INPUT_NETWORK_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "util/checksum.h"
#include "util/limits.h"

// Leaves new elements uninitialised: the loader writes every one of them, so
// zero-filling hundreds of megabytes first would be a wasted pass.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Knobs of ReadNetwork: progress_line is the run's (--quiet clears it); the
// others only tests turn.
struct NetworkReadOptions {
  // The carriage-return progress line and the line break that ends it.
  bool progress_line = true;
  // Bytes per parsing piece (pieces end at a blank); 0 picks a size from the
  // file size and `threads`.
  size_t chunk_bytes = 0;
  // When >= 0, every read that reaches this byte offset fails with EIO, as a
  // failing disk would.
  int64_t fail_read_at = -1;
  // When given, gets the file's checksum under its path.
  InputChecksums* checksums = nullptr;
  // The workers that read and parse the file (parallel::usable_threads).
  int threads = 1;
};

// The follower network. A pair `t w` in the record of node s is an edge from
// s to t: s sees the reposts of t. What the run needs is, for every target t,
// the sources of its edges in file order; they are stored as one array
// (list_sources), t's run being list_offsets[t] .. list_offsets[t + 1].
class NetworkData {
 public:
  int node_count = 0;
  int edge_count = 0;                 // as the header says
  std::vector<int64_t> list_offsets;  // node_count + 1 entries once loaded
  std::vector<int, UninitializedAllocator<int>> list_sources;  // one per edge read

  // Prints the progress lines and reads the file. On bad input returns false
  // with "PATH:LINE: what is wrong" (or "PATH: cannot open: ...") in error
  // and leaves the network empty.
  bool ReadNetwork(const char* path, std::string& error);
  bool ReadNetwork(const char* path, std::string& error, const NetworkReadOptions& options);

  int64_t list_size(int t) const { return list_offsets[t + 1] - list_offsets[t]; }
  int list_source(int t, int64_t i) const {
    return list_sources[static_cast<size_t>(list_offsets[t] + i)];
  }
  const int* list_sources_of(int t) const {
    return list_sources.data() + list_offsets[t];
  }

 private:
  void clear();
};

// Sources of edges become user indices, so they must lie below this.
constexpr int kMaxEdgeSource = kUserTableSize;

// Reads the network file at path into `network`, between the run's two
// progress lines ("load network", "network done").
bool load_network(const std::string& path, const NetworkReadOptions& options,
                  NetworkData& network, std::string& error);

#endif
