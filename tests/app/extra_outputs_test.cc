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

#include "support/test_files.h"

namespace {

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(text);
  while (std::getline(in, field, sep)) fields.push_back(field);
  return fields;
}

class ExtraOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.file("out/rows"));
    const std::string d = "../../data/sample/";
    const std::string command = std::string("'") + INFPSM_BINARY + "' -g " + d +
                                "network_sample.txt -a " + d + "adoptions.txt -u " + d +
                                "user_profile.txt -u2 " + d + "user_profile2.txt -m " + d +
                                "usermapfile.txt -o '" + dir.file("out") + "' --pairs '" +
                                dir.file("out/pairs.csv") +
                                "' --pairs-thresholds 2,1 --save-rows '" + dir.file("out/rows") +
                                "' > /dev/null 2> '" + dir.file("err") + "'";
    ASSERT_EQ(run_command(command), 0) << read_file(dir.file("err"));
  }
  std::string result_file(int k) const {
    return dir.file("out/instance-" + std::to_string(k) + ".txt");
  }
  TempDir dir;
};

const int kWindowHours[6] = {1, 5, 10, 24, 48, 72};

TEST_F(ExtraOutputs, PairsAddUpToTheResultLines) {
  const std::vector<std::string> pairs = lines_of(read_file(dir.file("out/pairs.csv")));
  ASSERT_FALSE(pairs.empty());
  EXPECT_EQ(pairs[0],
            "post,window_h,threshold,treated_id,treated_index,untreated_id,untreated_index,"
            "treated_score,untreated_score,distance,treated_adopted,untreated_adopted");
  // (post, window hours, threshold) -> (pairs, treated adopters, partner adopters)
  std::map<std::tuple<int, int, int>, std::tuple<int, int, int>> from_pairs;
  for (size_t i = 1; i < pairs.size(); ++i) {
    const std::vector<std::string> f = split(pairs[i], ',');
    ASSERT_EQ(f.size(), 12u) << pairs[i];
    const double distance = std::stod(f[9]);
    EXPECT_EQ(distance, std::abs(std::stod(f[7]) - std::stod(f[8]))) << pairs[i];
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
      for (size_t g = 0; g + 3 < f.size(); g += 5) {
        const int t = std::stoi(f[g]);
        if (t > 2) break;
        const auto key = std::make_tuple(static_cast<int>(post), kWindowHours[w], t);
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
  EXPECT_GT(checked, 100);
}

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

}  // namespace

namespace {

// --quiet leaves the per-threshold text and the loader's progress out of
// standard output and nothing else: the result files are the recorded ones
// and every post still has its header line, in order.
TEST(QuietRun, StandardOutputWithoutThresholdTextAndSameResults) {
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
    EXPECT_TRUE(read_file(dir.file("out/" + name)) == read_file("fixtures/sample/" + name)) << name;
  }
  const std::string out = read_file(dir.file("stdout"));
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out.find("current value"), std::string::npos);
  EXPECT_EQ(out.find("Treatednum"), std::string::npos);
  std::string headers;
  for (const std::string& line : lines_of(out)) {
    if (line.compare(0, 5, "=====") == 0) headers += line + "\n";
  }
  std::string want;
  for (int post = 0; post < 39; ++post) want += "=====post i = " + std::to_string(post) + "\n";
  EXPECT_EQ(headers, want);
  EXPECT_EQ(out.substr(out.size() - 10), "prob done\n");
}

}  // namespace
