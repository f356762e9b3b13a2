#include "analysis/analyzer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

struct RowSpec {
  int adopted, exposure;
  std::vector<double> features;
};

void Fill(Analyzer& a, const std::vector<RowSpec>& rows) {
  for (const RowSpec& r : rows) {
    Sample* s = new Sample;
    s->adopted = r.adopted;
    s->exposure = r.exposure;
    for (double f : r.features) s->AddFeature(f);
    a.samples.push_back(s);
  }
}

// Unique per process: test cases run in parallel, and so may whole suites.
std::string TempPath(const std::string& name) {
  return testing::TempDir() + "analyzer_test_" + std::to_string(getpid()) + "_" + name;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string Header(int t, int max) {
  return "=========current value = " + std::to_string(t) + ", maxValue = " + std::to_string(max) +
         " ===============\n";
}

std::string Counts(int nt, int nu, int ta, int ua) {
  return "Treatednum = " + std::to_string(nt) + ", Untreatednum = " + std::to_string(nu) +
         ", treatedadopted = " + std::to_string(ta) + ", untreatedadopted = " + std::to_string(ua) +
         ", adoptednum = " + std::to_string(ta + ua) +
         ", undoptednum = " + std::to_string(nt + nu - ta - ua) + "\n";
}

std::string Result(int accepted, int n1, int n2) {
  return "#Sample=" + std::to_string(accepted) + ",n1=" + std::to_string(n1) +
         ",n2=" + std::to_string(n2) + "\n ";
}

TEST(Sweep, NoExposureGivesBareLineAndNoText) {
  Analyzer a;
  Fill(a, {{1, 0, {0.5}}, {0, 0, {0.25}}});
  std::string console;
  EXPECT_EQ(a.Sweep(console), "\n");
  EXPECT_EQ(console, "");
  Analyzer empty;
  EXPECT_EQ(empty.Sweep(console), "\n");
  EXPECT_EQ(console, "");
  a.deleteSamples();
}

TEST(Sweep, LastThresholdHasNoTreatedRows) {
  Analyzer a;
  Fill(a, {{1, 0, {0.5, 0.1}}, {0, 2, {0.25, 0.9}}, {1, 2, {0.75, 0.3}}, {0, 0, {0.5, 0.6}}});
  std::string console;
  std::string line = a.Sweep(console);
  ASSERT_EQ(line.rfind("1\t", 0), 0u) << line;
  const std::string tail = "\t\t2\t0\t0\t0\t\t\n";
  ASSERT_GE(line.size(), tail.size());
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  EXPECT_EQ(console.rfind(Header(1, 2) + Counts(2, 2, 1, 1), 0), 0u) << console;
  const std::string last = Header(2, 2) + Counts(0, 4, 0, 2);
  EXPECT_EQ(console.substr(console.size() - last.size()), last) << console;
  a.deleteSamples();
}

// Identical features give every row the same score: each scan runs to the
// end of the untreated group, so every treated row is matched with the last
// untreated row in row order (the stable sort keeps it last), at distance 0,
// and every match is accepted.
TEST(Sweep, EqualScoresMatchTheLastUntreatedRow) {
  Analyzer a;
  Fill(a, {{0, 0, {0.5, 0.5}},
           {1, 0, {0.5, 0.5}},
           {0, 3, {0.5, 0.5}},
           {1, 2, {0.5, 0.5}},
           {1, 0, {0.5, 0.5}},
           {0, 5, {0.5, 0.5}}});
  std::string console;
  std::string line = a.Sweep(console);
  EXPECT_EQ(line, "1\t3\t1\t3\t\t2\t2\t0\t2\t\t3\t1\t0\t1\t\t4\t1\t0\t1\t\t5\t0\t0\t0\t\t\n");
  std::string expected = Header(1, 5) + Counts(3, 3, 1, 2) + Result(3, 1, 3) +  //
                         Header(2, 5) + Counts(2, 4, 0, 3) + Result(2, 0, 2) +  //
                         Header(3, 5) + Counts(1, 5, 0, 3) + Result(1, 0, 1) +  //
                         Header(4, 5) + Counts(1, 5, 0, 3) + Result(1, 0, 1) +  //
                         Header(5, 5) + Counts(0, 6, 0, 3);
  EXPECT_EQ(console, expected);
  a.deleteSamples();
}

// One feature that tells the groups apart: every treated row has one score
// and every untreated row another, all matches have the same non-zero
// distance, S is 0 and nothing is accepted.
TEST(Sweep, EqualNonZeroDistancesAreAllDropped) {
  Analyzer a;
  Fill(a, {{1, 0, {0.0}}, {1, 2, {1.0}}, {0, 0, {0.0}}, {1, 2, {1.0}}, {1, 2, {1.0}}});
  std::string console;
  EXPECT_EQ(a.Sweep(console), "1\t0\t0\t0\t\t2\t0\t0\t0\t\t\n");
  EXPECT_EQ(console, Header(1, 2) + Counts(3, 2, 3, 1) + Result(0, 0, 0) + Header(2, 2) +
                         Counts(0, 5, 0, 4));
  a.deleteSamples();
}

TEST(Sweep, MatchLeavesRowsAlone) {
  Analyzer a;
  Fill(a, {{1, 3, {0.5, 0.25}}, {0, 1, {0.125, 1}}, {2, 0, {0.3, 0.1}}});
  std::vector<std::string> before;
  for (const Sample* s : a.samples) before.push_back(s->toString());
  std::string console;
  a.Match(1, console);
  EXPECT_NE(console.find("#Sample="), std::string::npos) << console;
  for (std::size_t i = 0; i < a.samples.size(); ++i) EXPECT_EQ(a.samples[i]->toString(), before[i]);
  a.deleteSamples();
}

// Sweeps share nothing: run side by side on threads they give exactly the
// text and lines they give one after another.
TEST(Sweep, ConcurrentSweepsMatchSerialOnes) {
  const int kAnalyzers = 4;
  std::vector<Analyzer> analyzers(kAnalyzers);
  for (int k = 0; k < kAnalyzers; ++k) {
    std::vector<RowSpec> rows;
    for (int i = 0; i < 60; ++i) {
      int exposure = (i * 7 + k) % 5;
      rows.push_back({(i * 3 + k) % 2, exposure,
                      {0.1 * exposure + 0.01 * (i % 7), 0.05 * ((i + k) % 11), (i % 3) * 0.5}});
    }
    Fill(analyzers[static_cast<std::size_t>(k)], rows);
  }
  std::vector<std::string> serial_console(kAnalyzers), serial_line(kAnalyzers);
  for (int k = 0; k < kAnalyzers; ++k)
    serial_line[k] = analyzers[k].Sweep(serial_console[k]);
  std::vector<std::string> console(kAnalyzers), line(kAnalyzers);
  std::vector<std::thread> threads;
  for (int k = 0; k < kAnalyzers; ++k)
    threads.emplace_back([&, k] { line[k] = analyzers[k].Sweep(console[k]); });
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < kAnalyzers; ++k) {
    EXPECT_EQ(line[k], serial_line[k]);
    EXPECT_EQ(console[k], serial_console[k]);
    EXPECT_EQ(std::count(line[k].begin(), line[k].end(), '\n'), 1);
  }
  // Some threshold actually matched, so the comparison covers real work.
  bool any = false;
  for (const std::string& c : serial_console) any = any || c.find("#Sample=") != std::string::npos;
  EXPECT_TRUE(any);
  for (Analyzer& a : analyzers) a.deleteSamples();
}

