// Runs infpsm-gen and checks the files it writes against the input formats of
// the run: network, user map, the two profile files and the adoption log.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gen_run.h"

namespace {

// What every successful run writes. truth.txt is not among them, because only a run with
// --mechanism leaves one; the tests check it on its own.
const char* const kFiles[] = {"network_sample.txt", "usermapfile.txt", "user_profile.txt",
                              "user_profile2.txt", "adoptions.txt"};

// Eighteen digits always fit a signed 64-bit integer, so text that passes can go to std::stoll
// without an out-of-range exception. Signs, blanks and the empty string are refused.
bool IsDigits(const std::string& text) {
  return !text.empty() && text.size() <= 18 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Seconds of a civil time, counted by walking the calendar (a different road
// from the generator's own conversion).
std::int64_t DaysBefore(int year, int month, int day) {
  auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  std::int64_t days = 0;
  // Day 0 is 2000-01-01, so the year has to be 2000 or later. For 2012-03-01 the twelve years
  // before give 12 * 365 + 3 = 4383 days, January and the leap February add 60, and the result is
  // 4443.
  for (int y = 2000; y < year; ++y) days += leap(y) ? 366 : 365;
  static const int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must lie in 1..12, or the table is read outside its bounds; ParseStamp checks that
  // before it calls here.
  for (int m = 1; m < month; ++m) days += kLength[m - 1] + (m == 2 && leap(year) ? 1 : 0);
  return days + day - 1;
}

// A calendar time without a zone. Seconds() counts from the start of 2000 and does not check the
// fields, so only a stamp that ParseStamp accepted, or one written out by hand, gives a meaningful
// number.
struct Stamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int64_t Seconds() const {
    return DaysBefore(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  }
};

// "2012-05-03-14:22:05" (separator '-') or "2010-08-14 21:03:55" (' '), with
// every field in its calendar range.
bool ParseStamp(const std::string& text, char dateTimeSeparator, Stamp& stamp) {
  // Both forms are 19 characters long. Settling the length first keeps the loop below, which runs
  // over the pattern, inside the text.
  if (text.size() != 19) return false;
  const std::string pattern = std::string("dddd-dd-dd") + dateTimeSeparator + "dd:dd:dd";
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A 'd' in the pattern asks for a digit; every other pattern character has to appear in the
    // text exactly as it is.
    if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return false;
  }
  stamp.year = std::stoi(text.substr(0, 4));
  stamp.month = std::stoi(text.substr(5, 2));
  stamp.day = std::stoi(text.substr(8, 2));
  stamp.hour = std::stoi(text.substr(11, 2));
  stamp.minute = std::stoi(text.substr(14, 2));
  stamp.second = std::stoi(text.substr(17, 2));
  // The fields are already stored when this refuses them, so a caller must not rely on the stamp
  // after a false result. The upper limit of the day depends on the month and is left to the last
  // step.
  if (stamp.month < 1 || stamp.month > 12 || stamp.day < 1 || stamp.hour > 23 ||
      stamp.minute > 59 || stamp.second > 59) {
    return false;
  }
  // The length of the month is the distance between its first day and the first day of the next
  // one, and December rolls over into January of the following year. For February 2012 that is 29,
  // so the 29th passes and the 30th does not.
  Stamp next = stamp;
  next.day = 1;
  next.month = stamp.month == 12 ? 1 : stamp.month + 1;
  next.year = stamp.month == 12 ? stamp.year + 1 : stamp.year;
  return stamp.day <= DaysBefore(next.year, next.month, 1) - DaysBefore(stamp.year, stamp.month, 1);
}

// The delay rule of the analysis: whole days on the calendar times 24, plus
// the difference of the clock hours (minutes and seconds ignored).
std::int64_t DelayHours(const Stamp& post, const Stamp& repost) {
  // A post at 23:50 and a repost at 00:10 the next day give 1 * 24 + (0 - 23) = 1 hour, although
  // only twenty minutes passed. Elapsed seconds divided by 3600 would put such a repost into
  // another window.
  return (DaysBefore(repost.year, repost.month, repost.day) -
          DaysBefore(post.year, post.month, post.day)) *
             24 +
         (repost.hour - post.hour);
}

// Each limit is exclusive: a delay of 0 falls into window 0, 1 to 4 into window 1, 5 to 9 into
// window 2, and 48 to 71 into window 5. Anything from 72 hours up also ends in window 5, and a
// negative delay would count as window 0, so callers rule that out first.
int WindowIndex(std::int64_t delay) {
  static const int kLimits[] = {1, 5, 10, 24, 48, 72};
  for (int w = 0; w < 6; ++w) {
    if (delay < kLimits[w]) return w;
  }
  return 5;
}

// The network seen from both ends. A pair in record i means that user i follows the target, so it
// extends followees[i] and adds one to followers[target]; the profile and cascade checks rely on
// that direction.
struct Network {
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
  std::vector<std::vector<std::uint32_t>> followees;  // by record (source)
  std::vector<std::uint32_t> followers;               // count by target
};

// One pair of log lines. declared is the count the header claims, while reposts holds what the
// second line really lists, the author's own entry included; the parser keeps both so that the
// test can compare them.
struct Post {
  std::string id;
  Stamp time;
  std::uint32_t author = 0;
  std::uint64_t declared = 0;
  std::vector<std::pair<std::uint32_t, Stamp>> reposts;
};

// Parsers: each ADD_FAILUREs what breaks the format and returns what it read.
Network ParseNetwork(const std::string& text) {
  Network net;
  std::istringstream in(text);
  if (!(in >> net.nodes >> net.edges)) {
    ADD_FAILURE() << "network header unreadable";
    return net;
  }
  // Sized from the header before any record is read, so that both vectors can be indexed by user
  // even when the parse stops early with some lists still empty.
  net.followees.resize(net.nodes);
  net.followers.assign(net.nodes, 0);
  std::uint64_t sum = 0;
  for (std::uint64_t i = 0; i < net.nodes; ++i) {
    std::uint64_t id = 0;
    std::uint64_t k = 0;
    if (!(in >> id >> k)) {
      ADD_FAILURE() << "network ends inside record " << i;
      return net;
    }
    EXPECT_EQ(id, i) << "records are written in node order";
    sum += k;
    std::set<std::uint32_t> seen;
    for (std::uint64_t j = 0; j < k; ++j) {
      // Read as signed numbers so that a negative value in the file shows up as negative and is
      // reported, not wrapped into a large unsigned one.
      std::int64_t target = -1;
      std::int64_t value = -1;
      if (!(in >> target >> value)) {
        ADD_FAILURE() << "network ends inside the pairs of record " << i;
        return net;
      }
      // Returning here also protects the count below, which uses the target as an index.
      if (target < 0 || static_cast<std::uint64_t>(target) >= net.nodes) {
        ADD_FAILURE() << "record " << i << " names target " << target << " outside 0.."
                      << net.nodes - 1;
        return net;
      }
      EXPECT_GE(value, 0);
      EXPECT_NE(static_cast<std::uint64_t>(target), i) << "self-loop in record " << i;
      // Without self-loops a record can name at most nodes - 1 different targets. A longer record
      // must repeat some, so repeats are looked for only up to that length.
      if (k <= net.nodes - 1) {
        EXPECT_TRUE(seen.insert(static_cast<std::uint32_t>(target)).second)
            << "record " << i << " names " << target << " twice";
      }
      net.followees[i].push_back(static_cast<std::uint32_t>(target));
      ++net.followers[target];
    }
  }
  EXPECT_EQ(sum, net.edges) << "the pairs add up to the header's edge count";
  std::string rest;
  // Extraction skips blanks and line ends, so only a further word after the last record makes this
  // fail.
  EXPECT_FALSE(in >> rest) << "text after the last record: " << rest;
  return net;
}

// The line number, counted from 0, is the user's index in the network, and the line's text is the
// id the profile files use. The result maps back from id to index, which is the way CheckProfiles
// has to look users up.
std::map<std::int64_t, std::uint32_t> ParseUserMap(const std::string& text, std::uint64_t users) {
  std::map<std::int64_t, std::uint32_t> ids;
  const std::vector<std::string> lines = SplitLines(text);
  EXPECT_EQ(lines.size(), users);
  EXPECT_TRUE(text.empty() || text.back() == '\n');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!IsDigits(lines[i])) {
      ADD_FAILURE() << "user map line " << i + 1 << ": " << lines[i];
      // A bad line is left out of the map, but the following lines keep their own index because it
      // comes from i and not from the map's size.
      continue;
    }
    const std::int64_t id = std::stoll(lines[i]);
    EXPECT_LE(id, INT32_MAX) << "user map line " << i + 1;
    // emplace leaves an existing entry alone, so after a repeated id the map still points to the
    // first line that had it.
    EXPECT_TRUE(ids.emplace(id, static_cast<std::uint32_t>(i)).second)
        << "id " << id << " repeated on line " << i + 1;
  }
  return ids;
}

