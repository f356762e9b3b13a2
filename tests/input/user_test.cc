/*
 * Checks the profile and user-map loaders by writing input into a temporary directory, loading it
 * and comparing the user table, the maxima, the error, the warnings and the printed text. The
 * table, map, maxima and paths are file-level state shared by the tests, so a load has to start
 * from a reset: SetUp does it, and loops over cases often call SetUp again. Most tests spell out
 * the result they want. The StreamedProfileTest cases instead run one input through old_load, a
 * whole-file loader kept here, and through load_user_profile at several read sizes, and require
 * the two Loaded values to be equal.
 */
#include "input/user.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "util/util.h"

namespace {

// The files the loaders are given, as a run's -u, -u2 and -m name them.
std::string user_profile;
std::string user_profile2;
// user_profile2 counts only while this is set; the path may still hold the name from an earlier
// case.
bool has_user_profile2 = false;
std::string usermapfile;

// What the loaders fill: a table of a few users (the maps below name no
// index beyond it), the map and the maxima.
std::vector<user> users(8);
// External id to index in users. The loaders fill in records through it, so an index here must
// stay below the size of users.
std::map<int, int> usermap;
// A load raises these and does not lower them, so they must be zeroed before a case that checks
// them.
ProfileMaxima maxima;

// Built anew from the globals at the time of the call, so the paths must be set first. The order
// matters: a user found in both files keeps the record of the later path.
std::vector<std::string> profile_paths() {
  std::vector<std::string> paths{user_profile};
  if (has_user_profile2) paths.push_back(user_profile2);
  return paths;
}

// The 15 lines of one profile record.
struct Profile {
  // The defaults make a record that converts without complaint and goes to index 0, since the maps
  // used with it give id 100 that index. The four counts are 1, 2, 3 and 4, all different, so a
  // count stored in the wrong field shows up in expect_counts.
  std::string id = "100";
  std::string bi = "1";
  std::string city = "11";
  std::string verified = "False";
  std::string followers = "2";
  std::string location = "somewhere";
  std::string province = "12";
  std::string followees = "3";
  std::string name = "someone";
  std::string gender = "m";
  std::string created = "2011-01-01";
  std::string verified_type = "-1";
  std::string tweets = "4";
  std::string description = "about";

  // The list below is in file order, and a line's position in it is the offset at which old_parse
  // reads it: bi is 1, followers 4, followees 7, gender 9, tweets 12. Without the separator the
  // text has 14 lines, which is enough for the last record of a file or for the body after a
  // comment line.
  std::string text(bool separator = true) const {
    std::string t;
    for (const std::string* line : {&id, &bi, &city, &verified, &followers, &location, &province,
                                    &followees, &name, &gender, &created, &verified_type, &tweets,
                                    &description}) {
      t += *line + "\n";
    }
    if (separator) t += "----\n";
    return t;
  }
};

class UserTableTest : public ::testing::Test {
 protected:
  // Tests also call this directly between cases. It clears the first four slots, one more than the
  // map names, and goes back to a single profile file.
  void SetUp() override {
    for (size_t i = 0; i < 4; ++i) users[i] = user();
    usermap = {{100, 0}, {200, 1}, {300, 2}};
    maxima.bi_followers_count = maxima.followers_count = maxima.followee_count = maxima.tweet_count = 0;
    has_user_profile2 = false;
  }

  struct Result {
    bool ok;
    std::string error;
    // Records whose id is not in usermap.
    long unmatched = 0;
    std::string out;
    std::vector<std::string> warnings;
  };

  // Writes the given text to disk and loads it with warnings collected. A null second leaves
  // has_user_profile2 as it is, so after a two-file load SetUp has to run before a load meant for
  // one file.
  Result load_profiles(const std::string& first, const std::string* second = nullptr) {
    user_profile = dir.file("profile1.txt");
    write_file(user_profile, first);
    if (second) {
      user_profile2 = dir.file("profile2.txt");
      has_user_profile2 = true;
      write_file(user_profile2, *second);
    }
    Result r;
    // The capture must be ended by GetCapturedStdout before another one starts, because googletest
    // allows one stdout capturer at a time. Nothing may leave the function in between.
    testing::internal::CaptureStdout();
    ProfileReadOptions options;
    options.warnings = &r.warnings;
    r.ok = load_user_profile(profile_paths(), usermap, users, maxima, r.error, &r.unmatched,
                             options);
    r.out = testing::internal::GetCapturedStdout();
    return r;
  }