TEST(AnalysisToFile, AppendsOneLinePerCallAndPrintsTheSweep) {
  const std::string path = TempPath("append");
  std::remove(path.c_str());
  Analyzer a;
  Fill(a, {{1, 0, {0.5}}, {0, 1, {0.5}}});
  std::string console;
  const std::string line = a.Sweep(console);
  testing::internal::CaptureStdout();
  EXPECT_EQ(a.Analysis(1, path.c_str()), 0);
  EXPECT_EQ(a.Analysis(7, path.c_str()), 0);  // the integer has no effect
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, console + console);
  EXPECT_EQ(ReadWhole(path), line + line);
  std::remove(path.c_str());
  a.deleteSamples();
}

TEST(AnalysisToFile, UnopenableFileIsReported) {
  const std::string path = TempPath("missing_dir") + "/instance-1.txt";
  Analyzer a;
  Fill(a, {{1, 1, {0.5}}});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = a.Analysis(1, path.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, -1);
  EXPECT_NE(err.find(": " + path + ": cannot open: "), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  a.deleteSamples();
}

TEST(AnalysisToFile, SingleThresholdPrintsToStdout) {
  Analyzer a;
  Fill(a, {{1, 2, {0.5}}, {0, 0, {0.5}}});
  testing::internal::CaptureStdout();
  auto r = a.Analysis(1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, (std::pair<int, std::pair<int, int>>{1, {1, 0}}));
  EXPECT_EQ(out, Counts(1, 1, 1, 0) + Result(1, 1, 0));
  a.deleteSamples();
}

struct InstanceRun {
  bool ok;
  std::string out, err, result;
};

InstanceRun RunInstances(Analyzer& a, const std::string& content, const std::string& name) {
  const std::string in = TempPath(name + ".in");
  const std::string res = TempPath(name + ".res");
  WriteFile(in, content);
  std::remove(res.c_str());
  InstanceRun run;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.ok = a.Analysis(in.c_str(), res.c_str());
  run.err = testing::internal::GetCapturedStderr();
  run.out = testing::internal::GetCapturedStdout();
  run.result = ReadWhole(res);
  std::remove(in.c_str());
  std::remove(res.c_str());
  return run;
}

TEST(InstanceFile, TwoBlockExample) {
  Analyzer a;
  InstanceRun run = RunInstances(a, "1 3 0.5 0.25\n0 1 0.125 1\n#\n0 2 0.75 0\n1 4 0.5 0.5\n", "two");
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.result,
            "1\t0\t0\t0\t\t2\t0\t0\t0\t\t3\t0\t0\t0\t\t\n"
            "1\t0\t0\t0\t\t2\t0\t0\t0\t\t3\t0\t0\t0\t\t4\t0\t0\t0\t\t\n");
  std::string expected =
      "current line = 1 3 0.5 0.25\n\n"
      "current line = 0 1 0.125 1\n\n" +
      Header(1, 3) + Counts(1, 1, 1, 0) + Result(0, 0, 0) +  //
      Header(2, 3) + Counts(1, 1, 1, 0) + Result(0, 0, 0) +  //
      Header(3, 3) + Counts(0, 2, 0, 1) +                    //
      "#Instance: 2\n#Features: 2\nrepost number = 1\n"
      "current line = 0 2 0.75 0\n\n"
      "current line = 1 4 0.5 0.5\n\n" +
      Header(1, 4) + Counts(2, 0, 1, 0) +                    //
      Header(2, 4) + Counts(1, 1, 1, 0) + Result(0, 0, 0) +  //
      Header(3, 4) + Counts(1, 1, 1, 0) + Result(0, 0, 0) +  //
      Header(4, 4) + Counts(0, 2, 0, 1) +                    //
      "#Instance: 2\n#Features: 2\n";
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(a.repostNumber, 1);
  ASSERT_EQ(a.samples.size(), 2u);
  EXPECT_EQ(a.samples[0]->toString(), "0 2 0.75 0");
  EXPECT_EQ(a.samples[1]->toString(), "1 4 0.5 0.5");
  a.deleteSamples();
}