// Tallies for one profile file. A record counts as soon as it is seen not to be a comment, even if
// its fields then fail a check.
struct ProfileCheck {
  std::uint64_t records = 0;
  std::uint64_t comments = 0;
};

// Every record is 15 lines; the counts must agree with the network.
ProfileCheck CheckProfiles(const std::string& text, const std::map<std::int64_t, std::uint32_t>& ids,
                           const Network& net, std::set<std::uint32_t>& profiled) {
  ProfileCheck check;
  const std::vector<std::string> lines = SplitLines(text);
  EXPECT_EQ(lines.size() % 15, 0u) << "profile file is not made of 15-line records";
  EXPECT_TRUE(text.empty() || text.back() == '\n');
  // Only complete groups of 15 lines are visited; a shorter rest has already been reported by the
  // size check above and is not read.
  for (std::size_t r = 0; r + 15 <= lines.size(); r += 15) {
    // f[n] is line n + 1 of the record. The pointer stays valid because lines is not changed
    // inside the loop.
    const std::string* f = &lines[r];
    const std::string where = "record at line " + std::to_string(r + 1);
    // A comment takes up a full 15-line record too, marked by a '#' at the start of its first
    // line, so the stride of 15 stays in step.
    if (!f[0].empty() && f[0][0] == '#') {
      ++check.comments;
      continue;
    }
    ++check.records;
    for (int n : {0, 1, 2, 4, 6, 7, 12}) {
      EXPECT_TRUE(IsDigits(f[n])) << where << ", line " << n + 1 << ": '" << f[n] << "'";
    }
    // Only the lines converted to numbers below can end the record here. A bad third or seventh
    // line has been reported above, and the remaining checks still run.
    if (!IsDigits(f[0]) || !IsDigits(f[1]) || !IsDigits(f[4]) || !IsDigits(f[7]) ||
        !IsDigits(f[12])) {
      continue;
    }
    const auto found = ids.find(std::stoll(f[0]));
    if (found == ids.end()) {
      ADD_FAILURE() << where << ": id " << f[0] << " not in the user map";
      continue;
    }
    const std::uint32_t user = found->second;
    // The test passes the same set for both profile files, so this catches a user who appears in
    // each file once as well as one who appears twice in the same file.
    EXPECT_TRUE(profiled.insert(user).second) << where << ": user " << user << " has two profiles";
    const std::int64_t bi = std::stoll(f[1]);
    const std::int64_t followers = std::stoll(f[4]);
    const std::int64_t followees = std::stoll(f[7]);
    EXPECT_LE(bi, followers) << where;
    EXPECT_LE(bi, followees) << where;
    EXPECT_LE(followers, INT32_MAX) << where;
    EXPECT_LE(std::stoll(f[12]), INT32_MAX) << where;
    // The profile's totals may exceed what the network holds but never fall below it: a user with
    // 12 followers in the network may claim 12 or 500, not 11. The followee count below follows
    // the same rule.
    EXPECT_GE(followers, static_cast<std::int64_t>(net.followers[user]))
        << where << ": fewer followers than the network shows";
    EXPECT_GE(followees, static_cast<std::int64_t>(net.followees[user].size()))
        << where << ": fewer followees than the network shows";
    EXPECT_TRUE(f[3] == "True" || f[3] == "False") << where << ": verified '" << f[3] << "'";
    EXPECT_TRUE(f[9] == "m" || f[9] == "f") << where << ": gender '" << f[9] << "'";
    Stamp created;
    EXPECT_TRUE(ParseStamp(f[10], ' ', created)) << where << ": creation time '" << f[10] << "'";
    EXPECT_LT(created.year, 2012) << where;
    // Compares two truth values, so it fails in both directions: a verified user with type -1, and
    // an unverified user with any other type.
    EXPECT_EQ(f[11] == "-1", f[3] == "False") << where << ": verified type '" << f[11] << "'";
    EXPECT_FALSE(f[5].empty()) << where << ": location";
    EXPECT_FALSE(f[8].empty()) << where << ": name";
    EXPECT_EQ(f[14], "") << where << ": separator";
  }
  return check;
}

