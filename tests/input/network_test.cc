/*
 * Tests the number scanner, the network reader and the network printer on small inputs written to
 * a temporary directory. The first tests compare lists, messages and captured stdout with literal
 * values. The parallel tests instead run the same text through read_network_serially and
 * NetworkData::ReadNetwork and compare the two outcomes, while the input is cut into pieces of
 * chosen sizes or reads fail from a chosen byte on. The worker count is set once for the whole
 * test program by a global environment.
 */
#include "input/network.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "input/int_scanner.h"
#include "run/documented_interface.h"
#include "support/serial_network.h"
#include "support/test_files.h"
#include "util/parallel.h"

namespace {

using Lists = std::vector<std::vector<std::pair<int, int>>>;  // (source, target) per node

// Keeps the stored order and repeated pairs, so a comparison covers the file order and not just
// the set of edges. The target of each pair is simply the node whose list it was found in.
Lists lists_of(const NetworkData& net) {
  Lists lists(static_cast<size_t>(net.node_count));
  for (int t = 0; t < net.node_count; ++t) {
    for (int64_t i = 0; i < net.list_size(t); ++i) {
      lists[static_cast<size_t>(t)].push_back({net.list_source(t, i), t});
    }
  }
  return lists;
}

struct Loaded {
  bool ok;
  std::string error;
  std::string out;
};

// Only the read itself runs between the two capture calls, so out holds the reader's own output.
// GoogleTest allows one stdout capture at a time, so no path may leave this function between them.
Loaded load(NetworkData& net, const std::string& path) {
  Loaded r;
  testing::internal::CaptureStdout();
  r.ok = net.ReadNetwork(path.c_str(), r.error);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

// Small buffers cut numbers, signs and line ends at many places, and the results must not change.
// line() is the line of the word just read, not of the blanks after it: -7 is followed by two
// newlines and still reports 1, while the 3 after them reports 3. In "5x" the digits give 5, and
// the next call fails at the x.
TEST(IntScannerTest, ReadsTheSameNumbersAndLinesWhateverTheChunkSize) {
  TempDir dir;
  const std::string path = dir.file("numbers.txt");
  write_file(path, "  12\t-7\n\n+3 2147483647\r\n-2147483648 0012 5x 9");
  const struct {
    IntScanner::Result result;
    int value;
    long line;
  } want[] = {{IntScanner::kNumber, 12, 1},         {IntScanner::kNumber, -7, 1},
              {IntScanner::kNumber, 3, 3},          {IntScanner::kNumber, 2147483647, 3},
              {IntScanner::kNumber, -2147483648, 4}, {IntScanner::kNumber, 12, 4},
              {IntScanner::kNumber, 5, 4},          {IntScanner::kNotNumber, 0, 4}};
  for (size_t chunk : {1, 2, 3, 5, 7, 1 << 20}) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    IntScanner in(f, chunk);
    for (const auto& w : want) {
      int v = 0;
      EXPECT_EQ(in.next(v), w.result) << "chunk " << chunk << " value " << w.value;
      // The value counts only for kNumber; the 0 in the last row is a filler.
      if (w.result == IntScanner::kNumber) {
        EXPECT_EQ(v, w.value) << "chunk " << chunk;
      }
      EXPECT_EQ(in.line(), w.line) << "chunk " << chunk << " value " << w.value;
    }
    std::fclose(f);
  }
}

// A sign must be followed directly by a digit, so "-" and "- 5" both fail. The range rows lie one
// past each end of int, and the long row of nines is too large even for 64 bits, so a scanner that
// adds up digits without a check would wrap.
TEST(IntScannerTest, ReportsEndSignsAndRange) {
  TempDir dir;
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

TEST(IntScannerTest, LongNumbersReadInWordsGiveWhatTheCharacterLoopGives) {
  // With a one-byte buffer every number takes the character loop; with a
  // large one most take the two-word path. Every call must agree.
  std::string text;
  for (const char* word :
       {"1", "12345678", "123456789", "2147483647", "2147483648", "-2147483648", "-2147483649",
        "000000000000007", "0000000000000007", "999999999999999", "9999999999999999", "+42",
        "-0", "12345678x", "1234567890123456789012", "7-8", "55+66", "999999999999999-5",
        "12345678+1", "-", "abc", "x9", "\r\n"}) {
    static const char* const kBlanks[] = {"\n", " ", "\t\n", "\r\n ", "  \n\t"};
    text += word;
    // The length of the text so far picks the blanks, so they vary from word to word yet are the
    // same in each run.
    text += kBlanks[text.size() % 5];
  }
  // Doubling the text puts each word at a second offset, where the end of a buffer may cut it at
  // another place.
  text = text + text;
  TempDir dir;
  const std::string path = dir.file("numbers.txt");
  write_file(path, text);
  struct Call {
    IntScanner::Result result;
    int value;
    long line;
    bool operator==(const Call& o) const {
      return result == o.result && value == o.value && line == o.line;
    }
  };
  // Records the calls up to kEnd. Calling goes on after a word that fails, so the position a
  // failure leaves behind is compared as well, through the calls that follow. The cap of 1000
  // calls ends the loop should the scanner stop advancing. Values of failed calls are recorded as
  // 0, so that only meaningful ones are compared.
  const auto calls = [&path](size_t chunk) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    IntScanner in(f, chunk);
    std::vector<Call> out;
    while (true) {
      int v = 0;
      const IntScanner::Result r = in.next(v);
      out.push_back({r, r == IntScanner::kNumber ? v : 0, in.line()});
      if (r == IntScanner::kEnd || out.size() > 1000) break;
    }
    std::fclose(f);
    return out;
  };
  const std::vector<Call> want = calls(1);
  // Guards against a reference that ends early, with which the comparison below would pass while
  // testing very little.
  ASSERT_GT(want.size(), 40u);
  for (size_t chunk : {size_t{3}, size_t{17}, size_t{18}, size_t{19}, size_t{23}, size_t{64},
                       size_t{1} << 20}) {
    const std::vector<Call> got = calls(chunk);
    ASSERT_EQ(got.size(), want.size()) << "chunk " << chunk;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_TRUE(got[i] == want[i]) << "chunk " << chunk << ", call " << i << ": result "
                                     << got[i].result << " value " << got[i].value << " line "
                                     << got[i].line << ", want " << want[i].result << " "
                                     << want[i].value << " " << want[i].line;
    }
  }
}

