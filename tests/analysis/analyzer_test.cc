#include "analysis/analyzer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "maxent/maxent.h"
#include "util/util.h"
#include "support/sweep_text.h"
#include "support/test_files.h"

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

// How the classifier is wired into the matching, rebuilt here from a model
// trained in the test: labels "treated"/"untreated", features named "0",
// "1", ... in order, use_l2_regularizer(l2) (none when l2 < 0), entry
// `entry` of classify as the score. Returns the text Match prints.
std::string ReferenceMatch(const std::vector<RowSpec>& rows, int t, double l2, int entry,
                           MatchCounts* counts) {
  ME_Model model;
  std::vector<ME_Sample> copies;
  std::vector<ScoredRow> treated, untreated;
  std::vector<int> adoption;
  int ta = 0, ua = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const bool is_treated = rows[k].exposure > t;
    ME_Sample s;
    s.set_label(is_treated ? "treated" : "untreated");
    (is_treated ? treated : untreated).push_back({static_cast<int>(k), 0.0});
    adoption.push_back(rows[k].adopted);
    for (std::size_t j = 0; j < rows[k].features.size(); ++j)
      s.add_feature(Util::Int2Str(static_cast<int>(j)), rows[k].features[j]);
    model.add_training_sample(s);
    copies.push_back(s);
    if (rows[k].adopted == 1) ++(is_treated ? ta : ua);
  }
  std::string text = Counts(static_cast<int>(treated.size()), static_cast<int>(untreated.size()), ta, ua);
  *counts = {0, {0, 0}};
  if (treated.empty() || untreated.empty()) return text;
  if (l2 >= 0) model.use_l2_regularizer(l2);
  model.train();
  std::vector<double> scores;
  for (ME_Sample& c : copies) scores.push_back(model.classify(c)[static_cast<std::size_t>(entry)]);
  for (ScoredRow& g : treated) g.second = scores[static_cast<std::size_t>(g.first)];
  for (ScoredRow& g : untreated) g.second = scores[static_cast<std::size_t>(g.first)];
  SortByScore(treated);
  SortByScore(untreated);
  std::vector<ScoredMatch> matches;
  double sum = GreedyMatch(treated, untreated, matches);
  *counts = CountAccepted(matches, sum, adoption);
  return text + Result(counts->first, counts->second.first, counts->second.second);
}

// The fixture was chosen so that the counts move when the score is taken
// from the other class, when the regulariser is left out, and when it is
// 10 instead of 1; it is checked for that first. Row 0 is untreated in one
// variant and treated in the other (only its exposure differs).
TEST(ClassifierWiring, MatchAndSweepUseTheL2ModelAndEntryZero) {
  std::vector<RowSpec> rows = {{1, 0, {0, 0.5}},    {0, 0, {1, 0}},      {0, 2, {0.5, 1}},
                               {1, 1, {0.5, 0}},    {1, 1, {0, 0.25}},   {1, 2, {1, 0.25}},
                               {1, 2, {0.5, 1}},    {1, 3, {0.75, 0.5}}};
  for (int row0_exposure : {0, 3}) {
    SCOPED_TRACE(row0_exposure == 0 ? "row 0 untreated" : "row 0 treated");
    rows[0].exposure = row0_exposure;
    MatchCounts reference, other_entry, no_l2, l2_ten;
    const std::string expected = ReferenceMatch(rows, 1, 1.0, 0, &reference);
    ReferenceMatch(rows, 1, 1.0, 1, &other_entry);
    ReferenceMatch(rows, 1, -1, 0, &no_l2);
    ReferenceMatch(rows, 1, 10.0, 0, &l2_ten);
    ASSERT_NE(reference, other_entry) << "fixture no longer tells the score entries apart";
    ASSERT_NE(reference, no_l2) << "fixture no longer shows the regulariser";
    ASSERT_NE(reference, l2_ten) << "fixture no longer shows the regulariser's size";

    Analyzer a;
    Fill(a, rows);
    std::string console;
    EXPECT_EQ(a.Match(1, console), reference);
    EXPECT_EQ(console, expected);

    std::string sweep_console;
    std::string line = a.Sweep(sweep_console);
    std::string expected_console, expected_line;
    for (int t = 1; t <= 3; ++t) {
      MatchCounts r;
      expected_console += Header(t, 3) + ReferenceMatch(rows, t, 1.0, 0, &r);
      expected_line += std::to_string(t) + "\t" + std::to_string(r.first) + "\t" +
                       std::to_string(r.second.first) + "\t" + std::to_string(r.second.second) + "\t\t";
    }
    EXPECT_EQ(sweep_console, expected_console);
    EXPECT_EQ(line, expected_line + "\n");
    a.deleteSamples();
  }
}