// Turns each two-line entry into one Post. An entry with a broken header is reported and dropped,
// which leaves fewer posts than were asked for, and the caller's size check notices that as well.
std::vector<Post> ParseAdoptions(const std::string& text, std::uint64_t users) {
  std::vector<Post> posts;
  const std::vector<std::string> lines = SplitLines(text);
  EXPECT_EQ(lines.size() % 2, 0u) << "the log is made of line pairs";
  EXPECT_TRUE(text.empty() || text.back() == '\n');
  // The condition leaves out an unpaired last line, so lines[i + 1] always exists.
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    const std::string where = "log line " + std::to_string(i + 1);
    const std::vector<std::string> header = SplitWords(lines[i]);
    if (header.size() != 4) {
      ADD_FAILURE() << where << ": header of " << header.size() << " fields";
      continue;
    }
    Post post;
    post.id = header[0];
    EXPECT_TRUE(IsDigits(header[0])) << where;
    if (!ParseStamp(header[1], '-', post.time)) {
      ADD_FAILURE() << where << ": post time '" << header[1] << "'";
      continue;
    }
    if (!IsDigits(header[2]) || !IsDigits(header[3])) {
      ADD_FAILURE() << where << ": header ints '" << lines[i] << "'";
      continue;
    }
    post.author = static_cast<std::uint32_t>(std::stoull(header[2]));
    EXPECT_LT(post.author, users) << where;
    post.declared = std::stoull(header[3]);
    const std::vector<std::string> pairs = SplitWords(lines[i + 1]);
    EXPECT_EQ(pairs.size() % 2, 0u) << where;
    for (std::size_t p = 0; p + 1 < pairs.size(); p += 2) {
      Stamp t;
      if (!IsDigits(pairs[p]) || !ParseStamp(pairs[p + 1], '-', t)) {
        ADD_FAILURE() << where << ": repost pair '" << pairs[p] << " " << pairs[p + 1] << "'";
        // Gives up on the rest of this line only; the post is still stored with the pairs read
        // before the broken one.
        break;
      }
      const std::uint64_t user = std::stoull(pairs[p]);
      EXPECT_LT(user, users) << where;
      post.reposts.emplace_back(static_cast<std::uint32_t>(user), t);
    }
    posts.push_back(post);
  }
  return posts;
}

