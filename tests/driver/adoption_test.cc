/*
 * Writes small adoption logs to a temporary folder, reads them back through PostReader and checks
 * the posts or the error message. read_log drives the reader as its callers must: open once, then
 * next until it reports the end or an error. A log is a sequence of line pairs, a header with id,
 * time and two integers, then a line of user and time pairs. The cases settle which posts are
 * skipped, which pairs are kept, and which bad values stop the reading.
 */
#include "driver/adoption.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "test_files.h"

namespace {

// ok turns false when open or next fails, and error then holds the message. Posts read before the
// failure stay in posts.
struct ReadResult {
  std::vector<Post> posts;
  bool ok = true;
  std::string error;
};

// The file name is the same on each call, so a later log replaces the earlier one in that folder.
// limit is the number of users: 100 admits indices 0 to 99.
ReadResult read_log(const TempDir& dir, const std::string& text, int limit = 100) {
  const std::string path = dir.file("adoptions.txt");
  write_file(path, text);
  ReadResult r;
  PostReader reader(limit);
  if (!reader.open(path, r.error)) {
    r.ok = false;
    return r;
  }
  // One Post serves all calls of next, and a copy is stored each time. Anything next failed to
  // reset would therefore show up in the following post.
  Post post;
  while (true) {
    const PostReader::Status status = reader.next(post, r.error);
    if (status == PostReader::kEnd) break;
    if (status == PostReader::kError) {
      r.ok = false;
      break;
    }
    r.posts.push_back(post);
  }
  return r;
}

// A repost map as (user, "hh:mm") pairs of 2012-05-03, enough for these cases.
using Reposts = std::vector<std::pair<int, int>>;  // (user, hour)

// Keeps the map's own iteration order, which the case "ordered by user index" relies on.
Reposts hours_of(const RepostMap& m) {
  Reposts r;
  for (const auto& e : m) r.push_back({e.first, e.second.hour});
  return r;
}

TEST(PostReaderTest, CutOffComparesTheTimeText) {
  TempDir dir;
  // The cut-off lies after "2011-12-31-23:59:59" and no later than "2012-00-00-00:00:00", which is
  // kept although it is no real date. "2012-1-5" passes because text is compared: at the first
  // month character, '1' sorts after '0'.
  const ReadResult r = read_log(dir,
                                "a 2011-12-31-23:59:59 1 1\n1 2012-05-03-10:00:00\n"
                                "b 2012-00-00-00:00:00 2 2\n\n"
                                "c 2012-1-5-08:00:00 3 3\n\n"
                                "d 1999-05-03-10:00:00 4 4\n\n"
                                "e 2013-02-01-00:00:00 5 5\n\n");
  ASSERT_TRUE(r.ok) << r.error;
  std::vector<std::string> words;
  for (const Post& p : r.posts) words.push_back(p.word);
  EXPECT_EQ(words, (std::vector<std::string>{"b", "c", "e"}));
  // Index 1 is post c, since a was skipped. Its month and day without leading zeros are still
  // parsed as numbers.
  EXPECT_EQ(r.posts[1].time.month, 1);
  EXPECT_EQ(r.posts[1].time.hour, 8);
}

TEST(PostReaderTest, RepostLineRules) {
  // The first time of a user stands even if a later one is earlier: user 7 keeps hour 10, not 9. A
  // token that is not wholly a number ends the line without an error, so the well-formed pair of
  // user 3 after "x" is lost too.
  const struct {
    const char* name;
    const char* repost_line;
    Reposts want;
  } cases[] = {
      {"first occurrence wins", "7 2012-05-03-10:00:00 7 2012-05-03-09:00:00", {{7, 10}}},
      {"ordered by user index", "9 2012-05-03-11:00:00 3 2012-05-03-12:00:00", {{3, 12}, {9, 11}}},
      {"empty line", "", {}},
      {"blanks only", " \t ", {}},
      {"a user index that is not a number ends the line",
       "1 2012-05-03-10:00:00 2 2012-05-03-11:00:00 x 2012-05-03-12:00:00 3 2012-05-03-13:00:00",
       {{1, 10}, {2, 11}}},
      {"so does a number with trailing text", "1 2012-05-03-10:00:00 2x 2012-05-03-11:00:00",
       {{1, 10}}},
      {"a user without a time is dropped", "1 2012-05-03-10:00:00 2", {{1, 10}}},
      {"carriage return before the line break", "4 2012-05-03-10:00:00\r", {{4, 10}}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const ReadResult r =
        read_log(dir, std::string("p 2012-05-03-09:00:00 1 1\n") + c.repost_line + "\n");
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
    // However odd the repost line is, it must be consumed as one line; otherwise its rest would be
    // taken for a header.
    ASSERT_EQ(r.posts.size(), 1u) << c.name;
    EXPECT_EQ(hours_of(r.posts[0].reposts), c.want) << c.name;
  }
}

TEST(PostReaderTest, HeaderFieldsAndTheLastHeaderWithoutRepostLine) {
  TempDir dir;
  // The last header is a whole post whether the file ends right after it or after its line break.
  for (const char* tail : {"", "\n"}) {
    const ReadResult r = read_log(dir, std::string("mid 2012-05-03-10:00:00 17 -4 more words\n"
                                                   "1 2012-05-03-11:00:00\n"
                                                   "last 2012-05-04-10:00:00 +3 0") + tail);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.posts.size(), 2u);
    EXPECT_EQ(r.posts[0].word, "mid");
    EXPECT_EQ(r.posts[0].time_text, "2012-05-03-10:00:00");
    EXPECT_EQ(r.posts[0].field3, 17);
    // Words after the fourth field are ignored, and both signs are accepted: -4 here, +3 in the
    // last header.
    EXPECT_EQ(r.posts[0].field4, -4);
    EXPECT_EQ(r.posts[0].header_line, 1);
    EXPECT_EQ(r.posts[1].field3, 3);
    EXPECT_EQ(r.posts[1].header_line, 3);
    EXPECT_TRUE(r.posts[1].reposts.empty());
  }
}

TEST(PostReaderTest, IndicesAndMonthsAreCheckedOnlyWhereTheyAreUsed) {
  TempDir dir;
  // Post d tries the accepted edges: index 99 is the last one below the limit of 100, and month 0
  // is within 0..12.
  const ReadResult r = read_log(dir,
                                // A skipped post's repost line is not read.
                                "a 2011-05-03-10:00:00 1 1\n100000 2012-05-03-10:00:00\n"
                                // No adopter: the post time enters no delay.
                                "b 2012-13-01-00:00:00 1 1\n5 2012-05-03-10:00:00\n"
                                // A repost before the post enters no delay.
                                "c 2013-01-01-00:00:00 1 1\n5 2012-13-01-00:00:00\n"
                                "d 2012-00-00-00:00:00 1 1\n"
                                "0 2012-00-00-00:00:00 99 2012-12-31-00:00:00\n",
                                100);
  ASSERT_TRUE(r.ok) << r.error;
  // The posts are b, c and d; a falls before the cut-off.
  EXPECT_EQ(r.posts.size(), 3u);
}

TEST(PostReaderTest, BadInputIsReportedWithItsLine) {
  const struct {
    const char* text;
    const char* message;  // after "PATH:"
  } cases[] = {
      {"a 2012-05-03-10:00:00 1\n\n",
       "1: post header has 3 fields, expected 4 (id, time, two integers)"},
      {"\n\n", "1: post header has 0 fields, expected 4 (id, time, two integers)"},
      {"a 2012-05-03-10:00:00 1 1\n\nb 2012-05-03-10:00:00\n",
       "3: post header has 2 fields, expected 4 (id, time, two integers)"},
      {"a 2011-05-03-10:00:00 x 1\n\n", "1: post header field 3 \"x\" is not a decimal integer"},
      {"a 2012-05-03-10:00:00 1 99999999999\n\n",
       "1: post header field 4 \"99999999999\" is not a decimal integer"},
      {"a 2012-05-03-10:00:00 1 1\n3 2012-05-03-11:00:00 10 2012-05-03-11:00:00\n",
       "2: user index 10 outside 0..9"},
      {"a 2012-05-03-10:00:00 1 1\n-1 2012-05-03-09:00:00\n", "2: user index -1 outside 0..9"},
      {"a 2012-05-03-10:00:00 1 1\n3 2012-13-01-00:00:00\n",
       "2: repost time of user 3 has month 13, outside 0..12"},
      {"a 2012-05-03-10:00:00 1 1\n3 2013--1-01-00:00:00\n",
       "2: repost time of user 3 has month -1, outside 0..12"},
      {"a 2012-13-01-00:00:00 1 1\n3 2013-01-01-00:00:00\n",
       "1: post time \"2012-13-01-00:00:00\" has month 13, outside 0..12"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // A limit of 10 is what makes 10 the first refused index and gives the range 0..9 in the
    // messages.
    const ReadResult r = read_log(dir, c.text, 10);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.error, dir.file("adoptions.txt") + ":" + c.message);
  }
}

TEST(PostReaderTest, MissingLogIsAnError) {
  TempDir dir;
  PostReader reader(10);
  std::string error;
  EXPECT_FALSE(reader.open(dir.file("absent.txt"), error));
  // The message carries the system's reason and, unlike those for bad content, no line number.
  EXPECT_EQ(error, dir.file("absent.txt") + ": cannot open: No such file or directory");
}

}  // namespace
