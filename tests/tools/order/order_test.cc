// infpsm-order on small data whose answer is known: the counts and shares of
// a hand-worked fixture, p-values that follow from how the data are made,
// the strata, and the same table at every thread count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "order_command.h"
#include "order_run.h"
#include "util/splitmix64.h"

namespace {

// Users 0 .. 6; a record lists whom its user follows. 0 and 3 follow each
// other; 2 lists 0 twice (one edge); 5 follows itself (no edge).
const char* const kNetwork =
    "7 9\n"
    "0 1 3 0\n"
    "1 1 0 0\n"
    "2 2 0 0 0 0\n"
    "3 1 0 0\n"
    "4 1 1 0\n"
    "5 2 4 0 5 0\n"
    "6 1 2 0\n";

// Post A: 0 reposts at the post's own time (the author: no part), 6 before
// it (no part); of 1, 2, 3, 4, 5 the edges between them are 4 -> 1 (the
// followee 1 first, at 10:30 against 11:00) and 5 -> 4 (the follower 5
// first, 10:45 against 11:00), both in the 5 h window of their later repost
// (delay 1 h). Post B: 1 -> 0 at equal times (tied, 5 h), 2 -> 0 (0 first,
// the later repost at delay 23 h: 24 h window), 6 -> 2 (2 first, delay
// 50 h: 72 h window); 0 <-> 3 is reciprocal (5 h).
const char* const kLog =
    "A 2012-05-03-10:00:00 0 4\n"
    "0 2012-05-03-10:00:00 1 2012-05-03-10:30:00 2 2012-05-03-10:30:00 3 2012-05-03-12:10:00 "
    "4 2012-05-03-11:00:00 5 2012-05-03-10:45:00 6 2012-05-03-09:00:00\n"
    "B 2012-05-04-10:00:00 0 4\n"
    "0 2012-05-04-11:00:00 3 2012-05-04-12:00:00 1 2012-05-04-11:00:00 2 2012-05-05-09:00:00 "
    "6 2012-05-06-12:00:00\n";

std::string files(const std::string& network, const std::string& log) {
  write_file(temp("network.txt"), network);
  write_file(temp("log.txt"), log);
  return "-g " + q(temp("network.txt")) + " -a " + q(temp("log.txt"));
}

// A star: users 1 .. 10 follow user 0 (and nobody follows them); in each of
// `posts` posts user 0 reposts `first` ? before : after all of them.
std::string star_log(int posts, bool first) {
  std::string log;
  for (int p = 0; p < posts; p++) {
    const std::string day = "2012-06-" + std::string(p < 9 ? "0" : "") + std::to_string(p + 1);
    log += "p" + std::to_string(p) + " " + day + "-10:00:00 0 4\n";
    log += "0 " + day + (first ? "-10:00:01" : "-20:00:00");
    for (int u = 1; u <= 10; u++) {
      log += " " + std::to_string(u) + " " + day + "-1" + std::to_string(u - 1) + ":30:00";
    }
    log += "\n";
  }
  return log;
}

std::string star_network() {
  std::string net = "11 10\n0 0\n";
  for (int u = 1; u <= 10; u++) net += std::to_string(u) + " 1 0 0\n";
  return net;
}

}  // namespace

TEST(Order, HandWorkedCountsAndShares) {
  const CommandResult r = run(files(kNetwork, kLog) + " --windows --shuffles 99");
  ASSERT_EQ(r.status, 0) << r.err;
  auto t = table_of(r.out);
  ASSERT_EQ(t.size(), 7u) << r.out;
  struct Expected {
    const char* window;
    const char* adopters;
    const char* edges;
    const char* tied;
    const char* used;
    const char* first;
    const char* share;
    const char* reciprocal;
  } const cases[] = {
      {"all", "10", "5", "1", "4", "3", "0.75", "1"},
      {"1", "3", "0", "0", "0", "0", "NA", "0"},
      {"5", "5", "3", "1", "2", "1", "0.5", "1"},
      {"10", "0", "0", "0", "0", "0", "NA", "0"},
      {"24", "1", "1", "0", "1", "1", "1", "0"},
      {"48", "0", "0", "0", "0", "0", "NA", "0"},
      {"72", "1", "1", "0", "1", "1", "1", "0"},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.window);
    auto& row = t[c.window];
    EXPECT_EQ(row["posts"], "2");
    EXPECT_EQ(row["adopters"], c.adopters);
    EXPECT_EQ(row["edges"], c.edges);
    EXPECT_EQ(row["tied"], c.tied);
    EXPECT_EQ(row["used"], c.used);
    EXPECT_EQ(row["followee_first"], c.first);
    EXPECT_EQ(row["share"], c.share);
    EXPECT_EQ(row["reciprocal"], c.reciprocal);
    EXPECT_EQ(row["shuffles"], "99");
    // The default width, two classes per doubling, is named in the column.
    EXPECT_EQ(row["strata"], "in-degree/2");
  }
  // A window without an observed edge has no p, although shuffled times
  // may put edges into it.
  EXPECT_EQ(t["1"]["p"], "NA");
  EXPECT_EQ(t["all"]["shuffles_na"], "0");
  EXPECT_EQ(lines_of(r.out)[0], kOrderHeader);
}

