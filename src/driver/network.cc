/*
 * Reads the follower network from integers: a node count, an edge count, then one record per node
 * with an id, a pair count and its target and value pairs. ReadNetwork stores the pairs as edges
 * in file order, then builds an index that groups them by target, which list_size and list_edge
 * use. The first number that is missing, malformed or out of range ends the load with a message
 * and an emptied network. load_network fills the shared network object and must succeed before
 * printNetwork or other readers walk the lists.
 */
#include "driver/network.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/int_scanner.h"
#include "driver/settings.h"

namespace {

std::string where(const char* path, long line) {
  return std::string(path) + ":" + std::to_string(line) + ": ";
}

// Records count from 0, so the last of 5 is reported as "record 4 of 5".
std::string record_name(int i, int n) {
  return "record " + std::to_string(i) + " of " + std::to_string(n) + ": ";
}

// The message for a number that could not be read; `what` names it.
std::string read_failure(IntScanner::Result result, const IntScanner& in, const char* path,
                         const std::string& what) {
  switch (result) {
    case IntScanner::kEnd:
      return where(path, in.line()) + what + " missing: the file ends";
    case IntScanner::kNotNumber:
      return where(path, in.line()) + what + " is not a decimal integer";
    case IntScanner::kOutOfRange:
      return where(path, in.line()) + what + " is out of the int range";
    // Callers come here only when no number was read, so what remains is a failed read.
    default:
      return std::string(path) + ": cannot read: " + std::strerror(in.read_errno());
  }
}

}  // namespace

void NetworkData::clear() {
  node_count = 0;
  edge_count = 0;
  // Swapping with an empty temporary gives the memory back, which vector::clear() need not do.
  // Afterwards list_offsets has no entries, so list_size may not be called for any node.
  std::vector<Edge>().swap(edges);
  std::vector<int64_t>().swap(list_offsets);
  std::vector<int>().swap(list_edges);
}