  TempDir dir;
};

// Takes the counts in file order: bi-followers, followers, followees, tweets.
void expect_counts(const user& u, int bi, int followers, int followees, int tweets) {
  EXPECT_EQ(u.getBiFollowerCount(), bi);
  EXPECT_EQ(u.getFollowerCount(), followers);
  EXPECT_EQ(u.getFolloweeCount(), followees);
  EXPECT_EQ(u.getTweetCount(), tweets);
}

// The match is case-sensitive: gender is 1 for a leading 'f' and verified is 1 for a leading 'T',
// so "F" and "t" both give 0. A trailing '\r' or further letters make no difference.
TEST_F(UserTableTest, FlagsLookAtTheFirstCharacter) {
  const struct {
    const char* gender;
    const char* verified;
    int want_gender, want_verified;
  } cases[] = {{"f", "True", 1, 1},      {"m", "False", 0, 0}, {"female", "T", 1, 1},
               {"x", "x", 0, 0},         {"", "", 0, 0},       {"F", "t", 0, 0},
               {"f\r", "True\r", 1, 1}};
  // No reset is needed between these cases: each record has id 100 and replaces users[0]
  // completely.
  for (const auto& c : cases) {
    Profile p;
    p.gender = c.gender;
    p.verified = c.verified;
    ASSERT_TRUE(load_profiles(p.text()).ok);
    EXPECT_EQ(users[0].getGender(), c.want_gender) << "gender '" << c.gender << "'";
    EXPECT_EQ(users[0].getVerified(), c.want_verified) << "verified '" << c.verified << "'";
  }
}

// One trailing character is tolerated, so "7a" gives 7 and "1234\r" gives 1234 without a message,
// while "12a4" and "-5" give -1 with one. An empty line is 0, also without a message.
TEST_F(UserTableTest, CountLinesAreConvertedAndEnterTheMaxima) {
  const struct {
    const char* line;
    int value;
    bool message;
  } cases[] = {{"1234", 1234, false}, {"1234\r", 1234, false}, {"", 0, false},
               {"12a4", -1, true},    {"-5", -1, true},        {"7a", 7, false}};
  for (const auto& c : cases) {
    SetUp();
    Profile p;
    p.bi = p.followers = p.followees = p.tweets = c.line;
    const Result r = load_profiles(p.text());
    ASSERT_TRUE(r.ok);
    expect_counts(users[0], c.value, c.value, c.value, c.value);
    // A line read as -1 is stored as -1 but cannot raise a maximum that starts at 0, so "-5"
    // leaves the maximum at 0.
    const int want_max = c.value > 0 ? c.value : 0;
    EXPECT_EQ(maxima.bi_followers_count, want_max) << c.line;
    EXPECT_EQ(maxima.followers_count, want_max) << c.line;
    EXPECT_EQ(maxima.followee_count, want_max) << c.line;
    EXPECT_EQ(maxima.tweet_count, want_max) << c.line;
    EXPECT_EQ(r.out.find("Error when formating string to integer!\n") != std::string::npos,
              c.message)
        << c.line;
  }
}

TEST_F(UserTableTest, RecordsGoToTheIndexOfTheirExternalId) {
  Profile a;
  a.id = "300";
  a.bi = "9";
  Profile b;
  b.id = "100";
  b.followers = "8";
  // The ids appear in the file as 300 then 100, so storing records in file order would fill the
  // wrong slots. The last record also comes without its separator.
  const Result r = load_profiles(a.text() + b.text(false));
  ASSERT_TRUE(r.ok) << r.error;
  expect_counts(users[2], 9, 2, 3, 4);
  expect_counts(users[0], 1, 8, 3, 4);
  // Id 200 has no record, so its slot must keep the zeros from SetUp.
  expect_counts(users[1], 0, 0, 0, 0);
  EXPECT_EQ(r.out, "load user profile\nreading from " + user_profile + " begine\nreading from " +
                       user_profile + " done!\n");
}

TEST_F(UserTableTest, CommentRecordsSkipFifteenLines) {
  Profile looks_like_a_record;
  // Id 200 and a bi count of 50 make a wrongly parsed comment visible twice: in users[1] and in
  // the maximum, which must end at 1.
  looks_like_a_record.id = "200";
  looks_like_a_record.bi = "50";
  // The comment line plus 14 lines that would parse as a record of user 1.
  std::string text = "# comment\n" + looks_like_a_record.text(false);
  Profile real;
  real.id = "300";
  text += real.text();
  ASSERT_TRUE(load_profiles(text).ok);
  expect_counts(users[1], 0, 0, 0, 0);
  expect_counts(users[2], 1, 2, 3, 4);
  EXPECT_EQ(maxima.bi_followers_count, 1);
}

TEST_F(UserTableTest, LastRecordMayOmitItsSeparator) {
  Profile p;
  p.id = "200";
  for (bool separator : {true, false}) {
    SetUp();
    ASSERT_TRUE(load_profiles(Profile().text() + p.text(separator)).ok) << separator;
    expect_counts(users[1], 1, 2, 3, 4);
  }
  // A trailing comment record may lack its separator too: its 14 lines are
  // skipped, although they look like a record of user 0.
  SetUp();
  Profile hidden;
  hidden.bi = "77";
  // Dropping the first four characters, "100\n", leaves 13 lines, and "#" takes the place of the
  // id line, which makes 14. Had they been parsed, 77 would be in the maximum.
  const Result r = load_profiles(p.text() + "#\n" + hidden.text(false).substr(4));
  ASSERT_TRUE(r.ok) << r.error;
  expect_counts(users[1], 1, 2, 3, 4);
  expect_counts(users[0], 0, 0, 0, 0);
  EXPECT_EQ(maxima.bi_followers_count, 1);
}

// Followers go from 70 to 30 and tweets from 5 to 90. The table takes the second file's 30 and 90,
// while the maxima keep the larger value from either file, 70 and 90.
TEST_F(UserTableTest, SecondFileWinsAndMaximaSeeBoth) {
  Profile first;
  first.id = "200";
  first.followers = "70";
  first.tweets = "5";
  Profile second = first;
  second.followers = "30";
  second.tweets = "90";
  // Kept in a variable because load_profiles takes the second text by pointer, and a temporary has
  // no address to pass.
  const std::string second_text = second.text();
  const Result r = load_profiles(first.text(), &second_text);
  ASSERT_TRUE(r.ok) << r.error;
  expect_counts(users[1], 1, 30, 3, 90);
  EXPECT_EQ(maxima.followers_count, 70);
  EXPECT_EQ(maxima.tweet_count, 90);
  // Both files are read before either is parsed.
  EXPECT_EQ(r.out, "load user profile\nreading from " + user_profile + " begine\nreading from " +
                       user_profile + " done!\nreading from " + user_profile2 +
                       " begine\nreading from " + user_profile2 + " done!\n");
}

// The later record replaces the whole entry, so the gender goes back from 1 to 0. The maximum
// still remembers the 40 of the record that was replaced.
TEST_F(UserTableTest, SameUserTwiceInOneFileKeepsTheLaterRecord) {
  Profile a;
  a.gender = "f";
  a.bi = "40";
  Profile b;
  b.bi = "6";
  ASSERT_TRUE(load_profiles(a.text() + b.text()).ok);
  expect_counts(users[0], 6, 2, 3, 4);
  EXPECT_EQ(users[0].getGender(), 0);
  EXPECT_EQ(maxima.bi_followers_count, 40);
}

TEST_F(UserTableTest, UnknownExternalIdStoresNothing) {
  Profile known;
  known.id = "100";
  Profile unknown;
  unknown.id = "999";
  unknown.followers = "500";
  Profile also_unknown = unknown;
  // This id converts to -1, which is not in this fixture's map, so it counts as unmatched just
  // like 999.
  also_unknown.id = "abc";
  const Result r = load_profiles(known.text() + unknown.text() + also_unknown.text());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.unmatched, 2);
  expect_counts(users[0], 1, 2, 3, 4);
  // The lookup must not add the unknown ids to the map, as operator[] would.
  EXPECT_EQ(usermap, (std::map<int, int>{{100, 0}, {200, 1}, {300, 2}}));
  // An unmatched record is still converted in full, so its 500 enters the maximum although no user
  // has it.
  EXPECT_EQ(maxima.followers_count, 500);
}

