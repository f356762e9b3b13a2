/*
 * Reads a whole network file one integer at a time and packs everything a caller can observe, the
 * verdict, the message, the printed text and the lists, into one value that can be compared and
 * printed. Pairs are gathered in file order during the scan and sorted into lists by target only
 * after the last record has passed. A failed read therefore leaves the counts and lists at their
 * defaults, while the printed text keeps what was produced up to the failure.
 */
#ifndef INFPSM_TESTS_SUPPORT_SERIAL_NETWORK_H
#define INFPSM_TESTS_SUPPORT_SERIAL_NETWORK_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "input/int_scanner.h"
#include "input/network.h"

// The network reader as the format describes it, one number after the other
// from IntScanner: the reference the parallel reader must match in lists,
// messages and standard output (the unit tests and the fuzzer both hold it
// against this).
struct SerialNetwork {
  bool ok = false;
  std::string error;
  std::string out;
  int nodes = 0;
  int edges = 0;
  std::vector<std::vector<int>> lists;  // sources per target, in file order
};

inline bool operator==(const SerialNetwork& a, const SerialNetwork& b) {
  return a.ok == b.ok && a.error == b.error && a.out == b.out && a.nodes == b.nodes &&
         a.edges == b.edges && a.lists == b.lists;
}

inline std::ostream& operator<<(std::ostream& os, const SerialNetwork& o) {
  os << (o.ok ? "ok" : "failed") << " error='" << o.error << "' nodes=" << o.nodes
     << " edges=" << o.edges << " out=";
  // Progress lines begin with a carriage return; spelled out as text, they cannot overwrite each
  // other when a failed comparison is shown on a terminal.
  for (char c : o.out) os << (c == '\r' ? std::string("\\r") : std::string(1, c));
  return os;
}

inline SerialNetwork read_network_serially(const std::string& path, std::FILE* file) {
  SerialNetwork o;
  o.out = "Reading network from \"" + path + "\"...\n";
  IntScanner in(file);
  // The line number is the scanner's position at the moment of the call, so a message has to be
  // built before anything more is read.
  const auto at = [&] { return path + ":" + std::to_string(in.line()) + ": "; };
  const auto missing = [&](IntScanner::Result r, const std::string& what) {
    switch (r) {
      case IntScanner::kEnd:
        return at() + what + " missing: the file ends";
      case IntScanner::kNotNumber:
        return at() + what + " is not a decimal integer";
      case IntScanner::kOutOfRange:
        return at() + what + " is out of the int range";
      default:
        return path + ": cannot read: " + std::strerror(in.read_errno());
    }
  };
  int n = 0;
  int e = 0;
  IntScanner::Result r;
  if ((r = in.next(n)) != IntScanner::kNumber) return o.error = missing(r, "node count"), o;
  if ((r = in.next(e)) != IntScanner::kNumber) return o.error = missing(r, "edge count"), o;
  if (n < 0) return o.error = at() + "negative node count " + std::to_string(n), o;
  if (e < 0) return o.error = at() + "negative edge count " + std::to_string(e), o;
  o.out += " node number = " + std::to_string(n) + ", edge number = " + std::to_string(e) + "\n";
  std::vector<std::pair<int, int>> edges;  // (source, target)
  for (int i = 0; i < n; ++i) {
    const std::string rec = "record " + std::to_string(i) + " of " + std::to_string(n) + ": ";
    int s = 0;
    int k = 0;
    if ((r = in.next(s)) != IntScanner::kNumber) return o.error = missing(r, rec + "node id"), o;
    if ((r = in.next(k)) != IntScanner::kNumber) return o.error = missing(r, rec + "pair count"), o;
    if (k < 0) return o.error = at() + rec + "negative pair count " + std::to_string(k), o;
    // The id matters only as a source of edges: a record with a pair count of 0 may carry any int.
    if (k > 0 && (s < 0 || s >= kMaxEdgeSource)) {
      return o.error = at() + rec + "node id " + std::to_string(s) + " outside 0.." +
                       std::to_string(kMaxEdgeSource - 1) + " cannot be the source of edges",
             o;
    }
    // Checked before the pairs are read, so edges never grows past e. With e = 5 and 3 pairs
    // already stored, a count of 3 is refused because only 2 remain.
    if (static_cast<int64_t>(k) > static_cast<int64_t>(e) - static_cast<int64_t>(edges.size())) {
      return o.error = at() + rec + "its " + std::to_string(k) + " pairs exceed the edge count " +
                       std::to_string(e),
             o;
    }
    for (int j = 0; j < k; ++j) {
      int t = 0;
      int w = 0;
      if ((r = in.next(t)) != IntScanner::kNumber) {
        return o.error = missing(r, rec + "pair target"), o;
      }
      if ((r = in.next(w)) != IntScanner::kNumber) {
        return o.error = missing(r, rec + "pair value"), o;
      }
      if (t < 0 || t >= n) {
        return o.error = at() + rec + "target " + std::to_string(t) + " outside 0.." +
                         std::to_string(n - 1),
               o;
      }
      edges.push_back({s, t});
    }
    // For n = 20000 this prints at i = 0, 10000 and 19999, as 0.0, 50.0 and 100.0 percent; for n =
    // 0 it prints nothing.
    if (i == n - 1 || i % 10000 == 0) {
      char line[64];
      std::snprintf(line, sizeof line, "\r%.1lf percents completed...",
                    static_cast<double>(i + 1) / n * 100);
      o.out += line;
    }
  }
  o.out += "\n";
  o.ok = true;
  o.nodes = n;
  o.edges = e;
  o.lists.resize(static_cast<size_t>(n));
  // Walking the edges in file order keeps each list in that order, with repeated pairs kept as
  // repeated sources.
  for (const auto& edge : edges) o.lists[static_cast<size_t>(edge.second)].push_back(edge.first);
  return o;
}

#endif