TEST(InstanceFile, BlockLayouts) {
  struct Case {
    const char* name;
    std::string content;
    std::string result;            // the result file afterwards
    std::vector<std::string> out;  // texts standard output must hold, in order
    int repost_number;
    std::size_t rows_left;
    std::string err;
  } cases[] = {
      {"one_block", "0 0 1\n1 0 2\n", "\n", {"#Instance: 2\n#Features: 1\n"}, 0, 2, ""},
      {"no_final_newline", "0 0 1 2", "\n", {"current line = 0 0 1 2\n#Instance: 1\n#Features: 2\n"}, 0, 1, ""},
      {"empty_file", "", "\n", {"#Instance: 0\n#Features: 0\n"}, 0, 0, ""},
      {"separator_first", "#x\n0 1 0.5\n", "\n1\t0\t0\t0\t\t\n",
       {"#Instance: 0\n#Features: 0\nrepost number = 1\n", "#Instance: 1\n#Features: 1\n"}, 1, 1, ""},
      {"separators_in_a_row", "0 0\n#\n#\n0 0\n", "\n\n\n",
       {"#Instance: 1\n#Features: 0\nrepost number = 1\n", "#Instance: 0\n#Features: 0\nrepost number = 2\n",
        "#Instance: 1\n#Features: 0\n"},
       2, 1, ""},
      {"separator_last", "0 0 1\n#\n", "\n\n",
       {"#Instance: 1\n#Features: 1\nrepost number = 1\n", "#Instance: 0\n#Features: 0\n"}, 1, 0, ""},
      {"crlf_rows", "1 2 0.5\r\n0 0 0.5\r\n", "1\t1\t1\t0\t\t2\t0\t0\t0\t\t\n",
       {"current line = 1 2 0.5\r\n\n", "#Instance: 2\n#Features: 1\n"}, 0, 2, ""},
      {"many_blanks", "1   2 0.5\n0 0    0.5\n", "1\t1\t1\t0\t\t2\t0\t0\t0\t\t\n",
       {"#Instance: 2\n#Features: 1\n"}, 0, 2, ""},
      {"blank_and_short_lines_skipped", "\n1\n0 0 1\n   \n", "\n",
       {"current line = \n\n", "current line = 1\n\n", "#Instance: 1\n#Features: 1\n"}, 0, 1,
       ":2: row without an exposure field skipped\n"},
      {"malformed_fields_kept", "1 2x3 0.5\n0 0 abc\n", "\n",
       {"Error when formating string to integer!\n", "#Instance: 2\n#Features: 1\n"}, 0, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Analyzer a;
    InstanceRun run = RunInstances(a, c.content, c.name);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.result, c.result);
    std::size_t from = 0;
    for (const std::string& text : c.out) {
      std::size_t at = run.out.find(text, from);
      EXPECT_NE(at, std::string::npos) << "missing in order: " << text << "\nin:\n" << run.out;
      if (at != std::string::npos) from = at + text.size();
    }
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
    EXPECT_EQ(a.repostNumber, c.repost_number);
    EXPECT_EQ(a.samples.size(), c.rows_left);
    a.deleteSamples();
  }
}