// Every line read as -1 still prints its complaint; the warning, one per
// file, says where the first was and how many there were.
TEST_F(UserTableTest, LinesReadAsMinusOneAreWarnedAboutOncePerFile) {
  Profile clean;
  Profile city;
  city.city = "Beijing";
  // The bi line comes second in the record and the followees line eighth, so the warning must name
  // '-5' whatever the order of the assignments here.
  Profile three;  // three bad lines in one record: the first is named
  three.followees = "3x3";
  three.bi = "-5";
  // One above the largest int, so it is read as -1 rather than wrapped.
  three.tweets = "2147483648";
  Profile id;
  id.id = "abc";
  Profile comment;
  // Lines of a comment record are not converted, so "Hebei" in the province line must give neither
  // a complaint nor a warning.
  comment.id = "# not read";
  comment.province = "Hebei";
  Profile trailing;  // one trailing character is no complaint
  trailing.followers = "12a";
  trailing.followees = "";
  Profile long_city;
  long_city.city = std::string(60, 'c');
  // Builds the expected warning: line is the 1-based line in the file of the first bad value,
  // lines the number of bad lines in that file.
  const auto warning = [](const std::string& path, long line, const std::string& what,
                          long lines) {
    return path + ":" + std::to_string(line) + ": " + what +
           " is not a number from 0 to 2147483647, read as -1 (Error when formating string to "
           "integer!); " + std::to_string(lines) + (lines == 1 ? " line" : " lines") +
           " of this file read as -1";
  };
  const std::string p1 = dir.file("profile1.txt");
  const std::string p2 = dir.file("profile2.txt");
  const struct {
    const char* name;
    std::string first;
    std::string second;  // empty: no second file
    std::vector<std::string> want;
    long complaints;  // printed on standard output, as always
  } rows[] = {
      {"clean files", clean.text() + trailing.text(), clean.text(), {}, 0},
      {"the first line of the first record with one; every line counted",
       clean.text() + three.text() + city.text(false), "",
       {warning(p1, 17, "bi-follower count '-5'", 4)}, 4},
      {"a comment record is not read", comment.text() + id.text(), "",
       {warning(p1, 16, "external id 'abc'", 1)}, 1},
      {"one line per file, in file order", three.text() + clean.text(), clean.text() + city.text(),
       {warning(p1, 2, "bi-follower count '-5'", 3), warning(p2, 18, "city 'Beijing'", 1)}, 4},
      {"the second file alone; a long text is cut", clean.text(), clean.text() + long_city.text(),
       {warning(p2, 18, "city '" + std::string(40, 'c') + "...'", 1)}, 1},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.name);
    // Needed because the first row has a second file and the next one has not: without the reset,
    // profile2.txt would be read again.
    SetUp();
    const Result r = c.second.empty() ? load_profiles(c.first) : load_profiles(c.first, &c.second);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.warnings, c.want);
    // Counts the complaints in the output. There is one per bad line over both files, whereas the
    // warnings stop at one per file.
    long printed = 0;
    const std::string complaint = "Error when formating string to integer!\n";
    for (size_t at = r.out.find(complaint); at != std::string::npos;
         at = r.out.find(complaint, at + 1)) {
      ++printed;
    }
    EXPECT_EQ(printed, c.complaints);
  }
}