// A record is a node id, a pair count and that many pairs, each a target followed by a value. The
// id becomes the source on the target's list: "0 2 1 0 2 0" puts source 0 on the lists of nodes 1
// and 2. The id need not match the record's position, nor even be below the node count, as the
// rows with ids 7 and 5 show.
TEST(ReadNetworkTest, ListsHoldEdgesByTargetInFileOrder) {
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
    // The header's edge count is kept as given: it stays 10 in the case where only one pair is
    // read.
    EXPECT_EQ(net.edge_count, c.edges) << c.name;
    EXPECT_EQ(lists_of(net), c.lists) << c.name;
  }
}

// Progress is due after the records with index 0, 10000, 20000 and after the last. With 25000
// records that is 1/25000, printed as 0.0, then 10001/25000 = 40.0, 20001/25000 = 80.0 and 100.0.
// A single record is both first and last and prints one line, and without records only the closing
// newline remains.
TEST(ReadNetworkTest, PrintsProgressEveryTenThousandRecordsAndAtTheLast) {
  TempDir dir;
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
    // A failed read leaves the object empty, so a caller cannot pick up lists from the records
    // before the fault.
    EXPECT_EQ(net.node_count, 0);
    EXPECT_TRUE(net.list_sources.empty());
    EXPECT_TRUE(net.list_offsets.empty());
  }
}