// ------------------------------------------------------------------ tests

TEST(GenDeterminism, SameOptionsSameBytesOtherSeedOtherBytes) {
  const fs::path dir = TestDir();
  const std::string common = "--users 1500 --edges 12000 --posts 30";
  // Folders a and b share seed 7 and c gets seed 8, so one set of runs can show both that the
  // output repeats and that the seed matters.
  for (const char* name : {"a", "b", "c"}) {
    const std::string seed = std::string(name) == "c" ? "8" : "7";
    const RunResult r = RunGen(common + " --seed " + seed + " --out '" + (dir / name).string() + "'",
                               dir);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  for (const char* file : kFiles) {
    const std::string a = ReadFile(dir / "a" / file);
    // Two empty texts would compare equal and prove nothing, so that case stops the test first.
    ASSERT_FALSE(a.empty()) << file;
    EXPECT_EQ(a, ReadFile(dir / "b" / file)) << file << " differs between two runs";
    EXPECT_NE(a, ReadFile(dir / "c" / file)) << file << " does not depend on the seed";
  }
}

// One data set size to generate. The label also becomes part of the test's name, so it may hold
// only letters, digits and underscores.
struct Shape {
  const char* label;
  std::uint64_t users, edges, posts, seed;
};

// GoogleTest finds this through the argument's namespace and prints the label in place of the raw
// bytes of the struct, so it has to stay in the same namespace as Shape.
void PrintTo(const Shape& s, std::ostream* os) { *os << s.label; }

class GenFormat : public ::testing::TestWithParam<Shape> {};

// The files are read in order of dependence: the network first, then the user map, then the
// profiles, which need both, and last the log, whose cascades are checked against the network.
TEST_P(GenFormat, FilesFollowTheInputFormats) {
  const Shape shape = GetParam();
  const fs::path dir = TestDir();
  const RunResult r = RunGen("--users " + std::to_string(shape.users) + " --edges " +
                                 std::to_string(shape.edges) + " --posts " +
                                 std::to_string(shape.posts) + " --seed " +
                                 std::to_string(shape.seed) + " --out '" + dir.string() + "'",
                             dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // A working copy such as network_sample.txt.partial has another extension, so one that was not
  // renamed or removed is caught here.
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().extension(), ".txt") << "left behind: " << entry.path();
  }

  const Network net = ParseNetwork(ReadFile(dir / "network_sample.txt"));
  // Fatal, because the code below uses user numbers under shape.users as indexes into the
  // network's vectors.
  ASSERT_EQ(net.nodes, shape.users);
  ASSERT_EQ(net.edges, shape.edges);
  const auto ids = ParseUserMap(ReadFile(dir / "usermapfile.txt"), shape.users);

  std::set<std::uint32_t> profiled;
  const ProfileCheck p1 = CheckProfiles(ReadFile(dir / "user_profile.txt"), ids, net, profiled);
  const ProfileCheck p2 = CheckProfiles(ReadFile(dir / "user_profile2.txt"), ids, net, profiled);
  EXPECT_GE(p1.comments, 1u) << "first profile file has a comment record";
  EXPECT_GE(p2.comments, 1u) << "second profile file has a comment record";
  // Of the shapes below only sample_size is this large. With its 2000 users, between 1001 and 1999
  // of them must have a profile across the two files.
  if (shape.users >= 1000) {
    EXPECT_GT(p1.records, 0u);
    EXPECT_GT(p2.records, 0u);
    EXPECT_LT(profiled.size(), shape.users) << "some users have no profile";
    EXPECT_GT(profiled.size(), shape.users / 2);
  }

  const std::vector<Post> posts = ParseAdoptions(ReadFile(dir / "adoptions.txt"), shape.users);
  ASSERT_EQ(posts.size(), shape.posts);
  std::uint64_t before2012 = 0;
  // The last second of 2012. Posts may date from 2011 or 2012, but no repost may come later than
  // this.
  const Stamp crawlEnd{2012, 12, 31, 23, 59, 59};
  for (std::size_t i = 0; i < posts.size(); ++i) {
    const Post& post = posts[i];
    const std::string where = "post " + std::to_string(i);
    // Posts are sorted by time, and two posts in the same second are allowed.
    if (i > 0) {
      EXPECT_LE(posts[i - 1].time.Seconds(), post.time.Seconds()) << where;
    }
    if (post.time.year < 2012) {
      ++before2012;
      EXPECT_EQ(post.time.year, 2011) << where;
    } else {
      EXPECT_EQ(post.time.year, 2012) << where;
    }
    EXPECT_EQ(post.declared, post.reposts.size()) << where << ": header's repost count";
    // Fatal, since the next two checks read the first repost.
    ASSERT_FALSE(post.reposts.empty()) << where;
    EXPECT_EQ(post.reposts[0].first, post.author) << where << ": the author comes first";
    EXPECT_EQ(post.reposts[0].second.Seconds(), post.time.Seconds()) << where;
    // Cascades run along follower edges: every later reposter follows
    // someone who reposted strictly earlier.
    std::map<std::uint32_t, std::int64_t> first;
    // first collects the time of each user's earliest repost so far. Because the list is in time
    // order, whoever could have prompted the current user is already in it.
    for (std::size_t k = 0; k < post.reposts.size(); ++k) {
      const auto& [user, stamp] = post.reposts[k];
      const std::int64_t t = stamp.Seconds();
      if (k > 0) {
        EXPECT_LE(post.reposts[k - 1].second.Seconds(), t) << where << ": repost order";
      }
      EXPECT_LE(t, crawlEnd.Seconds()) << where;
      // A user may repost again. Such an entry still has to keep the time order and the end date,
      // but it needs no prompting and must not replace the earlier time.
      if (first.count(user) != 0) continue;
      // Entry 0 is the author, who starts the cascade and so has nobody to follow.
      if (k > 0) {
        EXPECT_GT(t, post.time.Seconds()) << where;
        bool prompted = false;
        for (std::uint32_t followee : net.followees[user]) {
          const auto f = first.find(followee);
          // The comparison is strict: if the followee reposted at 14:22:05, a repost at 14:22:05
          // is not explained by it, while one at 14:22:06 is.
          if (f != first.end() && f->second < t) prompted = true;
        }
        EXPECT_TRUE(prompted) << where << ": user " << user << " follows no earlier reposter";
      }
      first.emplace(user, t);
    }
  }
  if (shape.posts >= 2) {
    EXPECT_GE(before2012, 1u) << "a post before 2012, which the run skips";
    // Integer division gives 0 for fewer than 50 posts, and the maximum lifts that to 1. Every
    // shape here with two or more posts stays below 50, so together with the line above exactly
    // one early post is required.
    EXPECT_LE(before2012, std::max<std::uint64_t>(1, shape.posts / 50));
  } else {
    EXPECT_EQ(before2012, 0u);
  }
}