TEST_F(UserTableTest, FilesWithoutRecordsChangeNothing) {
  const std::string empty;
  ASSERT_TRUE(load_profiles("", &empty).ok);
  for (size_t i = 0; i < 4; ++i) expect_counts(users[i], 0, 0, 0, 0);
  EXPECT_EQ(maxima.bi_followers_count + maxima.followers_count + maxima.followee_count + maxima.tweet_count, 0);
}

TEST_F(UserTableTest, FileEndingInsideARecordIsAnError) {
  // Removes "about\n", the last 6 characters, which leaves 13 complete lines.
  const std::string thirteen = Profile().text(false).substr(0, Profile().text(false).size() - 6);
  // The reported line is where the unfinished record starts, not where the file ends: after one
  // full record that is 16. A comment record is held to the same 14 lines: in the last case "#"
  // replaces the id line of the 13.
  const struct {
    std::string text;
    std::string where;  // "LINE: ..." after the path
  } cases[] = {
      {"100\n5\n", "1: the file ends inside the record that starts here (2 of 14 lines)"},
      {Profile().text() + thirteen,
       "16: the file ends inside the record that starts here (13 of 14 lines)"},
      {"#\n" + thirteen.substr(4),
       "1: the file ends inside the record that starts here (13 of 14 lines)"},
  };
  for (const auto& c : cases) {
    const Result r = load_profiles(c.text);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, user_profile + ":" + c.where);
  }
}

// A directory can be opened for reading on Linux and fails at the first read, which is why it
// gives "cannot read" and an absent file "cannot open".
TEST_F(UserTableTest, UnreadableProfileFileIsAnError) {
  write_file(dir.file("present.txt"), Profile().text());
  const struct {
    std::string first;
    std::string second;  // empty: no second file
    std::string error;
  } cases[] = {
      {dir.file("absent.txt"), "", dir.file("absent.txt") + ": cannot open: No such file or directory"},
      {dir.path(), "", dir.path() + ": cannot read: Is a directory"},
      {dir.file("present.txt"), dir.file("absent2.txt"),
       dir.file("absent2.txt") + ": cannot open: No such file or directory"},
      {dir.file("present.txt"), dir.path(), dir.path() + ": cannot read: Is a directory"},
  };
  for (const auto& c : cases) {
    SetUp();
    // The paths are set by hand and load_user_profile is called directly, because load_profiles
    // would create the files that have to be absent.
    user_profile = c.first;
    has_user_profile2 = !c.second.empty();
    user_profile2 = c.second;
    std::string error;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(load_user_profile(profile_paths(), usermap, users, maxima, error));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, c.error);
    // The failed file is not reported as read.
    const std::string& failed = c.second.empty() ? c.first : c.second;
    EXPECT_EQ(out.find("reading from " + failed + " done!"), std::string::npos);
    // Nothing is stored when either file fails.
    expect_counts(users[0], 0, 0, 0, 0);
  }
}

TEST_F(UserTableTest, LinesLongerThanTheReaderTakesAreErrors) {
  // A line of exactly kProfileLineLimit characters, not counting its line break, is the longest
  // accepted; one more character makes an error.
  const std::string longest(kProfileLineLimit, 'x');
  const std::string too_long = longest + "y";
  Profile fits;
  fits.description = longest;
  Profile overlong_description;
  overlong_description.description = too_long;
  Profile overlong_location;
  overlong_location.id = "200";
  overlong_location.location = too_long;
  Profile second;
  second.id = "200";
  second.bi = "9";
  const struct {
    std::string text;
    std::string error;  // after "PATH:"; empty: read without error
  } cases[] = {
      {fits.text() + second.text(), ""},
      // The last line of the file may lack its line break.
      {second.text() + fits.text(false).substr(0, fits.text(false).size() - 1), ""},
      {overlong_description.text() + second.text(), "14: line longer than 655359 characters"},
      {fits.text() + overlong_location.text(), "21: line longer than 655359 characters"},
      {second.text() + overlong_description.text(false).substr(
                           0, overlong_description.text(false).size() - 1),
       "29: line longer than 655359 characters"},
  };
  for (const auto& c : cases) {
    SetUp();
    const Result r = load_profiles(c.text);
    EXPECT_EQ(r.ok, c.error.empty()) << c.error;
    EXPECT_EQ(r.error, c.error.empty() ? "" : user_profile + ":" + c.error);
    if (r.ok) {
      // Every record after the long line is read where it starts.
      expect_counts(users[0], 1, 2, 3, 4);
      expect_counts(users[1], 9, 2, 3, 4);
    }
  }
}

