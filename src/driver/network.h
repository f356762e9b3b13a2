#ifndef INFPSM_DRIVER_NETWORK_H
#define INFPSM_DRIVER_NETWORK_H

#include <cstdint>
#include <string>
#include <vector>

// One pair of the network file: `source` (the record's node) sees the
// reposts of `target`.
class Edge {
 public:
  int source = 0;
  int target = 0;
  char value = 0;  // low 8 bits of the pair's second number; read by nothing
};

// The follower network. The edge list of node t holds, in file order, the
// edges whose target is t; their sources are the users who see t's reposts.
// Edges are stored once, in file order; the lists are one contiguous index
// (list_offsets[t] .. list_offsets[t + 1] into list_edges).
class NetworkData {
 public:
  int node_count = 0;
  int edge_count = 0;
  std::vector<Edge> edges;
  std::vector<int64_t> list_offsets;  // node_count + 1 entries once loaded
  std::vector<int> list_edges;        // indices into edges

  // Prints the progress lines and reads the file. On bad input returns false
  // with "PATH:LINE: what is wrong" (or "PATH: cannot open: ...") in error
  // and leaves the network empty.
  bool ReadNetwork(const char* path, std::string& error);

  int64_t list_size(int t) const { return list_offsets[t + 1] - list_offsets[t]; }
  const Edge& list_edge(int t, int64_t i) const { return edges[list_edges[list_offsets[t] + i]]; }

 private:
  void clear();
};

extern NetworkData network;

// Sources of edges become user indices, so they must lie below this.
constexpr int kMaxEdgeSource = 1800000;

bool load_network(std::string& error);
void printNetwork();

#endif