TEST(InstanceFile, MalformedFieldsAreStoredAsMinusOne) {
  Analyzer a;
  InstanceRun run = RunInstances(a, "1 5\r3 -2 x\n", "malformed");
  EXPECT_TRUE(run.ok);
  ASSERT_EQ(a.samples.size(), 1u);
  EXPECT_EQ(a.samples[0]->toString(), "1 -1 -2 -1");
  a.deleteSamples();
}

// A line longer than 65,535 characters is read as several rows; the cut may
// fall anywhere, and nothing is read outside the piece.
TEST(InstanceFile, LongLineIsReadInPieces) {
  std::string line = "1 2";
  for (int i = 0; i < 17000; ++i) line += " 0.5";
  Analyzer a;
  InstanceRun run = RunInstances(a, line + "\n", "long");
  EXPECT_TRUE(run.ok);
  ASSERT_EQ(a.samples.size(), 2u);
  // 65,535 = 3 + 4 x 16,383: the first piece ends right after a value
  EXPECT_EQ(a.samples[0]->exposure, 2);
  EXPECT_EQ(a.samples[0]->features.size(), 16383u);
  // the second piece starts with " 0.5 0.5": two malformed integer fields
  EXPECT_EQ(a.samples[1]->adopted, -1);
  EXPECT_EQ(a.samples[1]->exposure, -1);
  EXPECT_EQ(a.samples[1]->features.size(), 17000u - 16383u - 2u);
  EXPECT_NE(run.out.find("#Instance: 2\n#Features: 16383\n"), std::string::npos);
  a.deleteSamples();
}