// The '\r' of a CRLF line stays in the field. It does no harm to a number, since one trailing
// character is tolerated there.
TEST(ProfileFieldTest, DropsOnlyALineBreak) {
  const struct {
    const char* line;
    const char* field;
  } cases[] = {{"abc\n", "abc"}, {"abc", "abc"}, {"abc\r\n", "abc\r"},
               {"\n", ""},       {"", ""},       {"12", "12"}};
  for (const auto& c : cases) EXPECT_EQ(profile_field(c.line), c.field) << c.line;
}

class UserMapTest : public ::testing::Test {
 protected:
  void SetUp() override { usermap.clear(); }

  // Does not clear usermap; a test that loads more than once calls SetUp in between when it
  // compares the contents.
  bool load(const std::string& text, std::string& error, std::string* out = nullptr,
            std::string* warning = nullptr) {
    usermapfile = dir.file("map.txt");
    write_file(usermapfile, text);
    testing::internal::CaptureStdout();
    const bool ok = load_user_map(usermapfile, usermap, error, warning);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (out) *out = printed;
    return ok;
  }

  TempDir dir;
};

TEST_F(UserMapTest, TheOrderOfIdsGivesTheIndex) {
  // The index is the position among all ids read, duplicates included: in "5 7 5" the second 5
  // moves that id to index 2 and 7 keeps 1. Text that is not a number ends the reading but not in
  // failure: the ids before it stay and a warning says where it stopped. For "7x" the 7 still
  // counts and 'x' is the stopping text. Empty lines count towards the line number, and the quoted
  // text is cut at 40 characters.
  const struct {
    const char* text;
    std::map<int, int> want;
    std::string warning;  // after "PATH:"; empty: none
  } cases[] = {
      {"", {}, ""},
      {"5\n7\n9\n", {{5, 0}, {7, 1}, {9, 2}}, ""},
      {" 5 7\t\n9", {{5, 0}, {7, 1}, {9, 2}}, ""},
      {"5\n7\n5\n", {{5, 2}, {7, 1}}, ""},
      {"5\n-7\n", {{5, 0}, {-7, 1}}, ""},
      {"5\n7\nabc\n9\n", {{5, 0}, {7, 1}},
       "3: user map reading stopped at 'abc' (not a number); 2 ids read"},
      {"5\n7x\n9\n", {{5, 0}, {7, 1}},
       "2: user map reading stopped at 'x' (not a number); 2 ids read"},
      {"abc", {}, "1: user map reading stopped at 'abc' (not a number); 0 ids read"},
      {"5\n- 3\n", {{5, 0}}, "2: user map reading stopped at '-' (not a number); 1 ids read"},
      {"5\n+", {{5, 0}}, "2: user map reading stopped at '+' (not a number); 1 ids read"},
      {"5\n\n\n-abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz 7\n", {{5, 0}},
       "4: user map reading stopped at '-abcdefghijklmnopqrstuvwxyzabcdefghijklm...' (not a "
       "number); 1 ids read"},
  };
  for (const auto& c : cases) {
    SetUp();
    std::string error;
    std::string out;
    std::string warning;
    ASSERT_TRUE(load(c.text, error, &out, &warning)) << error;
    EXPECT_EQ(usermap, c.want) << c.text;
    // The closing line is printed even when the reading stopped early.
    EXPECT_EQ(out, "load user map 1\nload user map done\n");
    EXPECT_EQ(warning, c.warning.empty() ? "" : usermapfile + ":" + c.warning) << c.text;
  }
}

TEST_F(UserMapTest, CountLineEveryMillionEntries) {
  // One entry below the million and exactly a million: the count line appears when the millionth
  // entry is reached, not before.
  for (int lines : {999999, 1000000}) {
    SetUp();
    std::string text;
    // The largest id is 2999997, so an entry takes at most 7 digits and a line break, 8
    // characters.
    text.reserve(static_cast<size_t>(lines) * 8);
    for (int i = 0; i < lines; ++i) text += std::to_string(i * 3) + "\n";
    std::string error;
    std::string out;
    ASSERT_TRUE(load(text, error, &out));
    EXPECT_EQ(usermap.size(), static_cast<size_t>(lines));
    EXPECT_EQ(out, lines == 1000000 ? "load user map 1\n1000000\nload user map done\n"
                                    : "load user map 1\nload user map done\n");
  }
}