TEST(Order, PValueFollowsFromTheData) {
  // 30 stars, 10 edges each. Followee first in all 300: a shuffle matches
  // that only when user 0 draws the earliest of 11 times in all 30 posts,
  // (1/11)^30, so no shuffle reaches it and p = 1 / (K + 1); the shuffles
  // put each edge either way with chance 1/2. Followee last: every shuffle
  // reaches share 0, p = 1.
  struct Case {
    const char* what;
    bool first;
    const char* strata;
    const char* share;
    const char* p;
    double median_lo, median_hi;
  } const cases[] = {
      {"followee first, one stratum", true, "none", "1", "0.01", 0.4, 0.6},
      {"followee last, one stratum", false, "none", "0", "1", 0.4, 0.6},
      // User 0 is the only one with followers: alone in its class, its time
      // never moves, and every shuffle keeps the observed share.
      {"followee first, in-degree strata", true, "in-degree", "1", "1", 1, 1},
      {"followee first, coarser in-degree strata", true, "in-degree --classes-per-doubling 1",
       "1", "1", 1, 1},
      {"followee first, adoption strata", true, "adoptions", "1", "0.01", 0.4, 0.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandResult r = run(files(star_network(), star_log(30, c.first)) +
                                " --shuffles 99 --strata " + c.strata);
    ASSERT_EQ(r.status, 0) << r.err;
    auto row = table_of(r.out)["all"];
    EXPECT_EQ(row["used"], "300");
    EXPECT_EQ(row["share"], c.share);
    EXPECT_EQ(row["p"], c.p);
    if (std::string(c.strata) == "none") {
      EXPECT_EQ(row["strata"], "none");
    }
    const double median = std::stod(row["shuffled_median"]);
    EXPECT_GE(median, c.median_lo);
    EXPECT_LE(median, c.median_hi);
    EXPECT_LE(std::stod(row["shuffled_lo"]), median);
    EXPECT_GE(std::stod(row["shuffled_hi"]), median);
  }
}

TEST(Order, ProfileStrataReadTheProfiles) {
  // Users 1 .. 10 in one class of profile followers, user 0 in another: the
  // same fixed point as the in-degree strata, read from the profiles.
  std::string map, profiles;
  for (int u = 0; u <= 10; u++) {
    map += std::to_string(100 + u) + "\n";
    profiles += std::to_string(100 + u) + "\n0\n0\nFalse\n" + (u == 0 ? "500" : "3") +
                "\nx\n0\n1\nname\nm\n2010-01-01\n0\n5\nabout\n----\n";
  }
  write_file(temp("map.txt"), map);
  write_file(temp("profiles.txt"), profiles);
  const std::string inputs = files(star_network(), star_log(30, true)) + " -u " +
                             q(temp("profiles.txt")) + " -m " + q(temp("map.txt"));
  const CommandResult fixed = run(inputs + " --shuffles 49 --strata followers");
  ASSERT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(table_of(fixed.out)["all"]["p"], "1");
  EXPECT_EQ(table_of(fixed.out)["all"]["strata_classes"], "2");
  // Every user has 5 posts: one class, the plain shuffle.
  const CommandResult one = run(inputs + " --shuffles 49 --strata posts,gender");
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(table_of(one.out)["all"]["p"], "0.02");
  EXPECT_EQ(table_of(one.out)["all"]["strata"], "posts+gender/2");
  EXPECT_EQ(table_of(one.out)["all"]["strata_classes"], "1");
}

// Input the loaders read wrongly without stopping gets the run's own
// warning, once, on standard error; the table is the one of the input read
// as it was.
TEST(Order, InputReadWronglyIsWarnedOf) {
  std::string map, profiles, bad_profiles;
  for (int u = 0; u <= 10; u++) {
    map += std::to_string(100 + u) + "\n";
    const auto record = [u](const std::string& followers) {
      return std::to_string(100 + u) + "\n0\n0\nFalse\n" + followers +
             "\nx\n0\n1\nname\nm\n2010-01-01\n0\n5\nabout\n----\n";
    };
    profiles += record(u == 0 ? "500" : "3");
    bad_profiles += record(u == 0 ? "500" : u == 3 ? "12x3" : "3");
  }
  write_file(temp("map.txt"), map);
  write_file(temp("profiles.txt"), profiles);
  write_file(temp("bad_profiles.txt"), bad_profiles);
  // The first post's line stops at a word that is not a user index.
  std::string cut_log = star_log(3, true);
  cut_log.insert(cut_log.find('\n', cut_log.find('\n') + 1), " x 3 2012-06-01-11:00:00");
  const std::string clean = files(star_network(), star_log(3, true));
  write_file(temp("cut_log.txt"), cut_log);
  const std::string with_profiles = " -m " + q(temp("map.txt")) + " --shuffles 9";
  const struct {
    const char* what;
    std::string args;
    std::string warning;  // after "infpsm-order: warning: "
  } cases[] = {
      {"a profile count that is not a number", clean + " -u " + q(temp("bad_profiles.txt")) +
           with_profiles + " --strata followers",
       temp("bad_profiles.txt") + ":50: follower count '12x3' is not a number from 0 to "
           "2147483647, read as -1 (Error when formating string to integer!); 1 line of this "
           "file read as -1"},
      {"a repost line cut short",
       "-g " + q(temp("network.txt")) + " -a " + q(temp("cut_log.txt")) + " --shuffles 9",
       temp("cut_log.txt") + ":2: repost line stopped at 'x' (not a number), the rest of the line "
           "skipped; 1 repost line of the log stopped early"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandResult r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> warnings;
    for (const std::string& line : lines_of(r.err)) {
      if (line.rfind("infpsm-order: warning: ", 0) == 0) warnings.push_back(line.substr(23));
    }
    EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
    EXPECT_EQ(table_of(r.out)["all"]["used"], "30");
  }
}

TEST(Order, SameTableAtEveryThreadCount) {
  // 400 users with random follows (some both ways), 60 posts of 30
  // adopters at random minutes: enough work to be split many ways.
  SplitMix64 random(7);
  std::string net = "400 8000\n";
  for (int u = 0; u < 400; u++) {
    net += std::to_string(u) + " 20";
    for (int k = 0; k < 20; k++) net += " " + std::to_string(DrawBelow(random, 400)) + " 0";
    net += "\n";
  }
  std::string log;
  for (int p = 0; p < 60; p++) {
    log += "p" + std::to_string(p) + " 2012-07-01-00:00:00 0 4\n";
    for (int a = 0; a < 30; a++) {
      const std::uint64_t minute = DrawBelow(random, 72 * 60);
      char time[32];
      std::snprintf(time, sizeof time, "2012-07-%02d-%02d:%02d:00",
                    static_cast<int>(1 + minute / (24 * 60)), static_cast<int>(minute / 60 % 24),
                    static_cast<int>(minute % 60));
      log += (a ? " " : "") + std::to_string(DrawBelow(random, 400)) + " " + time;
    }
    log += "\n";
  }
  const std::string inputs = files(net, log);
  for (const char* strata :
       {"in-degree", "none", "out-degree,adoptions --classes-per-doubling 3"}) {
    SCOPED_TRACE(strata);
    const std::string options = inputs + " --windows --shuffles 200 --seed 5 --strata " + strata;
    const CommandResult one = run(options + " --threads 1");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(lines_of(one.out).size(), 8u);
    for (const char* threads : {"2", "3", "8"}) {
      const CommandResult many = run(options + " --threads " + threads);
      ASSERT_EQ(many.status, 0) << many.err;
      EXPECT_EQ(many.out, one.out) << threads << " threads";
    }
    // Another seed draws other shuffles.
    EXPECT_NE(run(inputs + " --windows --shuffles 200 --seed 6 --strata " + strata).out, one.out);
  }
}

TEST(Order, CountClassesAreExactAtTheirBounds) {
  struct Case {
    long count;
    int per_doubling;
    uint64_t expected;
  } const cases[] = {
      {0, 1, 0},   {1, 1, 1},   {2, 1, 2},  {3, 1, 2},  {4, 1, 3},  {1023, 1, 10}, {1024, 1, 11},
      {-1, 1, 255}, {-1, 3, 255},
      // Two classes per doubling: bounds at 2^(c/2), so 2 | 3 and 5 | 6 split.
      {1, 2, 1},   {2, 2, 3},   {3, 2, 4},  {5, 2, 5},  {6, 2, 6},  {8, 2, 7},
      {2147483647, 1, 31}, {2147483647, 4, 124},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_class(c.count, c.per_doubling), c.expected)
        << c.count << " with " << c.per_doubling << " per doubling";
  }
}

TEST(Order, HelpListsEveryOption) {
  const CommandResult r = run("--help");
  ASSERT_EQ(r.status, 0);
  for (const char* option : {"-g FILE", "-a FILE", "-u FILE", "-u2 FILE", "-m FILE",
                             "--strata LIST", "--classes-per-doubling D", "--shuffles K", "--seed S", "--windows",
                             "--threads N"}) {
    EXPECT_NE(r.out.find(std::string("  ") + option + "\n"), std::string::npos) << option;
  }
  EXPECT_EQ(r.err, "");
}
