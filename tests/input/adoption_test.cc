/*
 * Writes small adoption logs to a temporary directory, reads them through PostReader and compares
 * posts, messages and warnings with literal expectations. A log alternates between header lines
 * and repost lines, so the expected line numbers follow from counting both. Most reader tests go
 * through read_log, which makes a single pass; those on warnings and checksums drive the reader
 * themselves, since they need a rewind and a second pass. The last test goes one level up: it
 * validates a log, replaces its content and then runs the analysis on it with the same reader.
 */
#include "input/adoption.h"

#include "output/result_files.h"
#include "run/run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "run/exposure.h"
#include "input/inputs.h"
#include "run/schedule.h"
#include "run/settings.h"
#include "support/network_text.h"
#include "support/test_files.h"

namespace {

// On an error the posts read before it stay in the list, and ok is false with the message in
// error.
struct ReadResult {
  std::vector<Post> posts;
  bool ok = true;
  std::string error;
};

// Each call overwrites the same file, so one directory serves a whole table of cases. The limit is
// exclusive: with 10 the user indices 0..9 are accepted.
ReadResult read_log(const TempDir& dir, const std::string& text, int limit = 100) {
  const std::string path = dir.file("adoptions.txt");
  write_file(path, text);
  ReadResult r;
  PostReader reader(limit);
  if (!reader.open(path, r.error)) {
    r.ok = false;
    return r;
  }
  Post post;
  while (true) {
    const PostReader::Status status = reader.next(post, r.error);
    // The end of the log leaves ok true; only an error clears it.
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

// Keeps the map's own iteration order, so a comparison with a literal list also checks the
// ordering by user.
Reposts hours_of(const RepostMap& m) {
  Reposts r;
  for (const auto& e : m) r.push_back({e.first, e.second.hour});
  return r;
}

// The cut-off is the text "2012-00-00-00:00:00", and a post equal to it is kept, as b shows. The
// unpadded "2012-1-5-08:00:00" of c is kept because its '1' sorts after the '0' in the same place,
// and it must still parse to month 1 and hour 8.
TEST(PostReaderTest, CutOffComparesTheTimeText) {
  TempDir dir;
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
  EXPECT_EQ(r.posts[1].time.month, 1);
  EXPECT_EQ(r.posts[1].time.hour, 8);
}

// Each case puts one repost line under the same valid header. None of them is an error: reading
// stops at a bad index and keeps the pairs before it. With "x" in third place, users 1 and 2 stay
// while the valid pair of user 3 after it is lost. For a user named twice the first time counts,
// even when the second is earlier.
TEST(PostReaderTest, RepostLineRules) {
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
    // This has to stop the test on failure, as the next line takes the first post.
    ASSERT_EQ(r.posts.size(), 1u) << c.name;
    EXPECT_EQ(hours_of(r.posts[0].reposts), c.want) << c.name;
  }
}

// What a pass read without an error but perhaps not as meant: said at the
// pass's end, counted afresh by every pass.
TEST(PostReaderTest, WarnsOfRepostLinesCutShortAndOfALogWithoutPosts) {
  TempDir dir;
  const std::string path = dir.file("adoptions.txt");
  const std::string pair = " 2012-05-03-10:00:00";
  const std::string none =
      path + ": the log holds no post; nothing is analysed and no result file is written";
  // The caller passes the count with its noun, since the message says "1 repost line" but "2
  // repost lines".
  const auto stopped = [&path](int line, const std::string& word, const std::string& lines) {
    return path + ":" + std::to_string(line) + ": repost line stopped at '" + word +
           "' (not a number), the rest of the line skipped; " + lines +
           " of the log stopped early";
  };
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"a clean log", "p 2012-05-03-09:00:00 1 1\n1" + pair + " 2" + pair + "\n", {}},
      {"a last user without a time",
       "p 2012-05-03-09:00:00 1 1\n1" + pair + " 2\n"
       "q 2012-05-03-09:00:00 1 1\n3" + pair + "\n"
       "r 2012-05-03-09:00:00 1 1\n4" + pair + " 77 \r\n",
       {path + ":2: repost line ends at user '2' without a time, and that user is skipped; "
               "2 repost lines of the log end so"}},
      {"both kinds, in that order",
       "p 2012-05-03-09:00:00 1 1\n1" + pair + " 2\nq 2012-05-03-09:00:00 1 1\nx 3" + pair + "\n",
       {stopped(4, "x", "1 repost line"),
        path + ":2: repost line ends at user '2' without a time, and that user is skipped; "
               "1 repost line of the log ends so"}},
      {"the first line and the count",
       "p 2012-05-03-09:00:00 1 1\n1" + pair + " 2x" + pair + "\n"
       "q 2012-05-03-09:00:00 1 1\n3" + pair + "\n"
       "r 2012-05-03-09:00:00 1 1\nabc 4" + pair + "\n",
       {stopped(2, "2x", "2 repost lines")}},
      {"a skipped post's repost line is not read",
       "old 2011-05-03-09:00:00 1 1\nx" + pair + "\np 2012-05-03-09:00:00 1 1\n\n", {}},
      {"control bytes escaped, a long word cut",
       "p 2012-05-03-09:00:00 1 1\n\x1b" + std::string(50, 'w') + pair + "\n",
       {stopped(2, "\\x1b" + std::string(39, 'w') + "...", "1 repost line")}},
      {"every post before the cut-off",
       "old 2011-05-03-09:00:00 1 1\n1" + pair + "\nolder 1999-01-01-00:00:00 1 1",
       {path + ": no post is from 2012 on (2 skipped, dated before 2012-00-00-00:00:00); "
               "nothing is analysed and no result file is written"}},
      {"an empty log", "", {none}},
      {"blank lines only", "\n \r\n", {none}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path, c.text);
    PostReader reader(100);
    std::string error;
    ASSERT_TRUE(reader.open(path, error)) << error;
    // The same list is expected after both passes. Counts carried over the rewind would make the
    // second pass report 4 lines where 2 are right.
    for (int pass = 0; pass < 2; ++pass) {
      Post post;
      PostReader::Status status;
      // The posts themselves do not matter here; the loop only takes the reader to its end, where
      // the warnings are complete.
      while ((status = reader.next(post, error)) == PostReader::kPost) {
      }
      ASSERT_EQ(status, PostReader::kEnd) << error;
      EXPECT_EQ(reader.warnings(), c.want) << "pass " << pass;
      ASSERT_TRUE(reader.rewind(error)) << error;
    }
  }
}