// A FIFO has no size that the header could be measured against, so the two billion promised
// records can only be found missing by reading to the end.
TEST(ReadNetworkTest, BogusHeaderOnAStreamOfUnknownSize) {
  TempDir dir;
  const std::string path = dir.file("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Opening a FIFO blocks until the other end is opened too, so the writer needs a thread of its
  // own. The join must come after the load: before it, both sides would wait forever.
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

// The id range binds only nodes that are the source of an edge. Both -3 and 1800000 lie outside
// 0..1799999, but with a pair count of 0 they never become one.
TEST(ReadNetworkTest, RecordsWithoutPairsMayCarryAnyId) {
  TempDir dir;
  write_file(dir.file("net.txt"), "2 0\n-3 0\n1800000 0\n");
  NetworkData net;
  EXPECT_TRUE(load(net, dir.file("net.txt")).ok);
}

// On Linux a directory can be opened for reading and fails at the first read, which reaches the
// second message without a special file. Neither case gets as far as the header, so the line with
// the node and edge numbers is absent from the output.
TEST(ReadNetworkTest, FilesThatCannotBeOpenedOrReadAreReported) {
  TempDir dir;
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
    EXPECT_EQ(r.out, "Reading network from \"" + c.path + "\"...\n");
  }
}

// A node without edges still gets its line, with the number and one blank. The blanks after the
// last edge are part of the expected text too.
TEST(PrintNetworkTest, DumpsEveryListWithTwoBlanksAfterEachEdge) {
  TempDir dir;
  write_file(dir.file("net.txt"), "3 3\n0 2 1 0 2 0\n1 0\n2 1 1 0\n");
  NetworkData network;
  ASSERT_TRUE(load(network, dir.file("net.txt")).ok);
  testing::internal::CaptureStdout();
  printNetwork(network);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "0 \n1 source = 0, target = 1,  source = 2, target = 1,  \n"
            "2 source = 0, target = 2,  \n");
}


// The pieces are parsed on several workers, as in a run.
constexpr int kParsingWorkers = 4;
class Workers : public testing::Environment {
 public:
  void SetUp() override { parallel::set_threads(kParsingWorkers); }
};
// The initializer runs before main starts the tests, which is what gets the environment registered
// in time. GoogleTest takes ownership of the object and deletes it, so it must not be deleted
// here.
const testing::Environment* const kWorkers = testing::AddGlobalTestEnvironment(new Workers);

// The reader as it was, one number after the other (support/serial_network.h):
// the reference the parallel reader must match in lists, messages and output.
using Outcome = SerialNetwork;

// Takes an open stream so that a test can pass one whose reads fail. The caller still owns the
// stream and closes it.
Outcome serial_read(const std::string& path, std::FILE* file) {
  return read_network_serially(path, file);
}

// A file that cannot be opened aborts the program: the tests write it just before, and without a
// reference there is nothing to compare with.
Outcome serial_read(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) std::abort();
  Outcome o = serial_read(path, f);
  std::fclose(f);
  return o;
}

// Packs what ReadNetwork gives into the struct the reference fills, so the two can be compared
// with ==. The options are copied because the thread count is set here, whatever the caller
// passed. After a failed read node_count is 0, which leaves the lists empty.
Outcome parallel_read(const std::string& path, const NetworkReadOptions& options) {
  NetworkData net;
  Outcome o;
  NetworkReadOptions on_workers = options;
  on_workers.threads = parallel::usable_threads(kParsingWorkers);
  testing::internal::CaptureStdout();
  o.ok = net.ReadNetwork(path.c_str(), o.error, on_workers);
  o.out = testing::internal::GetCapturedStdout();
  o.nodes = net.node_count;
  o.edges = net.edge_count;
  o.lists.assign(static_cast<size_t>(net.node_count), {});
  for (int t = 0; t < net.node_count; ++t) {
    for (int64_t i = 0; i < net.list_size(t); ++i) {
      o.lists[static_cast<size_t>(t)].push_back(net.list_source(t, i));
    }
  }
  return o;
}