bool NetworkData::ReadNetwork(const char* path, std::string& error) {
  std::printf("Reading network from \"%s\"...\n", path);
  std::FILE* file = std::fopen(path, "r");
  if (!file) {
    error = std::string(path) + ": cannot open: " + std::strerror(errno);
    return false;
  }
  // Closes the file on every return below. It is set up only after the null check, because fclose
  // needs an open stream.
  struct FileCloser {
    std::FILE* f;
    ~FileCloser() { std::fclose(f); }
  } closer{file};

  // The edge budget below is measured by edges.size(), so edges of an earlier load must be gone
  // first.
  clear();
  IntScanner in(file);
  int n = 0;
  int e = 0;
  IntScanner::Result r = in.next(n);
  if (r != IntScanner::kNumber) {
    error = read_failure(r, in, path, "node count");
    return false;
  }
  if ((r = in.next(e)) != IntScanner::kNumber) {
    error = read_failure(r, in, path, "edge count");
    return false;
  }
  if (n < 0) {
    error = where(path, in.line()) + "negative node count " + std::to_string(n);
    return false;
  }
  if (e < 0) {
    error = where(path, in.line()) + "negative edge count " + std::to_string(e);
    return false;
  }
  std::printf(" node number = %d, edge number = %d\n", n, e);

  // A pair takes at least four bytes ("t w "), so a bogus header cannot make
  // us reserve more than the file could hold; of a stream of unknown size
  // reserve a little and let the storage grow.
  struct stat st;
  int64_t capacity = std::min<int64_t>(e, int64_t{1} << 20);
  if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode)) {
    // For example, a header claiming 2000000000 edges in a 400-byte file reserves 400 / 4 + 1 =
    // 101 entries.
    capacity = std::min<int64_t>(e, st.st_size / 4 + 1);
  }
  edges.reserve(static_cast<size_t>(capacity));

  // Drops the partly read edges along with reporting the error, and returns false so that callers
  // can return its result directly.
  auto fail = [this](std::string message, std::string& out) {
    out = std::move(message);
    clear();
    return false;
  };
  for (int i = 0; i < n; ++i) {
    int s = 0;
    int k = 0;
    if ((r = in.next(s)) != IntScanner::kNumber) {
      return fail(read_failure(r, in, path, record_name(i, n) + "node id"), error);
    }
    if ((r = in.next(k)) != IntScanner::kNumber) {
      return fail(read_failure(r, in, path, record_name(i, n) + "pair count"), error);
    }
    if (k < 0) {
      return fail(where(path, in.line()) + record_name(i, n) + "negative pair count " +
                      std::to_string(k),
                  error);
    }
    // The id is checked only when the record has pairs, since a record without pairs stores it
    // nowhere. It need not equal the record's position i.
    if (k > 0 && (s < 0 || s >= kMaxEdgeSource)) {
      return fail(where(path, in.line()) + record_name(i, n) + "node id " + std::to_string(s) +
                      " outside 0.." + std::to_string(kMaxEdgeSource - 1) +
                      " cannot be the source of edges",
                  error);
    }
    // Checked before the pairs are read: with an edge count of 10 and 7 edges stored, a record of
    // 4 pairs fails because 4 > 3. This also keeps every edge index within int, as list_edges
    // requires.
    if (static_cast<int64_t>(k) > static_cast<int64_t>(e) - static_cast<int64_t>(edges.size())) {
      return fail(where(path, in.line()) + record_name(i, n) + "its " + std::to_string(k) +
                      " pairs exceed the edge count " + std::to_string(e),
                  error);
    }
    for (int j = 0; j < k; ++j) {
      int t = 0;
      int w = 0;
      if ((r = in.next(t)) != IntScanner::kNumber) {
        return fail(read_failure(r, in, path, record_name(i, n) + "pair target"), error);
      }
      if ((r = in.next(w)) != IntScanner::kNumber) {
        return fail(read_failure(r, in, path, record_name(i, n) + "pair value"), error);
      }
      // The sort below uses the target as an index into list_offsets, so an unchecked one would
      // write outside it.
      if (t < 0 || t >= n) {
        return fail(where(path, in.line()) + record_name(i, n) + "target " + std::to_string(t) +
                        " outside 0.." + std::to_string(n - 1),
                    error);
      }
      Edge edge;
      edge.source = s;
      edge.target = t;
      // A value of 300, for instance, is stored as 44.
      edge.value = static_cast<char>(static_cast<unsigned char>(w & 0xff));
      edges.push_back(edge);
    }
    if (i == n - 1 || i % 10000 == 0) {
      std::printf("\r%.1lf percents completed...", static_cast<double>(i + 1) / n * 100);
    }
  }

  node_count = n;
  // This is the header's number. Only an excess of pairs is rejected, so edges.size() can be
  // smaller and is the bound to use when walking edges.
  edge_count = e;
  // Counting sort by target: stable, so every list keeps file order.
  list_offsets.assign(static_cast<size_t>(n) + 1, 0);
  // Counts go one slot to the right so that the running sum turns them into list starts. With
  // three nodes and targets 2, 0, 2 the counts are 0, 1, 0, 2 and the sums 0, 1, 1, 3: node 1 has
  // an empty list, and list_edges becomes 1, 0, 2.
  for (const Edge& edge : edges) ++list_offsets[static_cast<size_t>(edge.target) + 1];
  for (size_t t = 0; t < static_cast<size_t>(n); ++t) list_offsets[t + 1] += list_offsets[t];
  list_edges.resize(edges.size());
  {
    // The next free slot of each target's list. It is a copy because the positions advance while
    // list_offsets must keep the starts; the final offset is the total and starts no list. With
    // zero nodes it is empty.
    std::vector<int64_t> next(list_offsets.begin(), list_offsets.end() - 1);
    for (size_t i = 0; i < edges.size(); ++i) {
      list_edges[static_cast<size_t>(next[static_cast<size_t>(edges[i].target)]++)] =
          static_cast<int>(i);
    }
  }
  std::printf("\n");
  return true;
}

bool load_network(std::string& error) {
  std::printf("load network\n");
  if (!network.ReadNetwork(network_file.c_str(), error)) return false;
  std::printf("network done\n");
  return true;
}

// Each line is one target's list, so every edge on line i has target i.
void printNetwork() {
  for (int i = 0; i < network.node_count; ++i) {
    std::printf("%d ", i);
    for (int64_t j = 0; j < network.list_size(i); ++j) {
      const Edge& edge = network.list_edge(i, j);
      std::printf("source = %d, target = %d,  ", edge.source, edge.target);
    }
    std::printf("\n");
  }
}
