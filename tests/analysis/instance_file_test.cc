/*
 * Checks the reading of instance text at three levels: a decimal, a row and a file cut into
 * pieces. ReadDecimal turns one field into a double, ParseInstanceRow splits a line into label,
 * exposure and features of a Sample, and InstanceLineReader hands out lines in bounded pieces with
 * their line numbers. The levels are tested separately, so rows are built in memory and the reader
 * works on a temporary file. One test closes the loop by parsing what Sample::toString wrote.
 */
#include "analysis/instance_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "util/util.h"

namespace {

// Compared byte for byte with captured stdout, once per malformed field, so the spelling has to
// equal what the parser prints.
const std::string kConversionMessage = "Error when formating string to integer!\n";

// Underflow is accepted and gives zero (1e-400), whereas overflow such as 1e999 belongs to the
// rejected texts of the next test.
TEST(ReadDecimal, AcceptsSignsFractionsAndExponents) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"12.5", 12.5},    {"3", 3},        {"0.125", 0.125}, {"-2", -2},      {"+2", 2},
      {"1e-05", 1e-05},  {"1E+06", 1e6},  {"-1.5e3", -1500}, {".5", 0.5},    {"5.", 5},
      {"0", 0},          {"-0", 0},       {"1e-400", 0},    {"1.23457e+06", 1234570},
      {"0.333333", 0.333333}, {"007.50", 7.5},
  };
  for (const Case& c : cases) {
    // No case expects -99, so a call that returns true without storing a value still fails.
    double v = -99;
    EXPECT_TRUE(ReadDecimal(c.text, v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  // -0.0 == 0.0 holds, so the table cannot see a lost sign; only signbit can.
  double v = 0;
  ASSERT_TRUE(ReadDecimal("-0", v));
  EXPECT_TRUE(std::signbit(v));
}

TEST(ReadDecimal, RejectsEverythingElse) {
  const char* cases[] = {"", "-", "+", ".", "-.", "e5", "1e", "1e+", "1e-x", "abc", "1.2.3", "1,5",
                         " 1", "1 ", "1\n", "1\r", "--1", "0x10", "inf", "-inf", "nan", "1e999",
                         "-1e999", "1f", "1e5.5"};
  for (const char* text : cases) {
    double v = 42;
    EXPECT_FALSE(ReadDecimal(text, v)) << '"' << text << '"';
    EXPECT_EQ(v, 42) << text;  // left alone on failure
  }
}

// What Sample::toString writes reads back to the same six significant digits.
TEST(ReadDecimal, ReadsBackWhatToStringWrites) {
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 5000; ++i) {
    Sample s;
    // Powers from -30 to 30 make toString use both plain and exponent notation.
    double x = mantissa(gen) * std::pow(10.0, exponent(gen));
    s.AddFeature(x);
    std::string text = s.toString();
    Sample back;
    // toString puts adopted and exposure first, so the text is a full row whose third field is x.
    ASSERT_EQ(ParseInstanceRow(text + "\n", back), RowKind::kRow) << text;
    ASSERT_EQ(back.features.size(), 1u);
    EXPECT_EQ(back.toString(), text);
    // Six significant digits round by at most half a unit in the sixth: for 1.00000 that is
    // 0.000005, a relative error of 5e-6, and less for larger leading digits.
    EXPECT_NEAR(back.features[0], x, std::fabs(x) * 5e-6) << text;
  }
}

// A malformed field becomes -1 and prints one message, but the row stays kRow and later fields
// keep their positions. "1\t2 0.5" splits at the blank only: "1\t2" is no integer and "0.5" is no
// exposure, hence -1, -1 and two messages.
TEST(ParseInstanceRow, Fields) {
  struct Case {
    const char* name;
    std::string line;
    RowKind kind;
    // Both are 0 for kBlank and kShort rows, even where the one field present is "1".
    int adopted, exposure;
    std::vector<double> features;
    int messages;
  } cases[] = {
      {"plain", "1 3 0.5 0.25\n", RowKind::kRow, 1, 3, {0.5, 0.25}, 0},
      {"many_blanks", "  1   3  0.5    0.25  \n", RowKind::kRow, 1, 3, {0.5, 0.25}, 0},
      {"crlf", "1 3 0.5\r\n", RowKind::kRow, 1, 3, {0.5}, 0},
      {"two_fields_crlf", "0 7\r\n", RowKind::kRow, 0, 7, {}, 0},
      {"no_line_end", "0 2 1e-05", RowKind::kRow, 0, 2, {1e-05}, 0},
      {"signs_and_exponents", "1 1 -2 1.23457e+06 -1e-05\n", RowKind::kRow, 1, 1, {-2, 1234570, -1e-05}, 0},
      {"bad_feature", "1 2 0.5 x7 0.25\n", RowKind::kRow, 1, 2, {0.5, -1, 0.25}, 1},
      {"two_bad_features", "1 2 1..2 -\n", RowKind::kRow, 1, 2, {-1, -1}, 2},
      {"bad_label", "1x2 2\n", RowKind::kRow, -1, 2, {}, 1},
      {"negative_exposure", "1 -3\n", RowKind::kRow, 1, -1, {}, 1},
      {"tab_is_not_a_separator", "1\t2 0.5\n", RowKind::kRow, -1, -1, {}, 2},
      {"empty_line", "\n", RowKind::kBlank, 0, 0, {}, 0},
      {"blank_line", "   \r\n", RowKind::kBlank, 0, 0, {}, 0},
      {"one_field", "1\n", RowKind::kShort, 0, 0, {}, 0},
      {"one_field_and_trailing_blank", "1 \r\n", RowKind::kShort, 0, 0, {}, 0},
      // The line end belongs to the last field: a stray character before it
      // is malformed, whatever the line end.
      {"bad_last_exposure", "1 2x\n", RowKind::kRow, 1, -1, {}, 1},
      {"bad_last_exposure_crlf", "1 2x\r\n", RowKind::kRow, 1, -1, {}, 1},
      {"bad_last_exposure_lone_cr", "1 2x\r", RowKind::kRow, 1, -1, {}, 1},
      {"bad_last_feature", "1 3 0.5x\n", RowKind::kRow, 1, 3, {-1}, 1},
      {"lone_cr_ends_the_piece", "0 7\r", RowKind::kRow, 0, 7, {}, 0},
      // Without a line end the one forgiven character is the stray one, as
      // it is in any field that is not the last.
      {"stray_last_char_without_line_end", "1 2x", RowKind::kRow, 1, 2, {}, 0},
      {"stray_last_char_of_first_field", "2x 1\n", RowKind::kRow, 2, 1, {}, 0},
      // Trailing blanks leave the line end alone: it is not a feature.
      {"exposure_then_trailing_blank", "1 3 \n", RowKind::kRow, 1, 3, {}, 0},
      {"trailing_blank_adds_no_feature", "1 3 0.5 \n", RowKind::kRow, 1, 3, {0.5}, 0},
      {"trailing_blanks_crlf", "1 3 0.5   \r\n", RowKind::kRow, 1, 3, {0.5}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sample s;
    testing::internal::CaptureStdout();
    RowKind kind = ParseInstanceRow(c.line, s);
    // Capture ends before the first EXPECT, since a failure report printed to stdout would
    // otherwise be swallowed into out.
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(s.adopted, c.adopted);
    EXPECT_EQ(s.exposure, c.exposure);
    EXPECT_EQ(s.features, c.features);
    std::string expected;
    for (int i = 0; i < c.messages; ++i) expected += kConversionMessage;
    EXPECT_EQ(out, expected);
  }
}

struct Pieces {
  std::vector<std::string> text;
  std::vector<long> lines;
};

Pieces ReadAll(const std::string& content) {
  std::FILE* f = std::tmpfile();
  std::fwrite(content.data(), 1, content.size(), f);
  // A stream opened for update needs repositioning between writing and reading; this also returns
  // to the first byte.
  std::rewind(f);
  InstanceLineReader reader(f);
  Pieces p;
  std::string piece;
  while (reader.Next(piece)) {
    p.text.push_back(piece);
    // line() is taken right after Next, while it still refers to the piece just returned.
    p.lines.push_back(reader.line());
  }
  EXPECT_FALSE(reader.failed());
  std::fclose(f);
  return p;
}

TEST(InstanceLineReader, PiecesOfAtMost65535Characters) {
  const std::string full(65535, '7');
  struct Case {
    const char* name;
    // A std::string with explicit length, because a NUL inside the literal would otherwise end the
    // content early.
    std::string content;
    std::vector<std::string> pieces;
    std::vector<long> lines;
  } cases[] = {
      {"lines", "a\nb\n#\nc", {"a\n", "b\n", "#\n", "c"}, {1, 2, 3, 4}},
      {"empty", "", {}, {}},
      {"exact_limit", full + "\nx\n", {full, "\n", "x\n"}, {1, 1, 2}},
      {"longer", full + "12 3\n", {full, "12 3\n"}, {1, 1}},
      {"two_pieces_and_rest", full + full + "z", {full, full, "z"}, {1, 1, 1}},
      {"nul_kept", std::string("1 2\0x\n", 6), {std::string("1 2\0x\n", 6)}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pieces p = ReadAll(c.content);
    EXPECT_EQ(p.text, c.pieces);
    EXPECT_EQ(p.lines, c.lines);
  }
}

}  // namespace