// Worked by hand. Row 0 is treated, so the score is P(treated), which grows
// with the one feature (treated rows have the larger values); a row without
// active features scores 1/2. With 1/2 < a = s(0.5) < b = s(1): treated sorted
// T2 (a), T1 (b); untreated U2 (1/2), U1 (a). T2 scans U2 (a - 1/2) then U1
// (0, the end): partner U1 at 0; T1 is pinned to U1 at b - a. Distances
// {0, D}: mean D/2, 4S = 2D^2 keeps both. n1 = 1 + 0, n2 = U1 twice = 2.
// Scored by P(untreated) instead, T1 would take U1 and T2 take U2 (n2 <= 1).
TEST(ClassifierWiring, ScoreOrderFollowsTheLabelOfRowZero) {
  Analyzer a;
  Fill(a, {{1, 2, {1.0}},    // T1
           {1, 0, {0.5}},    // U1
           {0, 2, {0.5}},    // T2
           {0, 0, {0.0}}});  // U2
  std::string console;
  EXPECT_EQ(a.Match(1, console), (MatchCounts{2, {1, 2}}));
  EXPECT_EQ(console, Counts(2, 2, 1, 1) + Result(2, 1, 2));
  a.deleteSamples();
}

// Thresholds at which no row's exposure is reached leave the groups as they
// were; the sweep reuses the previous result, and must print and record
// exactly what matching each threshold afresh gives.
TEST(Sweep, GapsInExposuresGiveTheSameTextAsFreshMatches) {
  struct Case {
    const char* name;
    std::vector<int> exposures;
  } cases[] = {
      {"gap_after_one", {0, 1, 5, 1, 0, 5, 0, 1, 5, 0}},
      {"two_gaps", {0, 0, 1, 3, 3, 6, 0, 1, 3, 6}},
      {"starts_high", {0, 4, 0, 4, 0, 7, 4, 0, 7, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RowSpec> rows;
    int max = 0;
    for (std::size_t i = 0; i < c.exposures.size(); ++i) {
      const double f = static_cast<double>(i);
      rows.push_back({static_cast<int>(i * 7 % 3 == 0), c.exposures[i],
                      {0.1 * c.exposures[i] + 0.05 * (i % 4), 0.125 * ((i * 5) % 7), f / 16}});
      max = std::max(max, c.exposures[i]);
    }
    Analyzer a;
    Fill(a, rows);
    std::string console, line;
    for (int t = 1; t <= max; ++t) {
      console += Header(t, max);
      MatchCounts r = a.Match(t, console);
      line += std::to_string(t) + "\t" + std::to_string(r.first) + "\t" + std::to_string(r.second.first) +
              "\t" + std::to_string(r.second.second) + "\t\t";
    }
    line += "\n";
    std::string sweep_console;
    EXPECT_EQ(a.Sweep(sweep_console), line);
    EXPECT_EQ(sweep_console, console);
    EXPECT_NE(console.find("#Sample="), std::string::npos);
    a.deleteSamples();
  }
}

TEST(AnalysisToFile, AppendsOneLinePerCallAndPrintsTheSweep) {
  const std::string path = TempPath("append");
  std::remove(path.c_str());
  Analyzer a;
  Fill(a, {{1, 0, {0.5}}, {0, 1, {0.5}}});
  std::string console;
  const std::string line = a.Sweep(console);
  std::string error;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(a.Analysis(1, path.c_str(), error));
  EXPECT_TRUE(a.Analysis(7, path.c_str(), error));  // the integer has no effect
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, "");
  EXPECT_EQ(out, console + console);
  EXPECT_EQ(read_file(path), line + line);
  std::remove(path.c_str());
  a.deleteSamples();
}

// The library hands the message to its caller and prints nothing itself.
TEST(AnalysisToFile, UnopenableFileIsReported) {
  const std::string path = TempPath("missing_dir") + "/instance-1.txt";
  Analyzer a;
  Fill(a, {{1, 1, {0.5}}});
  std::string error;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool ok = a.Analysis(1, path.c_str(), error);
  std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, path + ": cannot open: No such file or directory");
  EXPECT_EQ(err, "");
  a.deleteSamples();
}

