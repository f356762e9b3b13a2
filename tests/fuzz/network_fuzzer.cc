// The follower network reader. Every input is read with several piece sizes,
// so that pieces end inside numbers, blanks and records, and with a read
// that fails half way; each result must be the one a plain serial reader
// gets taking one number after the other with IntScanner: the same lists,
// the same message and the same printed lines. On success the lists must
// form a consistent CSR, on failure the network must be left empty.
//
// Two worker threads: build() splits the edges into min(threads, pieces)
// blocks, and only with more than one block does the code that stitches the
// blocks' counts together run. The pieces' results do not depend on which
// worker parses them, so a finding still reproduces from its input alone.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "input/int_scanner.h"
#include "input/network.h"
#include "fuzz_support.h"
#include "support/serial_network.h"
#include "util/parallel.h"

namespace {

using Outcome = SerialNetwork;

std::string describe(const Outcome& o) {
  std::string s = o.ok ? "ok" : "failed";
  s += " error='" + fuzz::shown(o.error) + "' nodes=" + std::to_string(o.nodes) +
       " edges=" + std::to_string(o.edges) + " out='" + fuzz::shown(o.out, 400) + "'";
  return s;
}

// Reads of the file fail with EIO from byte fail_at on, as the parallel
// reader's fail_read_at makes its own reads fail.
struct FailingFile {
  const uint8_t* data;
  size_t size;
  size_t fail_at;
  size_t pos = 0;
};

std::FILE* open_failing(FailingFile& f) {
  cookie_io_functions_t io{};
  io.read = [](void* cookie, char* buf, size_t size) -> ssize_t {
    FailingFile& ff = *static_cast<FailingFile*>(cookie);
    if (ff.pos >= ff.fail_at) {
      errno = EIO;
      return -1;
    }
    const size_t end = ff.size < ff.fail_at ? ff.size : ff.fail_at;
    const size_t n = size < end - ff.pos ? size : end - ff.pos;
    std::memcpy(buf, ff.data + ff.pos, n);
    ff.pos += n;
    return static_cast<ssize_t>(n);
  };
  return fopencookie(&f, "r", io);
}

Outcome serial_read(const std::string& path, std::FILE* file) {
  return read_network_serially(path, file);
}

// The loaded network's own consistency, then its lists.
Outcome parallel_read(const std::string& path, const NetworkReadOptions& options) {
  NetworkData net;
  Outcome o;
  NetworkReadOptions on_workers = options;
  on_workers.threads = parallel::usable_threads(2);
  fuzz::Stdout::get().begin();
  o.ok = net.ReadNetwork(path.c_str(), o.error, on_workers);
  o.out = fuzz::Stdout::get().end();
  o.nodes = net.node_count;
  o.edges = net.edge_count;
  if (!o.ok) {
    fuzz::check_message(o.error, path);
    FUZZ_CHECK(net.node_count == 0 && net.edge_count == 0 && net.list_offsets.empty() &&
                   net.list_sources.empty(),
               "a failed read left a network behind");
    return o;
  }
  const size_t n = static_cast<size_t>(net.node_count);
  FUZZ_CHECK(net.node_count >= 0 && net.list_offsets.size() == n + 1,
             "offsets: " + std::to_string(net.list_offsets.size()) + " for " +
                 std::to_string(net.node_count) + " nodes");
  FUZZ_CHECK(net.list_offsets[0] == 0, "first offset " + std::to_string(net.list_offsets[0]));
  for (size_t t = 0; t < n; ++t) {
    FUZZ_CHECK(net.list_offsets[t] <= net.list_offsets[t + 1],
               "offsets descend at " + std::to_string(t));
  }
  FUZZ_CHECK(static_cast<size_t>(net.list_offsets[n]) == net.list_sources.size(),
             "last offset " + std::to_string(net.list_offsets[n]) + ", " +
                 std::to_string(net.list_sources.size()) + " sources");
  FUZZ_CHECK(net.list_sources.size() <= static_cast<size_t>(net.edge_count),
             "more edges than the header allows");
  for (int s : net.list_sources) {
    FUZZ_CHECK(s >= 0 && s < kMaxEdgeSource, "source " + std::to_string(s) + " out of range");
  }
  o.lists.resize(n);
  for (int t = 0; t < net.node_count; ++t) {
    FUZZ_CHECK(net.list_sources_of(t) == net.list_sources.data() + net.list_offsets[t],
               "list_sources_of disagrees with the offsets");
    for (int64_t i = 0; i < net.list_size(t); ++i) {
      o.lists[static_cast<size_t>(t)].push_back(net.list_source(t, i));
    }
  }
  return o;
}

bool same(const Outcome& a, const Outcome& b) {
  return a.ok == b.ok && a.error == b.error && a.out == b.out && a.nodes == b.nodes &&
         a.edges == b.edges && a.lists == b.lists;
}

std::string sources(const std::vector<int>& list) {
  std::string s;
  for (size_t i = 0; i < list.size() && i < 20; ++i) s += (i ? " " : "") + std::to_string(list[i]);
  return s + (list.size() > 20 ? " ..." : "");
}

void compare(const Outcome& got, const Outcome& want, const std::string& how) {
  std::string lists;
  for (size_t t = 0; t < got.lists.size() && t < want.lists.size(); ++t) {
    if (got.lists[t] != want.lists[t]) {
      lists = "\n  sources of target " + std::to_string(t) + ": got [" + sources(got.lists[t]) +
              "], want [" + sources(want.lists[t]) + "]";
      break;
    }
  }
  FUZZ_CHECK(same(got, want),
             how + "\n  got:  " + describe(got) + "\n  want: " + describe(want) + lists);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  parallel::set_threads(2);
  fuzz::Stdout::get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::Scratch::get().file("network.txt");
  fuzz::Scratch::write(path, data, size);

  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) std::abort();
  const Outcome want = serial_read(path, f);
  std::fclose(f);
  // 0 is the size a run picks, 1 cuts the text at every blank, and a third
  // size, which changes as the fuzzer changes the input's length, ends the
  // pieces at all other phases over a run.
  for (size_t chunk : {size_t{0}, size_t{1}, 2 + size % 15}) {
    NetworkReadOptions options;
    options.chunk_bytes = chunk;
    compare(parallel_read(path, options), want, "piece size " + std::to_string(chunk));
  }

  // A read failing half way through the file.
  FailingFile failing{data, size, size / 2};
  f = open_failing(failing);
  if (f == nullptr) std::abort();
  const Outcome want_failed = serial_read(path, f);
  std::fclose(f);
  NetworkReadOptions options;
  options.fail_read_at = static_cast<int64_t>(size / 2);
  options.chunk_bytes = 3;
  compare(parallel_read(path, options), want_failed,
          "reads failing from byte " + std::to_string(size / 2));
  return 0;
}
