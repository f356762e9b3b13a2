// The opt-in outputs of the run checked against the result lines of the
// same run: the matched pairs add up to the matches and n1/n2 of the lines,
// and the saved rows of every post re-analyse offline to that post's lines.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/same_text.h"
#include "support/test_files.h"

namespace {

// An empty field between two separators is kept, but std::getline yields nothing after a trailing
// one: "a\t\tb" gives "a", "", "b", while "a\t" gives only "a". Empty text gives no fields, so
// callers check the count before they index.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(text);
  while (std::getline(in, field, sep)) fields.push_back(field);
  return fields;
}

// SetUp runs before each test, so every test gets its own TempDir and its own complete run of the
// program. The tests can add directories beside out/ without disturbing one another.
class ExtraOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.file("out/rows"));
    // The path is relative, so the tests depend on the working directory they are started in.
    const std::string d = "../../data/sample/";
    // Standard output is discarded and standard error kept in a file, so that a failing run can
    // show its message in the assertion. Pairs are requested for thresholds 2 and 1 only, which
    // limits what the pair tests can compare.
    const std::string command = std::string("'") + INFPSM_BINARY + "' -g " + d +
                                "network_sample.txt -a " + d + "adoptions.txt -u " + d +
                                "user_profile.txt -u2 " + d + "user_profile2.txt -m " + d +
                                "usermapfile.txt -o '" + dir.file("out") + "' --pairs '" +
                                dir.file("out/pairs.csv") +
                                "' --pairs-thresholds 2,1 --save-rows '" + dir.file("out/rows") +
                                "' > /dev/null 2> '" + dir.file("err") + "'";
    ASSERT_EQ(run_command(command), 0) << read_file(dir.file("err"));
  }
  // k runs from 1 to 6 and belongs to window kWindowHours[k - 1].
  std::string result_file(int k) const {
    return dir.file("out/instance-" + std::to_string(k) + ".txt");
  }
  TempDir dir;
};

// The order matters: entry w is the window of instance-(w+1).txt and of the w-th block in a saved
// rows file, counting from 0.
const int kWindowHours[6] = {1, 5, 10, 24, 48, 72};

// Rebuilds the totals of each result line from the individual pair rows, then compares the two as
// whole tuples.
TEST_F(ExtraOutputs, PairsAddUpToTheResultLines) {
  const std::vector<std::string> pairs = lines_of(read_file(dir.file("out/pairs.csv")));
  ASSERT_FALSE(pairs.empty());
  EXPECT_EQ(pairs[0],
            "post,window_h,threshold,treated_id,treated_index,untreated_id,untreated_index,"
            "treated_pscore,untreated_pscore,distance,treated_adopted,untreated_adopted");
  // (post, window hours, threshold) -> (pairs, treated adopters, partner adopters)
  std::map<std::tuple<int, int, int>, std::tuple<int, int, int>> from_pairs;
  for (size_t i = 1; i < pairs.size(); ++i) {
    const std::vector<std::string> f = split(pairs[i], ',');
    ASSERT_EQ(f.size(), 12u) << pairs[i];
    // The distance is on the scale the matching used, the scores are
    // P(treated): the same difference up to rounding.
    const double distance = std::stod(f[9]);
    EXPECT_NEAR(distance, std::abs(std::stod(f[7]) - std::stod(f[8])), 1e-15) << pairs[i];
    // A key seen for the first time starts at (0, 0, 0), because operator[] value-initialises the
    // tuple. The adopted columns hold 0 or 1, so adding them counts adopters.
    auto& sums = from_pairs[{std::stoi(f[0]), std::stoi(f[1]), std::stoi(f[2])}];
    std::get<0>(sums) += 1;
    std::get<1>(sums) += std::stoi(f[10]);
    std::get<2>(sums) += std::stoi(f[11]);
  }
  int checked = 0;
  for (int w = 0; w < 6; ++w) {
    const std::vector<std::string> lines = lines_of(read_file(result_file(w + 1)));
    for (size_t post = 0; post < lines.size(); ++post) {
      // "t matches n1 n2" groups, separated by double tabs.
      const std::vector<std::string> f = split(lines[post], '\t');
      // Splitting at single tabs turns the double tab into one empty field, so a group takes five
      // places: t, matches, n1, n2 and the empty one. The second group therefore starts at field 5
      // and has its n2 at field 8. The bound g + 3 keeps an incomplete tail from being read.
      for (size_t g = 0; g + 3 < f.size(); g += 5) {
        const int t = std::stoi(f[g]);
        // Pairs were written for thresholds 1 and 2 only. Stopping here instead of skipping relies
        // on the groups of a line being in ascending order of t.
        if (t > 2) break;
        const auto key = std::make_tuple(static_cast<int>(post), kWindowHours[w], t);
        // A threshold without matches leaves no row in the pairs file, so a missing key counts as
        // three zeros and must agree with a result line that says the same.
        const auto found = from_pairs.find(key);
        const std::tuple<int, int, int> got =
            found == from_pairs.end() ? std::make_tuple(0, 0, 0) : found->second;
        EXPECT_EQ(got, std::make_tuple(std::stoi(f[g + 1]), std::stoi(f[g + 2]),
                                       std::stoi(f[g + 3])))
            << "post " << post << " window " << kWindowHours[w] << " t " << t;
        ++checked;
      }
    }
  }
  // Guards against passing without comparing anything, for instance if the result files were empty
  // or their groups no longer parsed.
  EXPECT_GT(checked, 100);
}