// Words after the fourth header field are ignored, and a sign is allowed in the integers, so "+3"
// reads as 3.
TEST(PostReaderTest, HeaderFieldsAndTheLastHeaderWithoutRepostLine) {
  TempDir dir;
  // The last header ends the file with or without a line break; either way it is a post with no
  // reposts.
  for (const char* tail : {"", "\n"}) {
    const ReadResult r = read_log(dir, std::string("mid 2012-05-03-10:00:00 17 -4 more words\n"
                                                   "1 2012-05-03-11:00:00\n"
                                                   "last 2012-05-04-10:00:00 +3 0") + tail);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.posts.size(), 2u);
    EXPECT_EQ(r.posts[0].word, "mid");
    EXPECT_EQ(r.posts[0].time_text, "2012-05-03-10:00:00");
    EXPECT_EQ(r.posts[0].field3, 17);
    EXPECT_EQ(r.posts[0].field4, -4);
    EXPECT_EQ(r.posts[0].header_line, 1);
    EXPECT_EQ(r.posts[1].field3, 3);
    EXPECT_EQ(r.posts[1].header_line, 3);
    EXPECT_TRUE(r.posts[1].reposts.empty());
  }
}

// Month 13 passes where the time enters no delay: the repost of b is earlier than its post, and so
// is that of c, as text. In d month 0 is valid, and 99 is the highest index below the limit of
// 100.
TEST(PostReaderTest, IndicesAndMonthsAreCheckedOnlyWhereTheyAreUsed) {
  TempDir dir;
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
  // Four headers, less the one from 2011 that the cut-off skips.
  EXPECT_EQ(r.posts.size(), 3u);
}

