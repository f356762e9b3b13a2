/*
 * Checks how a Sample is written as text, how an Analyzer releases the rows it holds, and how
 * StringSplit cuts a string. Rows are heap objects built by a helper; they are freed either
 * directly or through deleteSamples.
 */
#include "analysis/sample.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/analyzer.h"

namespace {

// The caller owns the result: it must delete it or push it into an Analyzer that later calls
// deleteSamples.
Sample* Row(int adopted, int exposure, std::vector<double> features) {
  Sample* s = new Sample;
  s->adopted = adopted;
  s->exposure = exposure;
  for (double f : features) s->AddFeature(f);
  return s;
}

// Features print with six significant digits, so 1234567.0 becomes 1.23457e+06 and 1.0 becomes 1.
TEST(Sample, ToString) {
  struct Case {
    int adopted, exposure;
    std::vector<double> features;
    const char* text;
  } cases[] = {
      {0, 0, {}, "0 0"},
      {0, 12, {0.25, 0, 1}, "0 12 0.25 0 1"},
      {1, 3, {0.5, 1.0}, "1 3 0.5 1"},
      {1, 1, {1.0 / 3, 1e-05, 1234567.0, -2.5}, "1 1 0.333333 1e-05 1.23457e+06 -2.5"},
      {-1, -1, {0}, "-1 -1 0"},
  };
  for (const Case& c : cases) {
    Sample* s = Row(c.adopted, c.exposure, c.features);
    EXPECT_EQ(s->toString(), c.text);
    delete s;
  }
}

TEST(Analyzer, DeleteSamplesFreesRowsAndKeepsCounter) {
  Analyzer empty;
  empty.deleteSamples();
  EXPECT_TRUE(empty.samples.empty());

  Analyzer a;
  a.repostNumber = 4;
  a.samples.push_back(Row(1, 2, {0.5}));
  // A null entry between two rows must not stop the rows after it from being freed.
  a.samples.push_back(nullptr);
  a.samples.push_back(Row(0, 0, {}));
  EXPECT_EQ(a.samples[0]->exposure, 2);  // row 0 is the first appended
  a.deleteSamples();  // leaks or a double free show under the sanitizer run
  EXPECT_TRUE(a.samples.empty());
  EXPECT_EQ(a.repostNumber, 4);
}

// n separators give n + 1 fields, so a single blank yields two empty strings and empty text yields
// one.
TEST(Analyzer, FreeStringSplitKeepsEmptyFields) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    V fields;
  } cases[] = {
      {"", {""}},
      {"a b", {"a", "b"}},
      {"a  b", {"a", "", "b"}},
      {"a ", {"a", ""}},
      {" a", {"", "a"}},
      {" ", {"", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(StringSplit(c.text, ' '), c.fields) << '"' << c.text << '"';
}

}  // namespace