// The complete shape uses all 30 * 29 = 870 possible pairs, so every user follows every other one.
// dense_popular asks for 60000 of 400 * 399 = 159600, an average of 150 followees per user.
// one_post and no_posts reach the branch where no early post may appear.
INSTANTIATE_TEST_SUITE_P(
    Shapes, GenFormat,
    ::testing::Values(Shape{"sample_size", 2000, 20000, 40, 1},
                      Shape{"no_edges", 50, 0, 6, 3},  // cascades of the author alone
                      Shape{"two_users", 2, 2, 3, 9},  // each follows the other
                      Shape{"complete", 30, 870, 10, 4},
                      Shape{"one_post", 500, 4000, 1, 5},
                      Shape{"no_posts", 500, 4000, 0, 6},
                      Shape{"dense_popular", 400, 60000, 25, 2}),
    [](const ::testing::TestParamInfo<Shape>& p) { return std::string(p.param.label); });

// On a moderate data set the repost delays (the analysis' rule: calendar days
// times 24 plus clock hours) reach every one of the six windows, go beyond
// 72 hours, and cross into later months.
class GenWindows : public ::testing::TestWithParam<std::uint64_t> {};

// Sorts the delay of each user's first repost into the analysis windows and then asks that none of
// the six stays empty, so a change to the generator's timing that starves a window shows up here.
TEST_P(GenWindows, EveryWindowGetsAdopters) {
  const fs::path dir = TestDir();
  const RunResult r = RunGen("--users 3000 --edges 30000 --posts 60 --seed " +
                                 std::to_string(GetParam()) + " --out '" + dir.string() + "'",
                             dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Post> posts = ParseAdoptions(ReadFile(dir / "adoptions.txt"), 3000);
  int adopters[6] = {0, 0, 0, 0, 0, 0};
  int beyond72 = 0;
  int laterMonth = 0;
  for (const Post& post : posts) {
    // Left out of the counts because the analysis run skips these posts too.
    if (post.time.year < 2012) continue;
    std::set<std::uint32_t> seen;
    for (const auto& [user, stamp] : post.reposts) {
      // Only a user's first appearance in a post counts as an adoption. The author's own entry is
      // included with a delay of 0, so it always adds to window 0.
      if (!seen.insert(user).second) continue;
      const std::int64_t delay = DelayHours(post.time, stamp);
      // A negative delay would otherwise be counted silently in window 0.
      ASSERT_GE(delay, 0);
      ++adopters[WindowIndex(delay)];
      // WindowIndex puts these into window 5 together with delays of 48 to 71 hours, so a separate
      // count is needed to show that the tail beyond the last limit is reached.
      if (delay >= 72) ++beyond72;
      if (stamp.month != post.time.month) ++laterMonth;
    }
  }
  for (int w = 0; w < 6; ++w) EXPECT_GT(adopters[w], 0) << "window index " << w;
  EXPECT_GT(beyond72, 0);
  EXPECT_GT(laterMonth, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GenWindows, ::testing::Values(1u, 2u, 3u));

// One command line with its expected outcome. The message is searched for as a part of the output,
// so it may leave out changing parts such as paths or system error texts.
struct CommandCase {
  const char* label;
  const char* args;  // OUT stands for the test's output folder
  int status;
  const char* message;  // expected in stderr (or stdout for status 0)
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.label << ": " << c.args; }

class GenCommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(GenCommandLine, StatusAndMessage) {
  const CommandCase c = GetParam();
  const fs::path dir = TestDir();
  const fs::path out = dir / "out";
  std::string args = c.args;
  // Puts the quoted folder in place of every OUT; the option name itself is in lower case and is
  // not touched. Each search starts again from the beginning, so the folder's path must not
  // contain OUT, or the loop would not end.
  for (std::size_t at; (at = args.find("OUT")) != std::string::npos;) {
    args.replace(at, 3, "'" + out.string() + "'");
  }
  // The label selects the setup here and below, so renaming such a case in the table also means
  // changing these comparisons. A folder under this name cannot be opened as a file for writing.
  if (std::string(c.label) == "unwritable_file") {
    // A folder in the way of the network file's partial copy.
    fs::create_directories(out / "network_sample.txt.partial");
  }
  // Removing a single path fails on a folder that is not empty, whatever rights the test runs
  // with.
  if (std::string(c.label) == "stale_truth_unremovable") {
    // An earlier truth file that cannot go: a folder with something in it.
    fs::create_directories(out / "truth.txt" / "kept");
  }
  const RunResult r = RunGen(args, dir);
  EXPECT_EQ(r.status, c.status) << r.err;
  if (c.status == 0) {
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    return;
  }
  // Every failing case has the same form: nothing on standard output and exactly one line on
  // standard error, starting with the program's name. rfind with position 0 matches only at the
  // very start.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("infpsm-gen: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // A refused option may end the run before the folder is made. If the folder is there, it must
  // hold none of the data files, so a failed run cannot be mistaken for a complete data set.
  if (fs::exists(out)) {
    for (const char* file : kFiles) EXPECT_FALSE(fs::exists(out / file)) << file;
    // In that one case truth.txt is the folder the test planted itself, and it is expected to
    // remain.
    if (std::string(c.label) != "stale_truth_unremovable") {
      EXPECT_FALSE(fs::exists(out / "truth.txt"));
    }
  }
}

// Refused options end with status 2 and file system failures with 4. Several values sit right at a
// limit: 10 users allow 10 * 9 = 90 edges, so equals_form passes with 90 and edges_over_pairs
// fails with 91. edges_over_int uses 100000 users so that the pair limit lies far above its value
// and only the int limit can refuse it. The seed in seed_overflow is 2 to the power of 64, one
// more than an unsigned 64-bit integer holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, GenCommandLine,
    ::testing::Values(
        CommandCase{"help", "--help", 0, "--users N   number of users"},
        CommandCase{"help_lists_defaults", "--help", 0, "default 20000, range 0 to 2147483647"},
        CommandCase{"equals_form", "--users=10 --edges=90 --posts=2 --out=OUT", 0,
                    "10 users, 90 edges"},
        CommandCase{"later_value_wins", "--users 5 --users 12 --edges 0 --posts 0 --out OUT", 0,
                    "12 users, 0 edges"},
        CommandCase{"too_few_users", "--users 1 --out OUT", 2,
                    "--users must satisfy 2 <= users <= 100000000 (got 1)"},
        CommandCase{"not_a_number", "--users 12x --out OUT", 2,
                    "--users expects a whole number from 2 to 100000000, got '12x'"},
        CommandCase{"negative", "--posts -3 --out OUT", 2, "--posts expects a whole number"},
        CommandCase{"empty_value", "--seed '' --out OUT", 2, "--seed expects a whole number"},
        CommandCase{"seed_overflow", "--seed 18446744073709551616 --out OUT", 2,
                    "--seed expects a whole number"},
        CommandCase{"edges_over_int", "--users 100000 --edges 2147483648 --out OUT", 2,
                    "--edges must satisfy 0 <= edges <= 2147483647 (got 2147483648)"},
        CommandCase{"edges_over_pairs", "--users 10 --edges 91 --out OUT", 2,
                    "--edges must satisfy edges <= users * (users - 1) (got 91 edges for 10 users)"},
        CommandCase{"posts_over_limit", "--posts 1000001 --out OUT", 2,
                    "--posts must satisfy 0 <= posts <= 1000000"},
        CommandCase{"out_missing", "--posts 3", 2, "--out DIR is required"},
        CommandCase{"out_empty", "--out ''", 2, "--out DIR is required"},
        CommandCase{"value_missing", "--out OUT --users", 2, "--users needs a value"},
        CommandCase{"unknown_option", "--out OUT --nodes 5", 2, "unknown option '--nodes'"},
        CommandCase{"stray_word", "--out OUT 5", 2, "unexpected argument '5'"},
        CommandCase{"mechanism_writes_truth",
                    "--users 40 --edges 200 --posts 3 --mechanism mixed --out OUT", 0,
                    "truth.txt: mechanism mixed, 3 posts"},
        CommandCase{"help_lists_knobs", "--help", 0,
                    "default 0.045, range 0 to 1, only with --mechanism"},
        CommandCase{"knob_without_mechanism", "--influence 0.1 --out OUT", 2,
                    "--influence needs --mechanism influence, homophily, mixed, cascade or cascade-null"},
        CommandCase{"cascade_knob_without_mechanism", "--half-life 2 --out OUT", 2,
                    "--half-life needs --mechanism cascade or cascade-null"},
        CommandCase{"cascade_knob_with_first_family",
                    "--mechanism influence --beta 2 --out OUT", 2,
                    "--beta needs --mechanism cascade or cascade-null"},
        CommandCase{"cascade_knob_over_range", "--mechanism cascade --beta 5 --out OUT", 2,
                    "--beta must satisfy 0.25 <= beta <= 4 (got 5)"},
        CommandCase{"half_life_zero", "--mechanism cascade-null --half-life 0 --out OUT", 2,
                    "--half-life must satisfy 0.01 <= half-life <= 10000 (got 0)"},
        CommandCase{"spread_with_cascade", "--mechanism cascade --spread 120 --out OUT", 2,
                    "--spread belongs to the cascade without --mechanism"},
        CommandCase{"cascade_writes_truth",
                    "--users 40 --edges 200 --posts 3 --mechanism cascade-null --out OUT", 0,
                    "truth.txt: mechanism cascade-null, 3 posts"},
        CommandCase{"first_knob_named", "--posts 2 --within 0.5 --circle 4 --out OUT", 2,
                    "--within needs --mechanism"},
        CommandCase{"mechanism_unknown", "--mechanism contagion --out OUT", 2,
                    "--mechanism must be influence, homophily, mixed, cascade or cascade-null, got "
                    "'contagion'"},
        CommandCase{"mechanism_missing_value", "--out OUT --mechanism", 2,
                    "--mechanism needs a value"},
        CommandCase{"decimal_over_range", "--mechanism influence --influence 1.5 --out OUT", 2,
                    "--influence must satisfy 0 <= influence <= 1 (got 1.5)"},
        CommandCase{"decimal_malformed", "--mechanism homophily --homophily 1e2 --out OUT", 2,
                    "--homophily expects a decimal number from 0 to 4"},
        CommandCase{"decimal_no_leading_digit",
                    "--mechanism homophily --trait-signal .5 --out OUT", 2,
                    "--trait-signal expects a decimal number"},
        CommandCase{"decimal_too_many_places",
                    "--mechanism homophily --within 0.1234567891 --out OUT", 2,
                    "--within expects a decimal number"},
        CommandCase{"decimal_negative", "--mechanism mixed --hidden-trait -1 --out OUT", 2,
                    "--hidden-trait expects a decimal number"},
        CommandCase{"whole_knob_zero", "--mechanism mixed --communities 0 --out OUT", 2,
                    "--communities must satisfy 1 <= communities <= 1000000 (got 0)"},
        CommandCase{"communities_over_users",
                    "--users 10 --edges 20 --mechanism mixed --communities 11 --out OUT", 2,
                    "--communities must satisfy communities <= users (got 11 communities for 10 "
                    "users)"},
        CommandCase{"circle_share_over_within",
                    "--mechanism influence --within 0.3 --circle-share 0.5 --out OUT", 2,
                    "--circle-share must satisfy circle-share <= within (got 0.5 > 0.3)"},
        CommandCase{"spread_with_mechanism", "--mechanism influence --spread 100 --out OUT", 2,
                    "--spread belongs to the cascade without --mechanism"},
        CommandCase{"folder_impossible", "--out /dev/null/data", 4,
                    "/dev/null/data: cannot create folder"},
        CommandCase{"unwritable_file", "--users 10 --edges 20 --out OUT", 4,
                    "network_sample.txt: cannot open: "},
        CommandCase{"stale_truth_unremovable", "--users 10 --edges 20 --out OUT", 4,
                    "truth.txt: cannot remove: "}),
    [](const ::testing::TestParamInfo<CommandCase>& p) { return std::string(p.param.label); });

// The bundled sample is exactly what the README's command writes.
// A data set without a planted mechanism has no truth: the truth file of an
// earlier --mechanism run into the same folder goes, so that nobody reads the
// old mechanism as that of the new files. One with a mechanism replaces it.
TEST(GenTruth, FolderKeepsOnlyTheTruthOfItsLastDataSet) {
  const fs::path dir = TestDir();
  const std::string out = "'" + (dir / "out").string() + "'";
  const std::string small = " --users 40 --edges 200 --posts 3 --out " + out;
  // The first run has to leave a truth file behind; without it the removal checked next would
  // prove nothing.
  ASSERT_EQ(RunGen("--mechanism influence" + small, dir).status, 0);
  ASSERT_EQ(ReadFile(dir / "out" / "truth.txt").rfind("mechanism influence\n", 0), 0u);

  const RunResult plain = RunGen(small, dir);
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_FALSE(fs::exists(dir / "out" / "truth.txt"));
  // The summary must not mention the file either, since it would send the reader to something that
  // is no longer there.
  EXPECT_EQ(plain.out.find("truth.txt"), std::string::npos) << plain.out;

  ASSERT_EQ(RunGen("--mechanism cascade" + small, dir).status, 0);
  // The line end belongs to the comparison: without it a file that starts with mechanism
  // cascade-null would pass as well.
  EXPECT_EQ(ReadFile(dir / "out" / "truth.txt").rfind("mechanism cascade\n", 0), 0u);
}

// The options here and the bundled files have to change together: any change to the generator's
// output for this command means regenerating the sample.
TEST(GenSample, BundledSampleIsRegeneratedByItsCommand) {
  const fs::path dir = TestDir();
  const RunResult r =
      RunGen("--users 2000 --edges 20000 --posts 40 --seed 1 --out '" + dir.string() + "'", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::uintmax_t bytes = 0;
  for (const char* file : kFiles) {
    const fs::path bundled = fs::path(SAMPLE_DIR) / file;
    ASSERT_TRUE(fs::exists(bundled)) << bundled;
    bytes += fs::file_size(bundled);
    // Compared inside EXPECT_TRUE so that a difference prints only the file's name and not two
    // whole files.
    EXPECT_TRUE(ReadFile(bundled) == ReadFile(dir / file)) << file << " is out of date";
  }
  // Keeps the five bundled files together below 5 MiB, which is 5242880 bytes.
  EXPECT_LT(bytes, 5u * 1024 * 1024);
}

// The summary (or the usage text) that cannot reach standard output fails
// the run with status 4 and the one line every program gives for it; the
// data set itself is complete.
TEST(GenStandardOutput, LostTextFailsTheRun) {
  // On Linux every write to this device fails as if the disk were full; systems without it skip
  // the test.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* label;
    std::string args;
    // Whether the data files must exist afterwards: the summary is printed for a finished data
    // set, while the usage text comes with none.
    bool writes_files;
  };
  const fs::path dir = TestDir();
  const fs::path out = dir / "out";
  const Case cases[] = {
      {"summary", "--users 10 --edges 20 --posts 1 --out '" + out.string() + "'", true},
      {"usage", "--help", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the files of the summary case, which would otherwise make the usage case look as if
    // it had written some.
    fs::remove_all(out);
    const fs::path err = dir / "stderr.txt";
    // Standard error goes to a file beside the output folder and not inside it, so the message can
    // still be read while standard output is lost.
    const std::string command =
        std::string("'") + GEN_EXE + "' " + c.args + " >/dev/full 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    // The exit status has a meaning only for a process that ended normally, so a run killed by a
    // signal stops the test here.
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 4);
    EXPECT_EQ(ReadFile(err), "infpsm-gen: standard output: cannot write: No space left on device\n");
    // An equality, so it fails both for a missing file after the summary case and for an
    // unexpected one after the usage case.
    for (const char* file : kFiles) EXPECT_EQ(fs::exists(out / file), c.writes_files) << file;
  }
}

}  // namespace
