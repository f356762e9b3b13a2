/*
 * Checks the path from a network text file to edge lists grouped by target node, and the dump of
 * those lists. IntScanner is tested first, alone, because ReadNetwork reports its results and line
 * numbers in the error messages. The network tests write a file, call load and then look at the
 * lists, the captured progress text or the error. The file holds a node count and an edge count,
 * then one record per node: a source id, a pair count, and that many target and value pairs.
 */
#include "driver/network.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/int_scanner.h"
#include "support/test_files.h"

namespace {

using Lists = std::vector<std::vector<std::pair<int, int>>>;  // (source, target) per node

// Goes through list_size and list_edge rather than the edges array, so it checks the lookup by
// target as well as the stored edges.
Lists lists_of(const NetworkData& net) {
  Lists lists(static_cast<size_t>(net.node_count));
  for (int t = 0; t < net.node_count; ++t) {
    for (int64_t i = 0; i < net.list_size(t); ++i) {
      const Edge& e = net.list_edge(t, i);
      lists[static_cast<size_t>(t)].push_back({e.source, e.target});
    }
  }
  return lists;
}

struct Loaded {
  bool ok;
  std::string error;
  std::string out;
};

// ReadNetwork prints progress, which is captured here to be compared and kept out of the test log.
// GoogleTest allows one stdout capture at a time, so load must not be called while another is
// open.
Loaded load(NetworkData& net, const std::string& path) {
  Loaded r;
  testing::internal::CaptureStdout();
  r.ok = net.ReadNetwork(path.c_str(), r.error);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

TEST(IntScannerTest, ReadsTheSameNumbersAndLinesWhateverTheChunkSize) {
  TempDir dir;
  const std::string path = dir.file("numbers.txt");
  write_file(path, "  12\t-7\n\n+3 2147483647\r\n-2147483648 0012 5x 9");
  // "5x" gives two results: the number 5, then kNotNumber at the x. The 9 behind it is never asked
  // for.
  const struct {
    IntScanner::Result result;
    int value;
    long line;
  } want[] = {{IntScanner::kNumber, 12, 1},         {IntScanner::kNumber, -7, 1},
              {IntScanner::kNumber, 3, 3},          {IntScanner::kNumber, 2147483647, 3},
              {IntScanner::kNumber, -2147483648, 4}, {IntScanner::kNumber, 12, 4},
              {IntScanner::kNumber, 5, 4},          {IntScanner::kNotNumber, 0, 4}};
  // A chunk of 1 puts a refill between a sign and its digits and between the digits of a number; 1
  // << 20 holds the whole file at once.
  for (size_t chunk : {1, 2, 3, 5, 7, 1 << 20}) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    IntScanner in(f, chunk);
    for (const auto& w : want) {
      int v = 0;
      EXPECT_EQ(in.next(v), w.result) << "chunk " << chunk << " value " << w.value;
      if (w.result == IntScanner::kNumber) {
        EXPECT_EQ(v, w.value) << "chunk " << chunk;
      }
      // The line is that of the value just read: after -7 it is still 1, although a line break
      // follows directly.
      EXPECT_EQ(in.line(), w.line) << "chunk " << chunk << " value " << w.value;
    }
    std::fclose(f);
  }
}

TEST(IntScannerTest, ReportsEndSignsAndRange) {
  TempDir dir;
  // A sign needs a digit directly after it, so "- 5" is not a number. The range cases start one
  // past each end of int.
  const struct {
    const char* text;
    IntScanner::Result first;
  } cases[] = {{"", IntScanner::kEnd},           {" \n\t ", IntScanner::kEnd},
               {"-", IntScanner::kNotNumber},    {"- 5", IntScanner::kNotNumber},
               {"x1", IntScanner::kNotNumber},   {"2147483648", IntScanner::kOutOfRange},
               {"-2147483649", IntScanner::kOutOfRange},
               {"99999999999999999999999", IntScanner::kOutOfRange}};
  for (const auto& c : cases) {
    const std::string path = dir.file("n.txt");
    write_file(path, c.text);
    for (size_t chunk : {1, 4, 1 << 20}) {
      std::FILE* f = std::fopen(path.c_str(), "r");
      IntScanner in(f, chunk);
      int v = 0;
      EXPECT_EQ(in.next(v), c.first) << "'" << c.text << "' chunk " << chunk;
      std::fclose(f);
    }
  }
}

TEST(ReadNetworkTest, ListsHoldEdgesByTargetInFileOrder) {
  // In the first case, "0 2 1 0 2 0" is source 0 with 2 pairs: target 1 with value 0, and target 2
  // with value 0. Record 2 then adds its edge to target 1, after that of source 0. Repeated pairs
  // and self-loops are kept as they come, and a source id such as 7 is stored even with only 2
  // nodes.
  const struct {
    const char* name;
    const char* text;
    int nodes, edges;
    Lists lists;
  } cases[] = {
      {"records with and without pairs", "3 3\n0 2 1 0 2 0\n1 0\n2 1 1 0\n", 3, 3,
       {{}, {{0, 1}, {2, 1}}, {{0, 2}}}},
      {"a target named by several records, a pair repeated, a self-loop",
       "3 6\n0 1 2 1\n1 3 2 1 2 1 1 1\n2 1 2 1\n", 3, 6,
       {{}, {{1, 1}}, {{0, 2}, {1, 2}, {1, 2}, {2, 2}}}},
      {"layout does not matter", "3\n3 0\n2\t0 7\n1 7\n\n 1  1 2\t7 \n2\n0", 3, 3,
       {{{0, 0}}, {{0, 1}}, {{1, 2}}}},
      {"record ids are not looked up", "2 2\n7 1 0 0\n5 1 0 0\n", 2, 2, {{{7, 0}, {5, 0}}, {}}},
      {"fewer pairs than the edge count", "2 10\n0 1 1 0\n1 0\n", 2, 10, {{}, {{0, 1}}}},
      {"records after the last are not read", "1 1\n0 1 0 0\n1 1 0 0 garbage", 1, 1, {{{0, 0}}}},
      {"no nodes", "0 0\n", 0, 0, {}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.file("net.txt");
    write_file(path, c.text);
    NetworkData net;
    const Loaded r = load(net, path);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
    EXPECT_EQ(net.node_count, c.nodes) << c.name;
    // This is the header's number, not the count of edges stored: the file with one pair and a
    // header of 10 keeps 10.
    EXPECT_EQ(net.edge_count, c.edges) << c.name;
    EXPECT_EQ(lists_of(net), c.lists) << c.name;
  }
}

TEST(ReadNetworkTest, KeepsTheLowByteOfThePairValue) {
  TempDir dir;
  write_file(dir.file("net.txt"), "2 3\n0 3 1 300 1 -1 1 255\n1 0\n");
  NetworkData net;
  ASSERT_TRUE(load(net, dir.file("net.txt")).ok);
  ASSERT_EQ(net.edges.size(), 3u);
  // 300 is 256 + 44, so 44 remains, and -1 becomes 255. The cast makes the comparison independent
  // of whether char is signed. All three edges share target 1, so they stand in file order.
  EXPECT_EQ(static_cast<unsigned char>(net.edges[0].value), 44);
  EXPECT_EQ(static_cast<unsigned char>(net.edges[1].value), 255);
  EXPECT_EQ(static_cast<unsigned char>(net.edges[2].value), 255);
}

TEST(ReadNetworkTest, PrintsProgressEveryTenThousandRecordsAndAtTheLast) {
  TempDir dir;
  // The text appears at records 0, 10000, 20000 and the last, counting the current record as done:
  // 10001 of 25000 gives 40.0. With one node the first record is also the last and prints once.
  const struct {
    int nodes;
    std::string progress;
  } cases[] = {
      {0, ""},
      {1, "\r100.0 percents completed..."},
      {3, "\r33.3 percents completed...\r100.0 percents completed..."},
      {25000,
       "\r0.0 percents completed...\r40.0 percents completed...\r80.0 percents "
       "completed...\r100.0 percents completed..."},
  };
  for (const auto& c : cases) {
    std::string text = std::to_string(c.nodes) + " 0\n";
    for (int i = 0; i < c.nodes; ++i) text += std::to_string(i) + " 0\n";
    const std::string path = dir.file("net.txt");
    write_file(path, text);
    NetworkData net;
    const Loaded r = load(net, path);
    ASSERT_TRUE(r.ok) << r.error;
    // The closing line break comes even when there are no records and thus no progress text.
    EXPECT_EQ(r.out, "Reading network from \"" + path + "\"...\n node number = " +
                         std::to_string(c.nodes) + ", edge number = 0\n" + c.progress + "\n");
  }
}

TEST(ReadNetworkTest, BadInputIsReportedWithItsLine) {
  const struct {
    const char* text;
    const char* message;  // after "PATH:"
  } cases[] = {
      {"", "1: node count missing: the file ends"},
      {"\n\nnodes 3", "3: node count is not a decimal integer"},
      {"2", "1: edge count missing: the file ends"},
      {"2 1.5", "1: record 0 of 2: node id is not a decimal integer"},
      {"99999999999 1", "1: node count is out of the int range"},
      {"-1 0", "1: negative node count -1"},
      {"1 -4", "1: negative edge count -4"},
      {"2 1\n0 1 1 5\n", "2: record 1 of 2: node id missing: the file ends"},
      {"2 1\n0 1 1 5\n1", "3: record 1 of 2: pair count missing: the file ends"},
      {"2 1\n0 1 1", "2: record 0 of 2: pair value missing: the file ends"},
      {"2 1\n0 1\n1 x", "3: record 0 of 2: pair value is not a decimal integer"},
      {"2 1\n0 -1\n", "2: record 0 of 2: negative pair count -1"},
      {"2 1\n0 1 2 5\n1 0\n", "2: record 0 of 2: target 2 outside 0..1"},
      {"2 1\n0 1 -1 5\n1 0\n", "2: record 0 of 2: target -1 outside 0..1"},
      {"2 1\n0 2 1 5 1 5\n1 0\n", "2: record 0 of 2: its 2 pairs exceed the edge count 1"},
      {"2 2\n0 1 1 5\n1 2 0 5 0 5\n", "3: record 1 of 2: its 2 pairs exceed the edge count 2"},
      {"2 1\n1800000 1 0 5\n1 0\n",
       "2: record 0 of 2: node id 1800000 outside 0..1799999 cannot be the source of edges"},
      {"2 1\n-3 1 0 5\n1 0\n",
       "2: record 0 of 2: node id -3 outside 0..1799999 cannot be the source of edges"},
      // A header far larger than the file must not make the reader reserve it.
      {"2000000000 2000000000\n0 0\n", "2: record 1 of 2000000000: node id missing: the file ends"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.file("net.txt");
    write_file(path, c.text);
    NetworkData net;
    const Loaded r = load(net, path);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.error, path + ":" + c.message) << c.text;
    // A failed load leaves no partial network, even when an earlier record was read in full.
    EXPECT_EQ(net.node_count, 0);
    EXPECT_TRUE(net.edges.empty());
  }
}

// A pipe has no size to hold the header's two billion against, so the reader has to meet the end
// of the input and report it rather than reserve memory for the claim.
TEST(ReadNetworkTest, BogusHeaderOnAStreamOfUnknownSize) {
  TempDir dir;
  const std::string path = dir.file("fifo");
  // Asserted before the thread starts: returning early with a running, unjoined thread would end
  // the whole program.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Opening a FIFO for writing blocks until someone opens it for reading, so the writer needs its
  // own thread while load reads in this one.
  std::thread writer([&path] {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return;
    std::fputs("2000000000 2000000000\n0 1 1 0\n", f);
    std::fclose(f);
  });
  NetworkData net;
  const Loaded r = load(net, path);
  writer.join();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, path + ":2: record 1 of 2000000000: node id missing: the file ends");
}

// A record's id is checked only if it has pairs, since only then does it become the source of an
// edge. The same ids with one pair are errors in the bad input cases.
TEST(ReadNetworkTest, RecordsWithoutPairsMayCarryAnyId) {
  TempDir dir;
  write_file(dir.file("net.txt"), "2 0\n-3 0\n1800000 0\n");
  NetworkData net;
  EXPECT_TRUE(load(net, dir.file("net.txt")).ok);
}

TEST(ReadNetworkTest, FilesThatCannotBeOpenedOrReadAreReported) {
  TempDir dir;
  // On Linux a directory can be opened for reading and fails at the first read, hence the
  // different message.
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {dir.file("absent.txt"), dir.file("absent.txt") + ": cannot open: No such file or directory"},
      {dir.path(), dir.path() + ": cannot read: Is a directory"},
  };
  for (const auto& c : cases) {
    NetworkData net;
    const Loaded r = load(net, c.path);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    // Only the opening line is printed; the node and edge numbers follow once the header has been
    // read.
    EXPECT_EQ(r.out, "Reading network from \"" + c.path + "\"...\n");
  }
}

TEST(PrintNetworkTest, DumpsEveryListWithTwoBlanksAfterEachEdge) {
  TempDir dir;
  write_file(dir.file("net.txt"), "3 3\n0 2 1 0 2 0\n1 0\n2 1 1 0\n");
  // Loads into the global network, because printNetwork takes no argument and dumps that one.
  ASSERT_TRUE(load(network, dir.file("net.txt")).ok);
  // Starts after load has closed its own capture; the two must not overlap.
  testing::internal::CaptureStdout();
  printNetwork();
  // Node 0 has no edges but still gets its line, with the blank after the number.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "0 \n1 source = 0, target = 1,  source = 2, target = 1,  \n"
            "2 source = 0, target = 2,  \n");
}

}  // namespace