TEST(PostReaderTest, BadInputIsReportedWithItsLine) {
  const struct {
    const char* text;
    const char* message;  // after "PATH:"
  } cases[] = {
      {"a 2012-05-03-10:00:00 1\n\n",
       "1: post header has 3 fields, expected 4 (id, time, two integers)"},
      {"\n\nb 2012-05-03-10:00:00 1 1\n\n",
       "1: post header has 0 fields, expected 4 (id, time, two integers)"},
      {"a 2012-05-03-10:00:00 1 1\n\n \t\r\n\n\nb 2012-05-03-10:00:00 1 1\n",
       "3: post header has 0 fields, expected 4 (id, time, two integers)"},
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
    // The limit of 10 makes index 10 the smallest one refused, hence "outside 0..9".
    const ReadResult r = read_log(dir, c.text, 10);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.error, dir.file("adoptions.txt") + ":" + c.message);
  }
}

// The failure comes from open itself, with the path and the system's reason in the message.
TEST(PostReaderTest, MissingLogIsAnError) {
  TempDir dir;
  PostReader reader(10);
  std::string error;
  EXPECT_FALSE(reader.open(dir.file("absent.txt"), error));
  EXPECT_EQ(error, dir.file("absent.txt") + ": cannot open: No such file or directory");
}

// Trailing blank lines are no error, unlike blank lines with a header after them. An empty log is
// also read without an error and gives no posts.
TEST(PostReaderTest, BlankLinesAtTheEndEndTheLog) {
  const struct {
    const char* text;
    size_t posts;
  } cases[] = {
      {"", 0},
      {"\n", 0},
      {" \t\r\n\n\r\n", 0},
      {"a 2012-05-03-10:00:00 1 1\n3 2012-05-03-11:00:00\n\n", 1},
      {"a 2012-05-03-10:00:00 1 1\n3 2012-05-03-11:00:00\n\r\n  \n\t", 1},
      // The blank line after a header is its (empty) repost line, not the end.
      {"a 2012-05-03-10:00:00 1 1\n\nb 2012-05-03-11:00:00 1 1\n\n\n", 2},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const ReadResult r = read_log(dir, c.text, 10);
    EXPECT_TRUE(r.ok) << c.text << ": " << r.error;
    EXPECT_EQ(r.posts.size(), c.posts) << c.text;
  }
}

// The ranks of a job compare the log's checksum from the pass that checks
// it; the second pass leaves it as it was.
TEST(PostReaderTest, TakesTheChecksumOfTheFirstPassWhenAsked) {
  TempDir dir;
  const std::string text =
      "a 2012-05-03-10:00:00 1 1\n0 2012-05-03-11:00:00\nb 2012-05-04-10:00:00 1 1\n\n";
  write_file(dir.file("adoptions.txt"), text);
  // The expected value covers every byte of the file, including the blank repost line at the end.
  Checksum want;
  want.add(text.data(), text.size());
  // A reader that was not asked for a checksum must report the value of one to which nothing was
  // added.
  for (const bool wanted : {false, true}) {
    PostReader reader(10, wanted);
    std::string error;
    ASSERT_TRUE(reader.open(dir.file("adoptions.txt"), error)) << error;
    Post post;
    for (int pass = 0; pass < 2; ++pass) {
      int posts = 0;
      while (reader.next(post, error) == PostReader::kPost) ++posts;
      EXPECT_EQ(posts, 2) << error;
      // Compared only after a pass has reached the end. If the second pass added its bytes as
      // well, the value would no longer be that of the text taken once.
      EXPECT_EQ(reader.checksum(), wanted ? want.value() : Checksum().value()) << pass;
      ASSERT_TRUE(reader.rewind(error)) << error;
    }
  }
}