TEST_F(UserMapTest, BadInputIsReported) {
  std::string text;
  for (int i = 0; i <= kUserTableSize; ++i) text += std::to_string(i) + "\n";
  const struct {
    std::string text;
    std::string message;  // after "PATH:"
  } cases[] = {
      {"5\n99999999999\n", "2: external id out of the int range"},
      {text, "1800001: more than 1800000 user-map entries"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(load(c.text, error));
    EXPECT_EQ(error, usermapfile + ":" + c.message);
  }
  // Unlike text that is not a number, an unreadable file makes the load return false, and the
  // "done" line is not printed.
  const struct {
    std::string path;
    std::string error;
  } unreadable[] = {
      {dir.file("absent.txt"), dir.file("absent.txt") + ": cannot open: No such file or directory"},
      {dir.path(), dir.path() + ": cannot read: Is a directory"},
  };
  for (const auto& c : unreadable) {
    usermapfile = c.path;
    std::string error;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(load_user_map(usermapfile, usermap, error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "load user map 1\n");
    EXPECT_EQ(error, c.error);
  }
}


// The profile loader as it was: each file read whole into lines by
// Util::ReadFromFile, long lines joined, then the 15-line records parsed. It
// is the reference the streamed loader must match.
bool old_join(const std::string& path, std::vector<std::string>& lines, std::string& error) {
  // kept counts the finished lines and is the place the next one moves to, so kept + 1 is the line
  // number for an error. It falls behind i once two pieces have been joined.
  size_t kept = 0;
  for (size_t i = 0; i < lines.size(); ++kept) {
    const size_t first = i++;
    std::string& piece = lines[first];
    // A piece without a line break that is not the last one was cut by the reader at its limit. It
    // is acceptable only if it has exactly kProfileLineLimit characters and the next piece is the
    // bare "\n" that belongs to it; otherwise the line really is too long.
    if (piece.back() != '\n' && i < lines.size()) {
      if (piece.size() != kProfileLineLimit || lines[i] != "\n") {
        error = path + ":" + std::to_string(kept + 1) + ": line longer than 655359 characters";
        return false;
      }
      piece += '\n';
      ++i;
    }
    // Skipped when the line is already in place, because moving a string onto itself leaves its
    // contents unspecified.
    if (kept != first) lines[kept] = std::move(piece);
  }
  lines.resize(kept);
  return true;
}

int old_count(const std::string& line, int& maximum) {
  const int v = Util::String2Int(profile_field(line));
  // A failed conversion gives -1, which never raises a maximum that starts at 0.
  if (maximum < v) maximum = v;
  return v;
}

bool old_parse(const std::string& path, const std::vector<std::string>& lines, std::string& error,
               long* unmatched) {
  size_t c = 0;
  while (c < lines.size()) {
    // 14 lines suffice because the last separator may be missing. The test comes before the one
    // for '#', so a comment record that is too short is an error as well.
    if (lines.size() - c < 14) {
      error = path + ":" + std::to_string(c + 1) +
              ": the file ends inside the record that starts here (" +
              std::to_string(lines.size() - c) + " of 14 lines)";
      return false;
    }
    if (!lines[c].empty() && lines[c][0] == '#') {
      // May step past the end when the last separator is missing; the loop condition then ends the
      // parse.
      c += 15;
      continue;
    }
    const int id = Util::String2Int(profile_field(lines[c]));
    const auto found = usermap.find(id);
    user record;
    record.setBiFollowerCount(old_count(lines[c + 1], maxima.bi_followers_count));
    // The value is dropped; the call stays for the complaint it prints on a malformed city, which
    // is part of the output being compared. The same goes for the province below.
    Util::String2Int(profile_field(lines[c + 2]));
    record.setVerified(profile_field(lines[c + 3]));
    record.setFollowerCount(old_count(lines[c + 4], maxima.followers_count));
    Util::String2Int(profile_field(lines[c + 6]));
    record.setFolloweeCount(old_count(lines[c + 7], maxima.followee_count));
    record.setGender(profile_field(lines[c + 9]));
    record.setTweetCount(old_count(lines[c + 12], maxima.tweet_count));
    // By now the maxima have taken in the counts, so an unmatched record affects them although it
    // is not stored.
    if (found != usermap.end()) {
      users[static_cast<size_t>(found->second)] = record;
    } else if (unmatched) {
      ++*unmatched;
    }
    c += 15;
  }
  return true;
}

bool old_load(std::string& error, long* unmatched) {
  std::printf("load user profile\n");
  std::vector<std::string> paths{user_profile};
  if (has_user_profile2) paths.push_back(user_profile2);
  std::vector<std::vector<std::string>> files;
  for (const std::string& path : paths) {
    bool opened = false;
    files.push_back(Util::ReadFromFile(path.c_str(), &opened));
    // Saved at once, since later library calls may change errno.
    const int read_err = errno;
    if (!opened) {
      // Tells the two failures apart: if the path can be opened now, reading it was what failed
      // and the saved errno applies; otherwise the errno of this fopen does.
      std::FILE* probe = std::fopen(path.c_str(), "r");
      const int err = probe ? read_err : errno;
      if (probe) std::fclose(probe);
      error = path + (probe ? ": cannot read: " : ": cannot open: ") + std::strerror(err);
      return false;
    }
  }
  // All files are read before this loop, but they are joined and parsed one after the other. An
  // error in the second file therefore leaves the first file's records, maxima and complaints in
  // place, while a long line stops a file before any of it is parsed.
  for (size_t i = 0; i < files.size(); ++i) {
    if (!old_join(paths[i], files[i], error)) return false;
    if (!old_parse(paths[i], files[i], error, unmatched)) return false;
  }
  return true;
}

// Everything a load leaves behind.
struct Loaded {
  bool ok = false;
  std::string error;
  std::string out;
  long unmatched = 0;
  // One row per slot: bi-followers, followers, followees, tweets, gender, verified.
  std::vector<std::array<int, 6>> table;
  std::array<int, 4> maxima{};

  bool operator==(const Loaded& o) const {
    return ok == o.ok && error == o.error && out == o.out && unmatched == o.unmatched &&
           table == o.table && maxima == o.maxima;
  }
};

// googletest prints both values with this when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Loaded& l) {
  os << (l.ok ? "ok" : "failed") << " error='" << l.error << "' unmatched=" << l.unmatched
     << " maxima=" << l.maxima[0] << "," << l.maxima[1] << "," << l.maxima[2] << ","
     << l.maxima[3] << " table=";
  for (const auto& u : l.table) {
    os << "[" << u[0] << " " << u[1] << " " << u[2] << " " << u[3] << " " << u[4] << " " << u[5]
       << "]";
  }
  return os << " out='" << l.out << "'";
}

// One slot for each index that the map of StreamedProfileTest names, 0 to 4.
constexpr size_t kSlots = 5;

// Clears the slots and the maxima first, so that two runs in a row start alike and differ only by
// the loader. The callable gets the error string and the unmatched counter and returns whether the
// load succeeded. usermap is left alone.
template <class Load>
Loaded run_load(Load&& load) {
  for (size_t i = 0; i < kSlots; ++i) users[i] = user();
  maxima.bi_followers_count = maxima.followers_count = maxima.followee_count = maxima.tweet_count = 0;
  Loaded r;
  testing::internal::CaptureStdout();
  r.ok = load(r.error, &r.unmatched);
  r.out = testing::internal::GetCapturedStdout();
  for (size_t i = 0; i < kSlots; ++i) {
    const user& u = users[i];
    r.table.push_back({u.getBiFollowerCount(), u.getFollowerCount(), u.getFolloweeCount(),
                       u.getTweetCount(), u.getGender(), u.getVerified()});
  }
  r.maxima = {maxima.bi_followers_count, maxima.followers_count, maxima.followee_count, maxima.tweet_count};
  return r;
}

class StreamedProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A malformed id converts to -1, which may well be in the map.
    usermap = {{100, 0}, {200, 1}, {300, 2}, {-1, 3}, {7, 4}};
  }

  // The old loader's outcome, then the streamed one's at every read size.
  void expect_same(const std::string& first, const std::string* second,
                   const std::vector<size_t>& read_sizes, const std::string& what) {
    user_profile = dir.file("p1.txt");
    write_file(user_profile, first);
    // Set either way, so a second file from an earlier call is not carried over.
    has_user_profile2 = second != nullptr;
    if (second) {
      user_profile2 = dir.file("p2.txt");
      write_file(user_profile2, *second);
    }
    // The reference result does not depend on the read size, so it is computed once and compared
    // with every streamed run.
    const Loaded want = run_load([](std::string& e, long* u) { return old_load(e, u); });
    for (size_t bytes : read_sizes) {
      ProfileReadOptions options;
      options.read_bytes = bytes;
      const Loaded got = run_load([&options](std::string& e, long* u) {
        return load_user_profile(profile_paths(), usermap, users, maxima, e, u, options);
      });
      EXPECT_EQ(got, want) << what << ", read size " << bytes;
    }
  }

  TempDir dir;
};