// A result file that opens but takes no bytes (a full device) is a write
// failure, with the reason of the failed write.
TEST(AnalysisToFile, UnwritableFileIsReported) {
  struct stat st;
  if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full";
  Analyzer a;
  Fill(a, {{1, 1, {0.5}}});
  std::string error;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool ok = a.Analysis(1, "/dev/full", error);
  std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "/dev/full: cannot write: No space left on device");
  EXPECT_EQ(err, "");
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
  std::string error;                  // the message handed back
  std::vector<std::string> warnings;  // the lines handed to the sink
};

InstanceRun RunInstances(Analyzer& a, const std::string& content, const std::string& name) {
  const std::string in = TempPath(name + ".in");
  const std::string res = TempPath(name + ".res");
  write_file(in, content);
  std::remove(res.c_str());
  InstanceRun run;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.ok = a.Analysis(in.c_str(), res.c_str(), run.error,
                      [&run](const std::string& w) { run.warnings.push_back(w); });
  run.err = testing::internal::GetCapturedStderr();
  run.out = testing::internal::GetCapturedStdout();
  run.result = read_file(res);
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
       ":2: row without an exposure field skipped"},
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
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.error, "");
    if (c.err.empty()) {
      EXPECT_TRUE(run.warnings.empty());
    } else {
      ASSERT_EQ(run.warnings.size(), 1u);
      EXPECT_EQ(run.warnings[0], TempPath(std::string(c.name) + ".in") + c.err);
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
  std::string error;
  std::vector<std::string> warnings;
  const WarningSink warn = [&warnings](const std::string& w) { warnings.push_back(w); };
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  InstanceStatus s = a.AnalyzeInstanceFile(missing.c_str(), res.c_str(), nullptr, error, warn);
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(s, InstanceStatus::kInputError);
  EXPECT_EQ(error, missing + ": cannot open: No such file or directory");
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, "");
  EXPECT_FALSE(std::ifstream(res).good());

  const std::string in = TempPath("present.in");
  write_file(in, "1 1 0.5\n");
  const std::string bad_res = TempPath("missing_dir") + "/r.txt";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  s = a.AnalyzeInstanceFile(in.c_str(), bad_res.c_str(), nullptr, error, warn);
  err = testing::internal::GetCapturedStderr();
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(s, InstanceStatus::kOutputError);
  EXPECT_EQ(error, bad_res + ": cannot open: No such file or directory");
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, "");
  error.clear();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(a.Analysis(in.c_str(), bad_res.c_str(), error, warn));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(error, bad_res + ": cannot open: No such file or directory");
  EXPECT_TRUE(warnings.empty());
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
  write_file(in, "1 1 0.5\n0 4 0.25\n#\n1 3 0.5\n");
  std::remove(res.c_str());
  Analyzer a;
  const double bound = 3;
  testing::internal::CaptureStdout();
  std::string error;
  InstanceStatus s = a.AnalyzeInstanceFile(in.c_str(), res.c_str(), &bound, error,
                                           [](const std::string&) {});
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