// Piece sizes that cut numbers, blanks and records at every place, and the
// size a run picks.
const size_t kChunkSizes[] = {1, 2, 3, 4, 5, 7, 11, 29, 0};

TEST(ParallelReadTest, MatchesTheSerialReaderWhereverThePiecesEnd) {
  // Records 0 and 1 hold 300 and 254 pairs, 554 in all and within the edge count of 600, so the
  // text is valid as it stands. Cut in half, as one case below does, it ends inside record 0.
  const std::string big_record = [] {
    // Pair counts of 254 and more do not fit the walk's small bytes.
    std::string t = "3 600\n0 300";
    for (int i = 0; i < 300; ++i) t += i % 7 == 0 ? "\n2 5" : " 1 1";
    return t + "\n1 254" + [] {
      std::string pairs;
      for (int i = 0; i < 254; ++i) pairs += " 0 9";
      return pairs;
    }() + "\n2 0\n";
  }();
  // The record with index 20001 names target 25000, one past the last node, so the reader has to
  // stop there with the progress lines for indexes 0, 10000 and 20000 already printed and none
  // after them.
  const std::string many_records = [] {
    // An error past the 10,000th record: the progress lines printed before it count.
    std::string t = "25000 30000\n";
    for (int i = 0; i < 25000; ++i) {
      t += std::to_string(i) + (i == 20001 ? " 1 25000 1\n" : " 1 " + std::to_string(i) + " 3\n");
    }
    return t;
  }();
  // No expected message is written here; the serial reader supplies it. Rows with two faults
  // therefore settle which of them is reported first, even when the pieces holding them are parsed
  // by different workers. The row built with an explicit length needs it, because a plain C string
  // would end at its NUL byte.
  const std::string cases[] = {
      "3 3\n0 2 1 0 2 0\n1 0\n2 1 1 0\n",
      "3 6\r\n0 1 2 1\r\n1 3 2 1 2 1 1 1\r\n2 1 2 1\r\n",
      "3\n3 0\n2\t0 7\n1 7\n\n 1  1 2\t7 \n2\n0",
      "2 4\n0 2 1-5 1+7\n1 2 0-1-1 9\n",  // numbers need no blank before a sign
      "1 1\n0 1 0 0\n1 1 0 0 garbage",
      "0 0\n",
      "",
      "   \n\t ",
      "7",
      "2 1.5",
      "x 1",
      "99999999999 1",
      "2147483647 -2147483648\n",
      "-1 0",
      "1 -4",
      "2 1\n0 1 1 5\n",
      "2 1\n0 1 1 5\n1",
      "2 1\n0 1 1",
      "2 1\n0 1 1 -",
      "2 1\n0 1 1 +",
      "2 1\n0 1\n1 x",
      "2 1\n0 -1\n",
      "2 1\n0 -1 x\n",
      "2 1\n0 1 2 5\n1 0\n",
      "2 1\n0 1 -1 5\n1 0\n",
      "2 1\n0 1 2 x\n1 0\n",  // the pair's value is read before its target is checked
      "2 1\n0 2 1 5 1 5\n1 0\n",
      "2 2\n0 1 1 5\n1 2 0 5 0 5\n",
      "2 1\n1800000 1 0 5\n1 0\n",
      "2 1\n-3 1 0 5\n1 0\n",
      "2 1\n1800000 2 0 5 0 5\n1 0\n",  // a bad node id comes before the edge count
      "1800005 1\n1800001 1 0 0\n",       // a valid target but an invalid node id
      "2 0\n-3 0\n1800000 0\n",
      "3 3\n0 1 5 0\n1 -2\n",       // a bad target before a bad pair count
      "3 3\n0 1 1 0\n1 -2\n2 1 9 0\n",  // and after
      "2000000000 2000000000\n0 0\n",
      "2 2\n0 1 00000000000000000000001 2147483647\n1 1 1 -2147483648\n",
      "2 2\n0 1 1 2147483648\n1 0\n",
      "2 2\n0 1 1 -2147483649\n1 0\n",
      "2 2\n0 1 12345678 1\n1 0\n",
      "2 2\n0 1 123456789 1\n1 0\n",
      "2 2\n0 1 99999999 1\n1 0\n",
      std::string("2 2\n0 1 1 5\n1 1 0\0 5\n", 20),
      "2 2\n0 1 1 5\n1 1 0 abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz\n",
      "2 2\n0 1 1 5\n1 1 0 -abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz",
      big_record,
      big_record.substr(0, big_record.size() / 2),
      many_records,
  };
  TempDir dir;
  const std::string path = dir.file("net.txt");
  for (const std::string& text : cases) {
    write_file(path, text);
    const Outcome want = serial_read(path);
    for (size_t chunk : kChunkSizes) {
      // Pieces of under 5 bytes are skipped for the large text only, to keep the run short. A
      // chunk of 0 is exempt because it means the size a run picks, not a small piece.
      if (text.size() > 100000 && chunk != 0 && chunk < 5) continue;  // a million pieces
      NetworkReadOptions options;
      options.chunk_bytes = chunk;
      EXPECT_EQ(parallel_read(path, options), want)
          << "chunk " << chunk << ", input '" << text.substr(0, 80) << "'";
    }
  }
}