// With a read size of 1 a refill falls between any two characters, and the other small sizes move
// the break to varying places in a line. The largest takes these short inputs in a single read.
const std::vector<size_t> kSmallReads = {1, 2, 3, 5, 8, 13, 64, size_t{1} << 20};

TEST_F(StreamedProfileTest, RecordsAcrossEveryRefillMatchTheWholeFileParse) {
  Profile a;
  a.id = "300";
  a.bi = "12a4";  // a complaint, and -1 into the maximum
  a.gender = "f\r";
  a.verified = "True";
  Profile b;
  b.id = "100";
  b.city = "x";  // complaints from fields that are not stored
  b.province = "99999999999";
  b.followers = "77\r";
  Profile unknown;
  unknown.id = "555";
  unknown.tweets = "900";
  Profile minus_one;
  minus_one.id = "abc";  // -1, which the map names
  minus_one.followees = "41";
  Profile nul;
  // The explicit length keeps the zero byte, which a plain literal would lose. The loaders must
  // agree on such text too.
  nul.id = std::string("7\0", 2);
  // The literal is split because "\02" would be read as one octal escape instead of a zero byte
  // followed by '2'.
  nul.bi = std::string("1\0" "2", 3);
  nul.verified = std::string("\0T", 2);
  const std::string all = a.text() + b.text() + unknown.text() + minus_one.text() + nul.text();
  // The substr offsets follow from the record text. Skipping 4 characters removes b's "100\n", so
  // that "#" can stand for the id line. The first 30 characters of b are six whole lines, 28
  // characters, and two digits of the province, so that file ends inside the seventh line of the
  // record.
  const struct {
    std::string text;
    const char* what;
  } cases[] = {
      {all, "records of every kind"},
      {all.substr(0, all.size() - 5), "the last separator missing, no final line break"},
      {"# comment\n" + b.text(false) + a.text(), "a comment record"},
      {a.text() + "#\n" + b.text(false).substr(4), "a trailing comment without separator"},
      {a.text() + "100\n5\n", "a file ending inside a record"},
      {a.text() + b.text(false).substr(0, 30), "a cut record without a final line break"},
      {"", "an empty file"},
      {"\n", "one empty line"},
      {std::string(14, '\n'), "a record of empty lines"},
      {a.text() + std::string(15, '\n') + b.text(), "a record of empty lines between"},
  };
  for (const auto& c : cases) expect_same(c.text, nullptr, kSmallReads, c.what);
  const std::string second = b.text() + a.text();
  expect_same(all, &second, kSmallReads, "two files");
  // One line of a second record, 1 of 14. As the first file it stops the load before the second is
  // parsed; as the second file it leaves the first file's records stored.
  const std::string cut = a.text() + "300\n";
  expect_same(cut, &second, kSmallReads, "a first file ending inside a record");
  expect_same(second, &cut, kSmallReads, "a second file ending inside a record");
}

