/*
 * Checks how sample text becomes ME_Sample objects, first line by line and then for a whole file.
 * The line parser splits a line into an optional label, indicator features and real features, or
 * gives a reason for refusing it. The file reader puts the path and line number in front of that
 * reason and records which line each sample came from. Only decimal numbers that are finite as a
 * double are accepted.
 */
#include "sample_file.h"

#include <fstream>
#include <limits>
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
    // Indicators and valued features are collected in separate lists, each in the order of the
    // line. A repeated name is kept each time, as x:+.5 and x:2E3 show.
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
      {"l x:5. x:-0.0 x:1E+2 x:007", true, "l", {}, {{"x", 5}, {"x", -0.0}, {"x", 100}, {"x", 7}}},
      // Too small for a double: the nearest double, 0 or subnormal.
      {"l x:1e-400 x:-2e-999", true, "l", {}, {{"x", 0}, {"x", -0.0}}},
      {"l x:4.9e-324 x:-1.5e-320", true, "l", {},
       {{"x", std::numeric_limits<double>::denorm_min()}, {"x", -1.5e-320}}},
  };
  for (const Case& c : cases) {
    ME_Sample s;
    std::string what;
    // On failure the ASSERT ends the whole test, so later cases are not tried; the parser's reason
    // is printed with the line.
    ASSERT_TRUE(parse_sample_line(c.line, c.labelled, &s, &what)) << c.line << ": " << what;
    EXPECT_EQ(s.label, c.label) << c.line;
    EXPECT_EQ(s.indicator_features, c.indicators) << c.line;
    // Doubles are compared exactly. 0 and -0.0 count as equal, so the sign of a zero is not part
    // of the check.
    EXPECT_EQ(s.real_features, c.reals) << c.line;
  }
}

TEST(SampleLine, MalformedFeatures) {
  using namespace std::string_literals;
  struct Case {
    // A std::string carries its length, so the cases with a NUL reach the parser whole; a C string
    // would end at that byte.
    std::string line;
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
      {"l x:1e", "feature 'x:1e': '1e' is not a finite number"},
      {"l x:.", "feature 'x:.': '.' is not a finite number"},
      {"l x:.e3", "feature 'x:.e3': '.e3' is not a finite number"},
      {"l x:+-1", "feature 'x:+-1': '+-1' is not a finite number"},
      {"l x:-1e+999", "feature 'x:-1e+999': '-1e+999' is not a finite number"},
      {"l x:Infinity", "feature 'x:Infinity': 'Infinity' is not a finite number"},
      {"l x:nan(1)", "feature 'x:nan(1)': 'nan(1)' is not a finite number"},
      // Control bytes are shown escaped, not sent to the terminal.
      {"l x\x1b[2J:1\x7fz", "feature 'x\\x1b[2J:1\\x7fz': '1\\x7fz' is not a finite number"},
      {"l :5\a", "feature ':5\\x07' has no name"},
      // strtod reads these as finite numbers; a sample file holds decimals.
      {"l x:0x1p3", "feature 'x:0x1p3': '0x1p3' is not a decimal number"},
      {"l x:-0X10", "feature 'x:-0X10': '-0X10' is not a decimal number"},
      {"l x:0x.8", "feature 'x:0x.8': '0x.8' is not a decimal number"},
      {"l x:0x1p-2000", "feature 'x:0x1p-2000': '0x1p-2000' is not a decimal number"},
      // A NUL anywhere: label, name, value, indicator.
      {"y\0s x:1"s, "NUL byte"},
      {"l x\0y:1"s, "NUL byte"},
      {"l x:0.5\0x"s, "NUL byte"},
      {"l x:1 fl\0g"s, "NUL byte"},
      {"\0"s, "NUL byte"},
  };
  for (const Case& c : cases) {
    ME_Sample s;
    std::string what;
    EXPECT_FALSE(parse_sample_line(c.line, true, &s, &what)) << c.line;
    // The reason names the feature and its value but no file or line, which the parser does not
    // know.
    EXPECT_EQ(what, c.what) << c.line;
  }
}

TEST(SampleFile, SkipsBlankLinesAndNamesTheBadLine) {
  const TempDir dir;
  const std::string path = dir.file("samples.txt");
  {
    // The enclosing block closes the stream before the file is read; without that the text might
    // still sit in its buffer.
    std::ofstream out(path.c_str());
    out << "a x:1\n\n  \nb y:2\r\nc z:oops\n";
  }
  std::vector<ME_Sample> samples;
  std::vector<long> lines;
  std::string error;
  EXPECT_FALSE(read_sample_file(path, true, &samples, &lines, &error));
  EXPECT_EQ(error, path + ":5: feature 'z:oops': 'oops' is not a finite number");
  {
    // Opening the file again empties it first, so the text now ends before the bad line.
    std::ofstream out(path.c_str());
    out << "a x:1\n\n  \nb y:2\r\n";
  }
  ASSERT_TRUE(read_sample_file(path, true, &samples, &lines, &error)) << error;
  // The vectors are the ones passed to the failed read. A count of exactly 2 shows that nothing
  // from that attempt is left in them.
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(lines, (std::vector<long>{1, 4}));
  EXPECT_EQ(samples[1].label, "b");
  // A file that cannot be opened is reported with the path and the system's reason, without a line
  // number.
  EXPECT_FALSE(read_sample_file(path + ".missing", true, &samples, &lines, &error));
  EXPECT_EQ(error, path + ".missing: cannot open: No such file or directory");
}