// Random networks with one fault somewhere, in random layouts.
std::string random_network(std::mt19937& rng) {
  // Gives 0 to n - 1, so n must be positive. The standard fixes the sequence of mt19937, and
  // taking the remainder keeps it the same everywhere, whereas the std distributions may differ
  // between libraries.
  auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const int n = 1 + below(30);
  std::vector<std::string> words;
  int pairs = 0;
  std::vector<std::vector<std::string>> records;
  for (int i = 0; i < n; ++i) {
    std::vector<std::string> rec;
    const int k = below(10) == 0 ? 0 : below(5);
    // About one id in twenty is drawn from kMaxEdgeSource - 1 to kMaxEdgeSource + 1. An id outside
    // the range is an error only if its record has pairs, so the pair count drawn above decides
    // whether it matters.
    rec.push_back(std::to_string(below(20) == 0 ? kMaxEdgeSource - 1 + below(3) : below(n)));
    rec.push_back(std::to_string(k));
    for (int j = 0; j < k; ++j) {
      rec.push_back(std::to_string(below(n)));
      rec.push_back(std::to_string(below(8) == 0 ? below(600) - 300 : below(4)));
    }
    pairs += k;
    records.push_back(rec);
  }
  words.push_back(std::to_string(n));
  // The stated edge count is the true one plus -1, 0, 1 or 2. The draw of -1 makes the pairs
  // exceed it, unless there are none and the result is held at 0.
  words.push_back(std::to_string(std::max(0, pairs + below(4) - 1)));
  for (const auto& rec : records) words.insert(words.end(), rec.begin(), rec.end());
  // One fault, or none.
  const char* const faults[] = {"x",  "1.5", "99999999999", "-",  "+", "2147483648", "-7",
                                "-0", "0001", "1800000",    "",   "5x", "\n\n", "-2147483648"};
  // Five texts in six have one word replaced, and it may be a header number as well as one in a
  // record. Not each replacement is an error: "-0" and "0001" are valid integers. The empty word
  // and the newlines drop a number, so those after it shift by one place and are read in another
  // role.
  if (below(6) != 0) {
    const size_t at = static_cast<size_t>(below(static_cast<int>(words.size())));
    words[at] = faults[below(sizeof faults / sizeof faults[0])];
    // One in four of these texts ends right after the replaced word, so faults meet the end of the
    // input too.
    if (below(4) == 0) words.resize(at + 1);
  }
  const char* const blanks[] = {" ", " ", " ", "\n", "\t", "\r\n", "  ", "\n\n"};
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += blanks[below(sizeof blanks / sizeof blanks[0])];
    text += words[i];
  }
  // Without the newline the last word touches the end of the input, and its end can be told only
  // from the end itself.
  if (below(2) == 0) text += "\n";
  return text;
}