TEST_F(StreamedProfileTest, LongLinesMatchTheWholeFileParse) {
  const std::string longest(kProfileLineLimit, 'x');
  // With two lines at the limit this record is longer than 1 << 20 characters, so not even the
  // largest read size below takes it in at once.
  Profile fits;
  fits.description = longest;
  fits.location = longest;
  Profile too_long;
  too_long.id = "200";
  too_long.name = longest + "y";
  Profile ok;
  ok.id = "300";
  ok.bi = "5";
  // Position 4 is the "1" that follows "100\n".
  const std::string complaint = Profile().text().replace(4, 1, "x");  // a bi count of "x"
  const std::string last_fits = ok.text() + fits.text(false).substr(0, fits.text(false).size() - 1);
  const std::string last_too_long = ok.text() + longest + "z";
  const std::vector<size_t> reads = {4096, 65537, size_t{1} << 20};
  expect_same(fits.text() + ok.text(), nullptr, reads, "lines of exactly the limit");
  expect_same(last_fits, nullptr, reads, "the last line at the limit without a line break");
  expect_same(last_too_long, nullptr, reads, "the last line over the limit");
  // The complaint's record comes before the long line, yet old_load prints and stores nothing
  // here, so the streamed loader may not act on a record until the rest of the file is known to
  // fit.
  expect_same(complaint + too_long.text() + ok.text(), nullptr, reads,
              "a long line after a complaint: nothing of the file is parsed");
  const std::string second = ok.text();
  expect_same(complaint + too_long.text(), &second, reads, "a long line in the first file");
  const std::string second_long = too_long.text();
  // Here the first file has been parsed by the time the error is found, so its complaint and its
  // records remain in both results.
  expect_same(complaint + ok.text(), &second_long, reads, "a long line in the second file");
}

TEST_F(StreamedProfileTest, RandomFilesMatchTheWholeFileParse) {
  // A fixed seed with a plain remainder gives the same files on every run, so a failing round
  // number can be repeated.
  std::mt19937 rng(7);
  // Gives 0 to n - 1; n must be above 0.
  auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* const values[] = {"100", "200", "300", "7",  "555", "",   "0",  "12a4", "-5",
                                "7a",  "x",   "T",   "F",  "f",   "m",  "#",  "\r",   "9\r",
                                "True", "99999999999", "2147483647", "2147483648", "abc"};
  for (int round = 0; round < 120; ++round) {
    std::string text;
    const int records = below(6);
    for (int r = 0; r < records; ++r) {
      // The separator line is random as well, which fits the loaders' reading by position. A first
      // line that starts with "#" makes a comment record, and malformed ids such as "abc" become
      // -1 and land in slot 3.
      for (int line = 0; line < 15; ++line) {
        text += values[below(sizeof values / sizeof values[0])];
        text += below(10) == 0 ? "\r\n" : "\n";
      }
    }
    // Cuts about a third of the files at a random place, often inside a line or record. The check
    // for empty text keeps below from dividing by zero.
    if (below(3) == 0 && !text.empty()) text.resize(static_cast<size_t>(below(static_cast<int>(text.size()))));
    expect_same(text, nullptr, {1, 3, 7, size_t{1} << 20}, "round " + std::to_string(round));
  }
}

}  // namespace