// The log is read more than once through rewind, which a pipe cannot do, so the reader must refuse
// it at open. A directory fails there too, with the system's own reason.
TEST(PostReaderTest, OnlyARegularFileIsAccepted) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {fifo, fifo + ": cannot be read twice (it is not a regular file); give the adoption log "
                    "as a file"},
      {dir.path(), dir.path() + ": cannot read: Is a directory"},
  };
  for (const auto& c : cases) {
    PostReader reader(10);
    std::string error;
    // A pipe without a writer must not block the open.
    EXPECT_FALSE(reader.open(c.path, error));
    EXPECT_EQ(error, c.error);
  }
}

// The run reads the log twice; a log that changes in between is bad input.
TEST(ProbTest, TheSecondPassMustMeetTheCheckedPosts) {
  TempDir dir;
  std::string error;
  Inputs inputs;
  // A fatal failure inside the helper only returns from the helper; without this wrapper the test
  // would go on with no network loaded.
  ASSERT_NO_FATAL_FAILURE(load_network_text(dir, "1 0\n0 0\n", inputs.network));
  const std::string post_a = "a 2012-05-03-10:00:00 1 1\n0 2012-05-03-10:00:00\n";
  const std::string post_b = "b 2012-05-04-10:00:00 1 1\n\n";
  const std::string post_c = "c 2012-05-05-10:00:00 1 1\n\n";
  // Each analysed post leaves one line, empty here, in every result file. With a third post the
  // two expected ones are already written when the change is noticed, so two lines remain; where
  // the second post is missing or malformed, there is one.
  const struct {
    std::string second_text;  // the log as the analysing pass finds it
    RunStatus status;
    std::string error;  // after the path
    std::string lines;  // each result file afterwards
  } cases[] = {
      {post_a + post_b, RunStatus::kOk, "", "\n\n"},
      {post_a + post_b + post_c, RunStatus::kBadInput,
       ": the log changed during the run (2 posts to analyse when it was checked, more when it was "
       "analysed)",
       "\n\n"},
      {post_a, RunStatus::kBadInput,
       ": the log changed during the run (2 posts to analyse when it was checked, only 1 when it "
       "was analysed)",
       "\n"},
      {post_a + "b 2012-05-04-10:00:00\n\n", RunStatus::kBadInput,
       ":3: post header has 2 fields, expected 4 (id, time, two integers)", "\n"},
  };
  for (const auto& c : cases) {
    // A new output directory for each case keeps the result files of the case before out of the
    // comparison.
    TempDir out;
    RunSettings settings;
    settings.outputpath = out.path() + "/";
    settings.adoption_file = dir.file("adoptions.txt");
    const std::string& adoption_file = settings.adoption_file;
    RunContext run(settings, inputs);
    // The previous case has left its changed text in the file, so the original log is written
    // again before validation.
    write_file(adoption_file, post_a + post_b);
    PostReader reader(adoption_index_limit(inputs.network));
    long posts = 0;
    ASSERT_TRUE(validate_adoption_log(run, reader, &posts, error)) << error;
    EXPECT_EQ(posts, 2);
    write_file(adoption_file, c.second_text);  // same file, new content
    error.clear();
    testing::internal::CaptureStdout();
    // This check must not end the test early: the output capture started above has to be collected
    // first, and a capture left open would break the next one.
    EXPECT_EQ(prob(run, reader, posts, error), c.status) << c.second_text;
    const std::string printed = testing::internal::GetCapturedStdout();
    if (c.status == RunStatus::kOk) {
      EXPECT_EQ(error, "");
      EXPECT_NE(printed.find("prob done\n"), std::string::npos);
    } else {
      EXPECT_EQ(error, adoption_file + c.error);
      // "prob done" may be printed only by a run that succeeded; a failed one must not claim to
      // have finished.
      EXPECT_EQ(printed.find("prob done"), std::string::npos);
    }
    // The result files are numbered from 1 to kWindowCount inclusive, and all must hold the same
    // lines.
    for (int k = 1; k <= kWindowCount; ++k) EXPECT_EQ(read_file(run.outputs.result_path(k)), c.lines);
  }
}

}  // namespace
