#include "sample_file.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_files.h"

TEST(SampleLine, Features) {
  typedef std::vector<std::pair<std::string, double>> Reals;
  typedef std::vector<std::string> Names;
  struct Case {
    const char* line;
    bool labelled;
    const char* label;
    Names indicators;
    Reals reals;
  } cases[] = {
      {"yes a:1.5 flag b:-2", true, "yes", {"flag"}, {{"a", 1.5}, {"b", -2}}},
      {"  no\tx:1e-05\r", true, "no", {}, {{"x", 1e-05}}},
      {"only-label", true, "only-label", {}, {}},
      // The value follows the last ':', so names may contain ':'.
      {"l host:port:8 a::3", true, "l", {}, {{"host:port", 8}, {"a:", 3}}},
      {"l x:+.5 x:2E3 y:0", true, "l", {}, {{"x", 0.5}, {"x", 2000}, {"y", 0}}},
      {"a:1 b", false, "", {"b"}, {{"a", 1}}},
      {"l:x:1", true, "l:x:1", {}, {}},  // the label is the first token, whatever it holds
  };
  for (const Case& c : cases) {
    ME_Sample s;
    std::string what;
    ASSERT_TRUE(parse_sample_line(c.line, c.labelled, &s, &what)) << c.line << ": " << what;
    EXPECT_EQ(s.label, c.label) << c.line;
    EXPECT_EQ(s.indicator_features, c.indicators) << c.line;
    EXPECT_EQ(s.real_features, c.reals) << c.line;
  }
}

TEST(SampleLine, MalformedFeatures) {
  struct Case {
    const char* line;
    const char* what;
  } cases[] = {
      {"l :5", "feature ':5' has no name"},
      {"l x:", "feature 'x:': '' is not a finite number"},
      {"l x:abc", "feature 'x:abc': 'abc' is not a finite number"},
      {"l x:1.5.2", "feature 'x:1.5.2': '1.5.2' is not a finite number"},
      {"l x:nan", "feature 'x:nan': 'nan' is not a finite number"},
      {"l x:inf", "feature 'x:inf': 'inf' is not a finite number"},
      {"l x:1e999", "feature 'x:1e999': '1e999' is not a finite number"},
      {"   ", "no label"},
  };
  for (const Case& c : cases) {
    ME_Sample s;
    std::string what;
    EXPECT_FALSE(parse_sample_line(c.line, true, &s, &what)) << c.line;
    EXPECT_EQ(what, c.what) << c.line;
  }
}

TEST(SampleFile, SkipsBlankLinesAndNamesTheBadLine) {
  const TempDir dir;
  const std::string path = dir.file("samples.txt");
  {
    std::ofstream out(path.c_str());
    out << "a x:1\n\n  \nb y:2\r\nc z:oops\n";
  }
  std::vector<ME_Sample> samples;
  std::vector<long> lines;
  std::string error;
  EXPECT_FALSE(read_sample_file(path, true, &samples, &lines, &error));
  EXPECT_EQ(error, path + ":5: feature 'z:oops': 'oops' is not a finite number");
  {
    std::ofstream out(path.c_str());
    out << "a x:1\n\n  \nb y:2\r\n";
  }
  ASSERT_TRUE(read_sample_file(path, true, &samples, &lines, &error)) << error;
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(lines, (std::vector<long>{1, 4}));
  EXPECT_EQ(samples[1].label, "b");
  EXPECT_FALSE(read_sample_file(path + ".missing", true, &samples, &lines, &error));
  EXPECT_EQ(error, path + ".missing: cannot open: No such file or directory");
}