TEST(InstanceFile, RepostNumberCountsOverTheAnalyzersLifetime) {
  Analyzer a;
  RunInstances(a, "0 0\n#\n0 0\n", "first");
  RunInstances(a, "#\n#\n", "second");
  EXPECT_EQ(a.repostNumber, 3);
  a.deleteSamples();
}

TEST(InstanceFile, UnopenableFilesFailBeforeAnyOutput) {
  const std::string missing = TempPath("no_such_instances");
  std::remove(missing.c_str());
  const std::string res = TempPath("unused.res");
  std::remove(res.c_str());
  Analyzer a;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  InstanceStatus s = a.AnalyzeInstanceFile(missing.c_str(), res.c_str(), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(s, InstanceStatus::kInputError);
  EXPECT_NE(err.find(": " + missing + ": cannot open: "), std::string::npos) << err;
  EXPECT_EQ(out, "");
  EXPECT_FALSE(std::ifstream(res).good());

  const std::string in = TempPath("present.in");
  WriteFile(in, "1 1 0.5\n");
  const std::string bad_res = TempPath("missing_dir") + "/r.txt";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  s = a.AnalyzeInstanceFile(in.c_str(), bad_res.c_str(), nullptr);
  err = testing::internal::GetCapturedStderr();
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(s, InstanceStatus::kOutputError);
  EXPECT_NE(err.find(": " + bad_res + ": cannot open: "), std::string::npos) << err;
  EXPECT_EQ(out, "");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(a.Analysis(in.c_str(), bad_res.c_str()));
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  std::remove(in.c_str());
}

TEST(CompareAnalysis, PairsInRowOrder) {
  // exposures 1, 5, 1, 0, 3, 1: the one-exposure rows are 0, 2, 5
  const std::vector<RowSpec> rows = {{1, 1, {}}, {1, 5, {}}, {0, 1, {}}, {1, 0, {}}, {1, 3, {}}, {1, 1, {}}};
  struct Case {
    double x;
    int m, n1, n2;
  } cases[] = {
      {3, 2, 2, 1},    // high rows 1, 4 pair with rows 0, 2
      {0, 3, 3, 2},    // exposure 0 counts as high: rows 1, 3, 4
      {1, 2, 2, 1},    // exposure 1 always goes to the one-exposure group
      {4.5, 1, 1, 1},  // only row 1
      {6, 0, 0, 0},
  };
  Analyzer a;
  Fill(a, rows);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    testing::internal::CaptureStdout();
    auto r = a.CompareAnalysis(c.x);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, (std::pair<int, std::pair<int, int>>{c.m, {c.n1, c.n2}}));
    EXPECT_EQ(out, Result(c.m, c.n1, c.n2));
  }
  a.deleteSamples();
}

TEST(CompareAnalysis, RunsAfterEveryBlockWhenAsked) {
  const std::string in = TempPath("compare.in");
  const std::string res = TempPath("compare.res");
  WriteFile(in, "1 1 0.5\n0 4 0.25\n#\n1 3 0.5\n");
  std::remove(res.c_str());
  Analyzer a;
  const double bound = 3;
  testing::internal::CaptureStdout();
  InstanceStatus s = a.AnalyzeInstanceFile(in.c_str(), res.c_str(), &bound);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(s, InstanceStatus::kOk);
  // The compare line comes after the block's sweep and before its size lines.
  EXPECT_NE(out.find(Counts(0, 2, 0, 1) + Result(1, 0, 1) + "#Instance: 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find(Counts(0, 1, 0, 1) + Result(0, 0, 0) + "#Instance: 1\n"), std::string::npos) << out;
  std::remove(in.c_str());
  std::remove(res.c_str());
  a.deleteSamples();
}

}  // namespace