// A post's number is its line index in every result file, so the lines of instance-1.txt also give
// the number of posts to go through.
TEST_F(ExtraOutputs, SavedRowsReanalyseToTheSameLines) {
  const std::vector<std::string> first = lines_of(read_file(result_file(1)));
  ASSERT_FALSE(first.empty());
  for (size_t post = 0; post < first.size(); ++post) {
    const std::string rows = dir.file("out/rows/post-" + std::to_string(post) + ".txt");
    const std::string again = dir.file("again-" + std::to_string(post) + ".txt");
    ASSERT_EQ(run_command(std::string("'") + INFPSM_INSTANCES_BINARY + "' '" + rows + "' '" + again +
                  "' > /dev/null"),
              0);
    std::string want;
    for (int w = 1; w <= 6; ++w) want += lines_of(read_file(result_file(w))).at(post) + "\n";
    EXPECT_EQ(read_file(again), want) << "post " << post;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/rows/post-0.txt.partial")));
}

// Every saved row's user, from post-P.users.csv, in the rows' order: the
// pairs' users are rows of their window on the right side of the
// threshold with the same outcome, and the ids are the user map's.
TEST_F(ExtraOutputs, SavedRowsNameTheirUsers) {
  // The user index is the zero-based line number in the user map, and the line itself is the
  // external id.
  std::map<int, std::string> id_of;
  const std::vector<std::string> map_lines = lines_of(read_file("../../data/sample/usermapfile.txt"));
  for (size_t i = 0; i < map_lines.size(); ++i) id_of[static_cast<int>(i)] = map_lines[i];
  // (post, window hours, user index) -> (exposure, adopted)
  std::map<std::tuple<int, int, int>, std::pair<int, int>> row_of;
  const size_t posts = lines_of(read_file(result_file(1))).size();
  for (size_t post = 0; post < posts; ++post) {
    const std::string base = dir.file("out/rows/post-" + std::to_string(post));
    const std::vector<std::string> users = lines_of(read_file(base + ".users.csv"));
    const std::vector<std::string> rows = lines_of(read_file(base + ".txt"));
    ASSERT_FALSE(users.empty());
    EXPECT_EQ(users[0], "window_h,user_index,user_id");
    // Starts past the header and is not reset between windows, since the users file is one
    // continuous list covering all six.
    size_t u = 1;
    int window = 0;
    for (const std::string& row : rows) {
      // A marker line opens the next window and has no entry in the users file, so u stays where
      // it is. The rows before the first marker belong to window 0, the 1 hour window.
      if (row.rfind("# window", 0) == 0) {
        ++window;
        continue;
      }
      ASSERT_LT(u, users.size()) << "post " << post;
      const std::vector<std::string> f = split(users[u++], ',');
      ASSERT_EQ(f.size(), 3u) << users[u - 1];
      EXPECT_EQ(std::stoi(f[0]), kWindowHours[window]);
      EXPECT_EQ(f[2], id_of[std::stoi(f[1])]);
      const std::vector<std::string> r = split(row, ' ');
      // A saved row starts with the outcome and then the exposure, and they are stored the other
      // way round: a row beginning "1 3" becomes (3, 1).
      row_of[{static_cast<int>(post), kWindowHours[window], std::stoi(f[1])}] = {std::stoi(r[1]),
                                                                                 std::stoi(r[0])};
    }
    // Together with the bound check in the loop this makes the match one to one: neither file may
    // have entries left over.
    EXPECT_EQ(u, users.size()) << "post " << post << ": more users than rows";
  }
  const std::vector<std::string> pairs = lines_of(read_file(dir.file("out/pairs.csv")));
  for (size_t i = 1; i < pairs.size(); ++i) {
    const std::vector<std::string> f = split(pairs[i], ',');
    const int post = std::stoi(f[0]), hours = std::stoi(f[1]), t = std::stoi(f[2]);
    // Fields 4 and 6 are the user indices, which row_of is keyed by; fields 3 and 5 hold the
    // external ids.
    const auto treated = row_of.find({post, hours, std::stoi(f[4])});
    const auto partner = row_of.find({post, hours, std::stoi(f[6])});
    ASSERT_TRUE(treated != row_of.end() && partner != row_of.end()) << pairs[i];
    // Treated means an exposure strictly above the threshold: at t = 2 a user with exposure 3 is
    // treated, and one with exposure 2 can only be the partner.
    EXPECT_GT(treated->second.first, t) << pairs[i];
    EXPECT_LE(partner->second.first, t) << pairs[i];
    EXPECT_EQ(treated->second.second, std::stoi(f[10])) << pairs[i];
    EXPECT_EQ(partner->second.second, std::stoi(f[11])) << pairs[i];
  }
}

// The users' external ids do not depend on the pairs being written too:
// saved rows alone name the same users with the same ids.
TEST_F(ExtraOutputs, SavedRowsWithoutPairsNameTheSameUsers) {
  const std::string d = "../../data/sample/";
  std::filesystem::create_directories(dir.file("alone/rows"));
  // Differs from the fixture's run in leaving out the pairs options and adding --quiet. Its error
  // file replaces the fixture's, so the message below belongs to this run.
  const std::string command = std::string("'") + INFPSM_BINARY + "' -g " + d +
                              "network_sample.txt -a " + d + "adoptions.txt -u " + d +
                              "user_profile.txt -u2 " + d + "user_profile2.txt -m " + d +
                              "usermapfile.txt -o '" + dir.file("alone") + "' --save-rows '" +
                              dir.file("alone/rows") + "' --quiet > /dev/null 2> '" +
                              dir.file("err") + "'";
  ASSERT_EQ(run_command(command), 0) << read_file(dir.file("err"));
  const size_t posts = lines_of(read_file(result_file(1))).size();
  ASSERT_GT(posts, 0u);
  for (size_t post = 0; post < posts; ++post) {
    const std::string name = "rows/post-" + std::to_string(post) + ".users.csv";
    EXPECT_EQ(read_file(dir.file("alone/" + name)), read_file(dir.file("out/" + name)))
        << "post " << post;
  }
}

// --pairs-features adds both users' six profile values to the same pairs:
// counts as the profiles give them (each the saved rows' scaled feature
// times one maximum per feature), gender and verified as in the rows.
TEST_F(ExtraOutputs, PairsFeaturesAreTheUsersProfileValues) {
  const std::string d = "../../data/sample/";
  std::filesystem::create_directories(dir.file("features"));
  const std::string command = std::string("'") + INFPSM_BINARY + "' -g " + d +
                              "network_sample.txt -a " + d + "adoptions.txt -u " + d +
                              "user_profile.txt -u2 " + d + "user_profile2.txt -m " + d +
                              "usermapfile.txt -o '" + dir.file("features") + "' --pairs '" +
                              dir.file("features/pairs.csv") +
                              "' --pairs-thresholds 2,1 --pairs-features --quiet > /dev/null 2> '" +
                              dir.file("err") + "'";
  ASSERT_EQ(run_command(command), 0) << read_file(dir.file("err"));
  const std::vector<std::string> plain = lines_of(read_file(dir.file("out/pairs.csv")));
  const std::vector<std::string> with = lines_of(read_file(dir.file("features/pairs.csv")));
  // The rows are compared by position further down, so both files must have the same length first.
  ASSERT_EQ(plain.size(), with.size());
  std::string names;
  for (const char* side : {"treated_", "untreated_"}) {
    for (const char* f : {"bi_followers", "followers", "followees", "posts", "gender", "verified"}) {
      names += std::string(",") + side + f;
    }
  }
  EXPECT_EQ(with[0], plain[0] + names);
  // user index -> scaled features, from the saved rows of post 0 .. P.
  std::map<int, std::vector<double>> scaled;
  // Stops at the first post number that has no rows file, so the numbering has to be without gaps.
  for (size_t post = 0;; ++post) {
    const std::string base = dir.file("out/rows/post-" + std::to_string(post));
    if (!std::filesystem::exists(base + ".txt")) break;
    const std::vector<std::string> users = lines_of(read_file(base + ".users.csv"));
    size_t u = 1;
    for (const std::string& row : lines_of(read_file(base + ".txt"))) {
      if (row.rfind("# window", 0) == 0) continue;
      const std::vector<std::string> f = split(row, ' ');
      std::vector<double> values;
      for (size_t j = 2; j < f.size(); ++j) values.push_back(std::stod(f[j]));
      // Later rows of a user overwrite earlier ones. One entry per user is enough only because the
      // scaled features do not change with the post or the window.
      scaled[std::stoi(split(users[u++], ',')[1])] = values;
    }
  }
  double maximum[4] = {0, 0, 0, 0};
  int checked = 0;
  for (size_t i = 1; i < with.size(); ++i) {
    // The comma is part of the compared prefix, so the last plain column must match as a whole
    // field: without it, a final 1 would also accept 10.
    EXPECT_EQ(with[i].compare(0, plain[i].size() + 1, plain[i] + ","), 0) << with[i];
    const std::vector<std::string> f = split(with[i], ',');
    ASSERT_EQ(f.size(), 24u) << with[i];
    for (int side = 0; side < 2; ++side) {
      const std::vector<double>& s = scaled.at(std::stoi(f[side == 0 ? 4 : 6]));
      for (int j = 0; j < 6; ++j) {
        // The twelve plain columns come first, then six values per side. For side 1 and j = 4 the
        // column is 12 + 6 + 4 = 22, the partner's gender.
        const double raw = std::stod(f[12 + 6 * side + j]);
        if (j >= 4) {
          EXPECT_EQ(raw, s[j]) << with[i];
        } else if (s[j] == 0) {
          EXPECT_EQ(raw, 0) << with[i];
        } else {
          // The first non-zero value of a feature fixes its maximum, and every later one must give
          // the same ratio. A raw 50 with a scaled 0.25 sets 200; a raw 20 then needs a scaled
          // 0.1. Zero means not yet set, and a scaled zero is handled above because it cannot be
          // divided by.
          if (maximum[j] == 0) maximum[j] = raw / s[j];
          EXPECT_NEAR(raw / s[j], maximum[j], 1e-9 * maximum[j]) << with[i];
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 100);
}

}  // namespace

namespace {

// --quiet leaves the per-threshold text and the loader's progress out of
// standard output and nothing else: the result files are the recorded ones
// and every post still has its header line, in order.
TEST(QuietRun, StandardOutputWithoutThresholdTextAndSameResults) {
  // Uses its own directory and run instead of the fixture, which discards standard output and does
  // not pass --quiet.
  TempDir dir;
  std::filesystem::create_directories(dir.file("out"));
  const std::string d = "../../data/sample/";
  const std::string command = std::string("'") + INFPSM_BINARY + "' -g " + d +
                              "network_sample.txt -a " + d + "adoptions.txt -u " + d +
                              "user_profile.txt -u2 " + d + "user_profile2.txt -m " + d +
                              "usermapfile.txt -o '" + dir.file("out") + "' --quiet > '" +
                              dir.file("stdout") + "' 2> '" + dir.file("err") + "'";
  ASSERT_EQ(run_command(command), 0) << read_file(dir.file("err"));
  EXPECT_EQ(read_file(dir.file("err")), "");
  for (int k = 1; k <= 6; ++k) {
    const std::string name = "instance-" + std::to_string(k) + ".txt";
    EXPECT_TRUE(SameText(read_file(dir.file("out/" + name)), read_file("fixtures/sample/" + name))) << name;
  }
  const std::string out = read_file(dir.file("stdout"));
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out.find("current value"), std::string::npos);
  EXPECT_EQ(out.find("Treatednum"), std::string::npos);
  std::string headers;
  for (const std::string& line : lines_of(out)) {
    // compare() also accepts lines shorter than five characters, which simply do not match.
    if (line.compare(0, 5, "=====") == 0) headers += line + "\n";
  }
  std::string want;
  for (int post = 0; post < 39; ++post) want += "=====post i = " + std::to_string(post) + "\n";
  EXPECT_EQ(headers, want);
  // The expected ending is 10 characters long including its newline, so nothing may be printed
  // after it.
  EXPECT_EQ(out.substr(out.size() - 10), "prob done\n");
}

}  // namespace
