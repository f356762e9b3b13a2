#include "util/util.h"

#include "util/checksum.h"
#include "util/errors.h"
#include "util/huge_pages.h"
#include "util/numbers.h"
#include "util/parallel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "support/test_files.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kConversionMessage = "Error when formating string to integer!\n";

// Test cases run in parallel, and so may whole suites: every process has its
// own directory, removed when the process ends.
std::string TempPath(const std::string& name) {
  static const TempDir dir;
  return dir.file(name);
}

// A heap copy of exactly the text plus its NUL, so that a read past the NUL
// lands outside the allocation and the address sanitizer reports it.
std::vector<char> Buffer(const std::string& text) {
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  buf.shrink_to_fit();
  return buf;
}

TEST(ReadFromFile, SplitsIntoPiecesKeepingLineEnds) {
  const std::string big(655359, 'x');
  struct Case {
    const char* name;
    std::string content;
    Lines expected;
  } cases[] = {
      {"three_lines", "a\nbb\nccc\n", {"a\n", "bb\n", "ccc\n"}},
      {"empty", "", {}},
      {"no_final_newline", "a\nlast", {"a\n", "last"}},
      {"blank_lines", "\n\n", {"\n", "\n"}},
      {"crlf_kept", "a\r\nb\r\n", {"a\r\n", "b\r\n"}},
      {"embedded_nul", std::string("a\0b\nc", 5), {std::string("a\0b\n", 4), "c"}},
      // 655,359 characters fill one piece; the newline comes in the next.
      {"line_of_buffer_size", big + "\n", {big, "\n"}},
      {"longer_line", big + "yz\nq\n", {big, "yz\n", "q\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath(c.name);
    write_file(path, c.content);
    bool opened = false;
    testing::internal::CaptureStdout();
    Lines lines = Util::ReadFromFile(path.c_str(), &opened);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(opened);
    EXPECT_EQ(lines, c.expected);
    EXPECT_EQ(out, "reading from " + path + " begine\nreading from " + path + " done!\n");
    std::remove(path.c_str());
  }
}

TEST(ReadFromFile, MissingFileIsToldApartFromEmptyFile) {
  const std::string path = TempPath("does_not_exist");
  std::remove(path.c_str());
  bool opened = true;
  testing::internal::CaptureStdout();
  Lines lines = Util::ReadFromFile(path.c_str(), &opened);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(opened);
  EXPECT_TRUE(lines.empty());
  // No "done!" for a read that never happened.
  EXPECT_EQ(out, "reading from " + path + " begine\n");

  // The flag is optional.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Util::ReadFromFile(path.c_str()).empty());
  testing::internal::GetCapturedStdout();
}

// A path that opens but cannot be read is reported like one that cannot be
// opened, with errno naming the reason, not as an empty file.
TEST(ReadFromFile, UnreadableFileIsNotAnEmptyFile) {
  const std::string dir = TempPath("a_directory");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  bool opened = true;
  errno = 0;
  testing::internal::CaptureStdout();
  Lines lines = Util::ReadFromFile(dir.c_str(), &opened);
  const int err = errno;
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(opened);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(err, EISDIR) << std::strerror(err);
  EXPECT_EQ(out, "reading from " + dir + " begine\n");
  rmdir(dir.c_str());
}

TEST(String2Int, ValuesAndMalformedTexts) {
  struct Case {
    std::string text;
    int value;
    bool message;
  } cases[] = {
      {"123", 123, false},
      {"123\n", 123, false},
      {"", 0, false},
      {"7a", 7, false},
      {"a", 0, false},
      {"0", 0, false},
      {"007", 7, false},
      {"2147483647", INT_MAX, false},
      {"2147483647\n", INT_MAX, false},
      {"12a3", -1, true},
      {"-5", -1, true},
      {"5\r\n", -1, true},
      {" 5", -1, true},
      // Beyond 32 bits: reported, never wrapped.
      {"2147483648", -1, true},
      {"4294967296", -1, true},
      {"4294967297", -1, true},
      {"99999999999999999999999", -1, true},
      {"2147483648\n", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    testing::internal::CaptureStdout();
    int value = Util::String2Int(c.text);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(out, c.message ? kConversionMessage : "");
  }
}

TEST(Int2Str, DecimalText) {
  struct Case {
    int value;
    const char* text;
  } cases[] = {{0, "0"}, {120, "120"}, {-12, "-12"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
  for (const Case& c : cases) EXPECT_EQ(Util::Int2Str(c.value), c.text);
}

TEST(Double2Str, SixSignificantDigits) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.5, "0.5"},       {1.0, "1"},           {2.0, "2"},           {0.25, "0.25"},
      {1.0 / 3, "0.333333"}, {1234567.0, "1.23457e+06"}, {0.00001, "1e-05"}, {0.0001, "0.0001"},
      {100000.0, "100000"}, {1000000.0, "1e+06"}, {-2.5, "-2.5"},      {0.0, "0"},
      {1e-300, "1e-300"}, {0.1234567, "0.123457"}, {HUGE_VAL, "inf"}, {NAN, "nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(Util::Double2Str(c.value), c.text) << c.value;
}

TEST(StringSplit, TextDropsEmptyFields) {
  struct Case {
    std::string text;
    char sep;
    Lines expected;
  } cases[] = {
      {"1 0 0.5\n", ' ', {"1", "0", "0.5\n"}},
      {"a  b ", ' ', {"a", "b"}},
      {"", ' ', {}},
      {"   ", ' ', {}},
      {"  lead", ' ', {"lead"}},
      {"a,b,,c", ',', {"a", "b", "c"}},
      {"abc", ',', {"abc"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Util::StringSplit(c.text, c.sep), c.expected) << c.text;
}

TEST(StringTokenize, AnyWhiteSpaceSeparates) {
  EXPECT_EQ(Util::StringTokenize(" a\tb\n c "), (Lines{"a", "b", "c"}));
  EXPECT_EQ(Util::StringTokenize("x\r\fy\vz"), (Lines{"x", "y", "z"}));
  EXPECT_TRUE(Util::StringTokenize(" \t\n").empty());
  EXPECT_TRUE(Util::StringTokenize("").empty());
}

TEST(BufferStringSplit, StopsAtSeparatorOrTerminatingNul) {
  struct Case {
    std::string text;
    long start;
    char sep;
    long expected;
  } cases[] = {
      {"ab\tcd", 0, '\t', 3},
      {"\tcd", 0, '\t', 1},  // the start position itself is examined
      {"ab\tcd\tef", 3, '\t', 6},
      {"abcd", 0, '\t', 4},  // no separator: the position of the NUL
      {"abcd", 4, '\t', 4},  // starting on the NUL
      {"", 0, '\t', 0},
      // A NUL separator is the terminating NUL: one past it.
      {"ab", 0, '\0', 3},
      {"ab", 1, '\0', 3},
      {"", 0, '\0', 1},
  };
  for (const Case& c : cases) {
    std::vector<char> buf = Buffer(c.text);
    EXPECT_EQ(Util::StringSplit(buf.data(), c.start, c.sep), c.expected) << c.text;
  }
}

TEST(StrToInt, DigitsAtPosition) {
  struct Case {
    std::string text;
    long pos;
    long expected;
  } cases[] = {
      {"123x", 0, 123},      {"x12", 1, 12},      {"x12", 0, 0},          {"", 0, 0},
      {"-5", 0, 0},          {"42", 2, 0},        {"2147483647", 0, INT_MAX}, {"2147483648", 0, -1},
      {"99999999999999999999", 0, -1},
  };
  for (const Case& c : cases) {
    std::vector<char> buf = Buffer(c.text);
    EXPECT_EQ(Util::StrToInt(buf.data(), c.pos), c.expected) << c.text;
  }
}

TEST(PosNext, SkipsCountLineAndItsPairsOfLines) {
  struct Case {
    const char* name;
    std::string text;
    long pos;
    std::string rest;  // text from the returned position on
  } cases[] = {
      {"count_zero", "head\n0\nnext\n", 0, "next\n"},
      {"count_two", "head\n2\na\nb\nc\nd\nnext\n", 0, "next\n"},
      {"from_mid_line", "xx head\n1\na\nb\nnext", 3, "next"},
      {"ends_inside_pairs", "head\n3\na\nb\nc\n", 0, ""},
      {"no_newline_at_all", "head", 0, ""},
      {"count_line_unterminated", "head\n5", 0, ""},
      {"huge_count", "head\n2147483647\na\n", 0, ""},
      {"overflowing_count", "head\n99999999999\nnext\n", 0, "next\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> buf = Buffer(c.text);
    long p = Util::PosNext(buf.data(), c.pos);
    ASSERT_GE(p, 0);
    ASSERT_LE(p, static_cast<long>(c.text.size()));
    EXPECT_EQ(c.text.substr(static_cast<std::size_t>(p)), c.rest);
  }
}

TEST(IfEnd, LooksAtFiftyOneCharactersUpToTheNul) {
  std::string at50 = std::string(50, 'a') + "\t";
  std::string at51 = std::string(51, 'a') + "\t";
  struct Case {
    std::string text;
    long pos;
    bool expected;
  } cases[] = {
      {at50, 0, true},
      {at51, 0, false},
      {at51, 1, true},
      {"ab\tc", 0, true},
      {"abc", 0, false},  // short text without a tab
      {"", 0, false},
      {std::string("ab\0\t", 4), 0, false},  // a tab after the NUL is outside the text
  };
  for (const Case& c : cases) {
    std::vector<char> buf = Buffer(c.text);
    EXPECT_EQ(Util::IfEnd(buf.data(), c.pos), c.expected) << c.text.size();
  }
}

TEST(LineInsert, AppendsAtTail) {
  FileNode a, b, c, d;
  Util::LineInsert(&a, &b);
  Util::LineInsert(&a, &c);
  EXPECT_EQ(a.next, &b);
  EXPECT_EQ(b.next, &c);
  EXPECT_EQ(c.next, nullptr);
  // The appended node keeps its own link.
  FileNode e;
  d.next = &e;
  Util::LineInsert(&b, &d);
  EXPECT_EQ(c.next, &d);
  EXPECT_EQ(d.next, &e);
  Util::LineInsert(nullptr, &a);  // no list to append to: nothing happens
}

TEST(TimeCompare, DigitsDecide) {
  struct Case {
    std::string a, b;
    int expected;
  } cases[] = {
      {"2012-03-04-05:06:07", "2012-03-04-05:06:07", 0},
      {"2012-03-04-05:06:07", "2012-03-03-23:59:59", 1},
      {"2012-03-03-23:59:59", "2012-03-04-00:00:00", -1},
      {"2012-03-04", "2012/03/04", 0},      // separators ignored
      {"2013-01-01", "2012-12-31", 1},
      {"5", "-", 1},                         // b's character is used unchanged
      {"2012-03", "2012-03-04", 0},         // b's extra characters are not looked at
      {"2012-03-04", "2012-03", 1},         // b has ended where a has digits
      {"2012-03-", "2012-03", 0},           // ... but not where a has separators
      {"", "", 0},
      {"", "123", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Util::TimeCompare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
}

TEST(SaveToFile, AppendsBytes) {
  const std::string path = TempPath("save");
  std::remove(path.c_str());
  std::string first("ab\0c", 4);
  std::string second = "\nxyz";
  std::string error;
  EXPECT_TRUE(Util::SaveToFile(path.c_str(), &first[0], static_cast<long>(first.size()), error));
  EXPECT_TRUE(Util::SaveToFile(path.c_str(), &second[0], 2, error));
  EXPECT_EQ(read_file(path), std::string("ab\0c\nx", 6));
  EXPECT_TRUE(Util::SaveToFile(path.c_str(), &second[0], 0, error));
  EXPECT_EQ(read_file(path).size(), 6u);
  EXPECT_EQ(error, "");
  std::remove(path.c_str());
}

TEST(SaveToFile, UnopenableOrFullFileIsReportedNotPrinted) {
  std::string data = "x";
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {TempPath("no_such_dir") + "/file",
       TempPath("no_such_dir") + "/file: cannot open: No such file or directory"},
      {"/dev/full", "/dev/full: cannot write: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    struct stat st;
    if (c.path == "/dev/full" && (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode))) continue;
    std::string error;
    testing::internal::CaptureStderr();
    const bool ok = Util::SaveToFile(c.path.c_str(), &data[0], 1, error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, c.error);
  }
}

// The one digit loop every numeric option and count goes through: digits
// alone, and nothing that does not fit 64 bits.
TEST(ParseUnsignedDecimal, DigitsAloneThatFit) {
  struct Case {
    const char* text;
    bool ok;
    std::uint64_t value;
  } cases[] = {
      {"0", true, 0},
      {"007", true, 7},
      {"2147483648", true, 2147483648ULL},
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"-1", false, 0},
      {"+1", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"1x", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    std::uint64_t v = 42;
    EXPECT_EQ(ParseUnsignedDecimal(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 42u) << c.text;  // left alone on failure
  }
}

// The grammar the sample files, the instance rows and the report table share;
// ReadDecimal adds only that the value must fit a double.
TEST(IsDecimalText, TheSharedGrammar) {
  const char* decimals[] = {"0", "-1", "+2.5", "5.", ".5", "-.5e-3", "1E+9", "1e999", "00.00"};
  const char* others[] = {"", "+", ".", "-.", "e5", "1e", "1e+", ".e1", "1.2.3", " 1", "1 ",
                          "1\n", "0x1p3", "inf", "nan", "1,5", "--1", "1e5.5"};
  for (const char* t : decimals) EXPECT_TRUE(IsDecimalText(t)) << t;
  for (const char* t : others) EXPECT_FALSE(IsDecimalText(t)) << t;
  double v = 42;
  EXPECT_FALSE(ReadDecimal("1e999", v));
  EXPECT_EQ(v, 42);
  EXPECT_TRUE(ReadDecimal("1e-999", v));  // an underflow reads as strtod rounds it
  EXPECT_EQ(v, 0);
}

TEST(AtLine, PathLineAndSeparator) {
  EXPECT_EQ(AtLine("data/a.txt", 17) + "bad", "data/a.txt:17: bad");
  EXPECT_EQ(AtLine("", 0), ":0: ");
}

// A close that loses buffered bytes says why; a good close keeps the errno
// an earlier failed write left for the message.
TEST(CloseWrittenFile, ReportsTheLostBufferAndKeepsErrnoOtherwise) {
  struct stat st;
  if (stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode)) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::fputs("lost", full);
    EXPECT_EQ(CloseWrittenFile(full), ENOSPC);
  }
  const std::string path = TempPath("closed");
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("kept", f);
  errno = EPIPE;
  EXPECT_EQ(CloseWrittenFile(f), 0);
  EXPECT_EQ(errno, EPIPE);
  EXPECT_EQ(read_file(path), "kept");
  std::remove(path.c_str());
}

// What WriteAll makes of the system's answers: one answer per call, in turn
// (a count taken, or -errno), the bytes it saw, and the message it gives.
struct ScriptedWrite {
  std::vector<ssize_t> answers;
  size_t next = 0;
  std::string taken;
};
ScriptedWrite* g_script = nullptr;

ssize_t scripted_write(int, const void* p, std::size_t n) {
  if (g_script->next == g_script->answers.size()) return 0;
  const ssize_t answer = g_script->answers[g_script->next++];
  if (answer < 0) {
    errno = static_cast<int>(-answer);
    return -1;
  }
  const size_t taken = std::min(n, static_cast<size_t>(answer));
  g_script->taken.append(static_cast<const char*>(p), taken);
  return static_cast<ssize_t>(taken);
}

// A short write goes on, an interrupted one is made again, a failed one
// names its reason, and one that takes no byte is a failure, not a loop.
TEST(WriteAll, ShortInterruptedFailedAndStalledWrites) {
  const struct {
    const char* what;
    std::vector<ssize_t> answers;
    bool ok;
    std::string taken;
    std::string error;
  } cases[] = {
      {"all at once", {6}, true, "abcdef", ""},
      {"short writes", {2, 1, 3}, true, "abcdef", ""},
      {"interrupted, then whole", {-EINTR, 6}, true, "abcdef", ""},
      {"full", {2, -ENOSPC}, false, "ab", "out.txt: cannot write: No space left on device"},
      {"no byte taken", {4, 0}, false, "abcd", "out.txt: cannot write: no byte was taken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedWrite script;
    script.answers = c.answers;
    g_script = &script;
    std::string error;
    EXPECT_EQ(WriteAll(3, "abcdef", 6, "out.txt", error, scripted_write), c.ok);
    EXPECT_EQ(script.taken, c.taken);
    EXPECT_EQ(error, c.error);
    g_script = nullptr;
  }
}

}  // namespace

// The ranks of a job read one file in pieces of different sizes: the same
// bytes must give the same checksum however they are split, and a change of
// one byte, or of the length alone, another one.
TEST(Checksum, DependsOnTheBytesNotOnHowTheyAreRead) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += std::to_string(i * 7919 % 1000) + (i % 9 ? " " : "\n");
  Checksum whole;
  whole.add(text.data(), text.size());
  for (size_t piece : {1, 3, 7, 8, 9, 64, 999}) {
    Checksum split;
    for (size_t at = 0; at < text.size(); at += piece) {
      split.add(text.data() + at, std::min(piece, text.size() - at));
    }
    EXPECT_EQ(split.value(), whole.value()) << piece;
  }
  for (size_t at : {size_t{0}, text.size() / 2, text.size() - 1}) {
    std::string other = text;
    other[at] = other[at] == '1' ? '2' : '1';
    Checksum changed;
    changed.add(other.data(), other.size());
    EXPECT_NE(changed.value(), whole.value()) << at;
  }
  Checksum longer;
  longer.add((text + '\0').data(), text.size() + 1);
  EXPECT_NE(longer.value(), whole.value());
}

TEST(EscapedText, ControlBytesAreShownNotSent) {
  EXPECT_EQ(EscapedText("plain text, \xc3\xa9 too"), "plain text, \xc3\xa9 too");
  EXPECT_EQ(EscapedText(std::string("a\rb\tc\nd\x1b[2J\x7f\0", 13)),
            "a\\rb\\tc\\nd\\x1b[2J\\x7f\\x00");
}

// The loops use the workers their caller asks for: a build without oneTBB
// always one, and one worker means index order on the calling thread.
TEST(Parallel, LoopsRunOnTheThreadsTheCallerPasses) {
#ifdef INFPSM_HAVE_TBB
  EXPECT_EQ(parallel::usable_threads(3), 3);
  EXPECT_EQ(parallel::usable_threads(0), parallel::hardware_threads());
#else
  EXPECT_EQ(parallel::usable_threads(3), 1);
  EXPECT_EQ(parallel::usable_threads(0), 1);
#endif
  for (const int threads : {1, 3}) {
    std::vector<int> seen(5000, 0);
    parallel::for_ranges(threads, 0, seen.size(), 16, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) ++seen[i];
    });
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 5000) << threads << " threads";
  }
  std::vector<std::size_t> order;
  parallel::for_each_index(1, 0, 6, [&](std::size_t i) { order.push_back(i); });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
}

TEST(HugePagesTest, TheWholeHugePagesInsideABuffer) {
  constexpr std::uintptr_t kMB = std::uintptr_t{1} << 20;
  const struct {
    std::uintptr_t data;
    std::size_t bytes;
    std::uintptr_t begin;
    std::size_t length;
  } cases[] = {
      {0, 2 * kMB, 0, 2 * kMB},                     // exactly one page
      {0, 2 * kMB - 1, 0, 0},                       // one byte short of it
      {16, 6 * kMB, 2 * kMB, 4 * kMB},  // starts past a boundary
      {2 * kMB - 16, 2 * kMB + 16, 2 * kMB, 2 * kMB},
      {2 * kMB - 16, 2 * kMB + 15, 2 * kMB, 0},     // ends one byte short
      {kMB, 2 * kMB, 2 * kMB, 0},                   // straddles, holds no page
      {kMB, 0, 2 * kMB, 0},
      {UINTPTR_MAX - kMB, kMB, 0, 0},               // rounding up wraps
  };
  for (const auto& c : cases) {
    const HugePageSpan span = HugePagesWithin(c.data, c.bytes);
    EXPECT_EQ(span.length, c.length) << c.data << " + " << c.bytes;
    if (c.length > 0) {
      EXPECT_EQ(span.begin, c.begin) << c.data << " + " << c.bytes;
    }
  }
}

TEST(HugePagesTest, ReservingKeepsTheElementsAndNeverShrinks) {
  std::vector<double> v = {1.5, -2.0, 3.25};
  ReserveInHugePages(v, std::size_t{1} << 20);  // 8 MB: holds whole huge pages
  EXPECT_GE(v.capacity(), std::size_t{1} << 20);
  EXPECT_EQ(v, (std::vector<double>{1.5, -2.0, 3.25}));
  v.resize(std::size_t{1} << 20, 7.0);  // written after the advice
  EXPECT_EQ(v.back(), 7.0);
  const std::size_t capacity = v.capacity();
  ReserveInHugePages(v, 10);
  EXPECT_EQ(v.capacity(), capacity);
}

// Where the system has transparent huge pages, the whole 2 MB pages of a
// reserved buffer carry the advice: the "hg" flag of their mapping.
TEST(HugePagesTest, TheAdviceReachesTheSystem) {
#if !defined(__linux__)
  GTEST_SKIP() << "transparent huge pages are Linux's";
#else
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  if (!std::getline(mode, line) || line.find("[never]") != std::string::npos) {
    GTEST_SKIP() << "no transparent huge pages on this system";
  }
  std::vector<double> v;
  ReserveInHugePages(v, std::size_t{1} << 21);  // 16 MB
  const HugePageSpan span = HugePagesWithin(reinterpret_cast<std::uintptr_t>(v.data()),
                                            v.capacity() * sizeof(double));
  ASSERT_GT(span.length, 0u);
  // A mapping's header line starts with its address range in lower-case
  // hex; the fields after it start with a capital.
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  std::string flags;
  while (std::getline(smaps, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        !std::isupper(static_cast<unsigned char>(line[0]))) {
      const std::uintptr_t start = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
      const std::uintptr_t end = std::stoull(line.substr(line.find('-') + 1), nullptr, 16);
      inside = start <= span.begin && span.begin < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      flags = line + " ";
      break;
    }
  }
  EXPECT_NE(flags.find(" hg "), std::string::npos) << flags;
#endif
}