TEST(ParallelReadTest, MatchesTheSerialReaderOnRandomFaults) {
  TempDir dir;
  const std::string path = dir.file("net.txt");
  // The fixed seed makes a round number in a failure message stand for the same text in the next
  // run.
  std::mt19937 rng(20240601);
  for (int round = 0; round < 300; ++round) {
    const std::string text = random_network(rng);
    write_file(path, text);
    const Outcome want = serial_read(path);
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{6}, size_t{0}}) {
      NetworkReadOptions options;
      options.chunk_bytes = chunk;
      EXPECT_EQ(parallel_read(path, options), want)
          << "round " << round << ", chunk " << chunk << ", input '" << text << "'";
    }
  }
}

// A stream whose reads fail with EIO from byte `fail_at` on, for the reference.
struct FailingStream {
  std::string text;
  size_t fail_at;
  size_t pos = 0;
};

// The stream holds only a pointer to s, so s must outlive the fclose. fopencookie is a glibc
// extension; the callbacks left null by io{} mean that closing the stream does nothing to s.
std::FILE* open_failing(FailingStream& s) {
  cookie_io_functions_t io{};
  io.read = [](void* cookie, char* buf, size_t size) -> ssize_t {
    FailingStream& st = *static_cast<FailingStream*>(cookie);
    // Tested before the end of the text, so a fail_at equal to the text size gives an error where
    // the end would be. With fail_at one higher this is never true, and the count of 0 returned
    // below means a normal end.
    if (st.pos >= st.fail_at) {
      errno = EIO;
      return -1;
    }
    // Cuts a read short at fail_at, so the bytes before it are still delivered and the next call
    // fails. With fail_at 3, a first read of 4096 bytes gets 3.
    const size_t n = std::min(size, std::min(st.text.size(), st.fail_at) - st.pos);
    std::memcpy(buf, st.text.data() + st.pos, n);
    st.pos += n;
    return static_cast<ssize_t>(n);
  };
  return fopencookie(&s, "r", io);
}

TEST(ParallelReadTest, AFailingReadStopsWhereTheSerialReaderStopped) {
  // A read that fails loses the block it was reading: what matters is what
  // lies around the block boundary before the failure, so the records are
  // shifted across the first two boundaries.
  const size_t block = IntScanner::kDefaultChunk;
  TempDir dir;
  const std::string path = dir.file("net.txt");
  for (int shift = 0; shift < 12; ++shift) {
    std::string text = "300000 600000\n" + std::string(static_cast<size_t>(shift), ' ');
    for (int i = 0; text.size() < 2 * block + 200; ++i) {
      // Both targets stay below the node count of 300000, so no record stops the read because of
      // its target, and the two pairs fit the 600000 edges promised for 300000 records.
      text += std::to_string(i) + " 2 " + std::to_string(i % 977) + " 1 " +
              std::to_string((i * 7) % 300000) + " 12345\n";
    }
    write_file(path, text);
    // The offsets run from a failure before the first byte to one past the text. The last is never
    // reached, so there the serial reader meets the plain end of the file.
    for (size_t fail_at : {size_t{0}, size_t{3}, block - 1, block, block + 5, 2 * block + 17,
                           text.size(), text.size() + 1}) {
      FailingStream stream{text, fail_at};
      std::FILE* f = open_failing(stream);
      ASSERT_NE(f, nullptr);
      const Outcome want = serial_read(path, f);
      std::fclose(f);
      NetworkReadOptions options;
      options.fail_read_at = static_cast<int64_t>(fail_at);
      const Outcome got = parallel_read(path, options);
      EXPECT_EQ(got.ok, want.ok) << "shift " << shift << ", failing at " << fail_at;
      EXPECT_EQ(got.error, want.error) << "shift " << shift << ", failing at " << fail_at;
      EXPECT_EQ(got.out, want.out) << "shift " << shift << ", failing at " << fail_at;
    }
  }
  // What the serial reader did with the last number it needed, or a word
  // that is not one, right at the edge of the failed block: the digits of a
  // number, or the 40 characters it looks at of a word, running up to the
  // edge mean reading the failed block.
  const struct {
    std::string last;  // the last word the network needs
    size_t ends_at;    // where that word ends, relative to the block boundary
  } edges[] = {
      {"7", block - 1}, {"7", block}, {"7", block + 1}, {"77", block},
      {"x", block - 1}, {"x", block}, {"-", block},  {"-", block - 1},
      {"99999999999", block}, {"99999999999", block - 1},
      {std::string(45, 'y'), block + 4},  // its 41st character lies at the edge
      {std::string(45, 'y'), block + 5},
  };
  for (const auto& c : edges) {
    const std::string head = "1 1\n";
    const std::string record = "0 1 0 " + c.last;
    // The padding makes the text exactly ends_at bytes long at this point. For "7" and block, head
    // and record take 4 + 7 bytes, so block - 11 blanks put the 7 on the last byte of the first
    // block.
    std::string text = head + std::string(c.ends_at - head.size() - record.size(), ' ') + record;
    text += "\n" + std::string(block, '9');
    write_file(path, text);
    // The failing byte lies in the second block, within the nines added above. With "7" ending at
    // block - 1, the newline that ends the number is still in the first block; ending at block,
    // the newline is the first byte of the second.
    const size_t fail_at = block + 100;
    FailingStream stream{text, fail_at};
    std::FILE* f = open_failing(stream);
    ASSERT_NE(f, nullptr);
    const Outcome want = serial_read(path, f);
    std::fclose(f);
    NetworkReadOptions options;
    options.fail_read_at = static_cast<int64_t>(fail_at);
    EXPECT_EQ(parallel_read(path, options), want) << c.last << " ending at " << c.ends_at;
  }

  // A network that ends before the failing block is read whole.
  std::string text = "2 1\n0 1 1 3\n1 0\n";
  text += std::string(3 * block, ' ') + "tail";
  write_file(path, text);
  NetworkReadOptions options;
  // The failing byte lies among the blanks, a whole block past the first one and well behind the
  // last number the two records need.
  options.fail_read_at = static_cast<int64_t>(2 * block);
  const Outcome got = parallel_read(path, options);
  EXPECT_TRUE(got.ok) << got.error;
  // Record 0 has the only pair, with target 1, so source 0 is on the list of node 1 and node 0 has
  // none.
  EXPECT_EQ(got.lists, (std::vector<std::vector<int>>{{}, {0}}));
}

TEST(ParallelReadTest, AFailingStreamIsReportedLikeAFailingFile) {
  TempDir dir;
  const std::string path = dir.file("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const std::string text = "2 1\n0 1 1 3\n1 0\n";
  std::thread writer([&path, &text] {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return;
    std::fputs(text.c_str(), f);
    std::fclose(f);
  });
  NetworkReadOptions options;
  // Byte 5 is inside record 0, so the four bytes of the header come before the failure. The
  // expected output still has no line with the node and edge numbers, because the failed read
  // loses the whole block, header included.
  options.fail_read_at = 5;
  const Outcome got = parallel_read(path, options);
  writer.join();
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.error, path + ": cannot read: Input/output error");
  EXPECT_EQ(got.out, "Reading network from \"" + path + "\"...\n");
}

}  // namespace
