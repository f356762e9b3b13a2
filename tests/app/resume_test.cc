// A run stopped at any point (killed between two of a post's appends, or
// interrupted by a signal) leaves files that --resume brings back to whole
// posts and finishes byte-identical to an uninterrupted run; a folder left
// so is refused without --resume, and a resume with other inputs or options
// is refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/same_text.h"
#include "support/test_files.h"

namespace {

struct Outcome {
  int status = -1;  // exit status, or 128 + signal for a killed process
  std::string out;
  std::string err;
};

class ResumeTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir.file("out")); }

  // Runs infpsm on the bundled sample into out/, with an environment prefix
  // such as "INFPSM_TEST_KILL_AFTER_APPENDS=7" and extra options.
  Outcome run(const std::string& env, const std::string& options) const {
    const std::string d = "../../data/sample/";
    const std::string command = env + " '" + INFPSM_BINARY + "' -g " + d +
                                "network_sample.txt -a " + d + "adoptions.txt -u " + d +
                                "user_profile.txt -u2 " + d + "user_profile2.txt -m " + d +
                                "usermapfile.txt -o '" + dir.file("out") + "' " + options +
                                " > '" + dir.file("stdout") + "' 2> '" + dir.file("stderr") + "'";
    // The shell reports a killed child as 128 + its signal.
    const int raw = std::system(command.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(dir.file("stdout"));
    r.err = read_file(dir.file("stderr"));
    return r;
  }

  void expect_recorded_results() const {
    for (int k = 1; k <= 6; ++k) {
      const std::string name = "instance-" + std::to_string(k) + ".txt";
      EXPECT_TRUE(SameText(read_file(dir.file("out/" + name)), read_file("fixtures/sample/" + name)))
          << name;
    }
  }

  TempDir dir;
};

// Kill points: within the first post, exactly after a post, between the
// appends of a later post, and within the last post (39 posts, 6 appends
// each); at 1 and 4 threads.
TEST_F(ResumeTest, KilledBetweenAppendsThenResumedGivesTheWholeRun) {
  for (const char* threads : {"1", "4"}) {
    for (int kill_after : {1, 5, 6, 7, 100, 231, 233}) {
      SCOPED_TRACE(std::string("threads ") + threads + ", killed after append " +
                   std::to_string(kill_after));
      std::filesystem::remove_all(dir.file("out"));
      std::filesystem::create_directories(dir.file("out"));
      const Outcome killed = run("INFPSM_TEST_KILL_AFTER_APPENDS=" + std::to_string(kill_after),
                                 std::string("--threads ") + threads);
      ASSERT_EQ(killed.status, 128 + 9) << killed.err;

      const Outcome refused = run("", std::string("--threads ") + threads);
      EXPECT_EQ(refused.status, 4);
      EXPECT_NE(refused.err.find("rerun with --resume"), std::string::npos) << refused.err;

      const Outcome resumed = run("", std::string("--threads ") + threads + " --resume");
      ASSERT_EQ(resumed.status, 0) << resumed.err;
      // Post p is appends 6p + 1 .. 6p + 6; it counts only once its journal
      // line follows its sixth append.
      const int committed = (kill_after - 1) / 6;
      EXPECT_EQ(resumed.err, "infpsm: resuming from post " + std::to_string(committed) + ": " +
                                 std::to_string(committed) + " of 39 posts were committed\n");
      // Committed posts are not analysed again, so their text is not repeated.
      EXPECT_EQ(resumed.out.find("=====post i = " + std::to_string(committed) + "\n") !=
                    std::string::npos,
                true);
      if (committed > 0) {
        EXPECT_EQ(resumed.out.find("=====post i = " + std::to_string(committed - 1) + "\n"),
                  std::string::npos);
      }
      expect_recorded_results();

      const Outcome again = run("", "--resume");
      EXPECT_EQ(again.status, 0);
      EXPECT_NE(again.err.find("nothing to resume"), std::string::npos) << again.err;
    }
  }
}

// A stop signal means the same at every thread count: raised while a post
// is committed it ends the run after that post; raised while the last post
// is committed it ends nothing, since every post is committed and the run
// is complete, with nothing left to resume.
TEST_F(ResumeTest, ASignalEndsTheRunAfterThePostBeingCommittedAtEveryThreadCount) {
  const struct {
    int commits;  // the signal comes with the commit of this many posts
    int status;
    const char* err;
    const char* state;  // in the run's record
    int lines;          // in each result file afterwards
  } cases[] = {
      {3, 130, "infpsm: interrupted after post 2; rerun with --resume to continue\n",
       "interrupted", 3},
      {39, 0, "", "done", 39},
  };
  for (const char* threads : {"1", "3"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string("threads ") + threads + ", after commit " +
                   std::to_string(c.commits));
      std::filesystem::remove_all(dir.file("out"));
      std::filesystem::create_directories(dir.file("out"));
      const Outcome stopped = run("INFPSM_TEST_SIGNAL_AFTER_COMMITS=" +
                                      std::to_string(c.commits) + ",2",
                                  std::string("--threads ") + threads);
      EXPECT_EQ(stopped.status, c.status);
      EXPECT_EQ(stopped.err, c.err);
      EXPECT_EQ(stopped.out.find("prob done\n") != std::string::npos, c.status == 0);
      for (int k = 1; k <= 6; ++k) {
        const std::string text = read_file(dir.file("out/instance-" + std::to_string(k) + ".txt"));
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.lines) << k;
      }
      const std::string record = read_file(dir.file("out/infpsm-run.json"));
      EXPECT_NE(record.find(std::string("\"state\": \"") + c.state + "\""), std::string::npos)
          << record;
      const Outcome again = run("", std::string("--resume --threads ") + threads);
      ASSERT_EQ(again.status, 0) << again.err;
      if (c.status == 0) {
        EXPECT_NE(again.err.find("nothing to resume"), std::string::npos) << again.err;
      } else {
        EXPECT_EQ(again.err, "infpsm: resuming from post 3: 3 of 39 posts were committed\n");
      }
      expect_recorded_results();
    }
  }
}

// SIGINT and SIGTERM stop the run after the post being committed, with
// the documented status and message, and the run resumes from there.
TEST_F(ResumeTest, SignalsStopAfterTheCommittedPost) {
  const struct {
    int signal;
    int status;
  } cases[] = {{2, 130}, {15, 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    std::filesystem::remove_all(dir.file("out"));
    std::filesystem::create_directories(dir.file("out"));
    const Outcome stopped =
        run("INFPSM_TEST_SIGNAL_AFTER_COMMITS=3," + std::to_string(c.signal), "--threads 3");
    EXPECT_EQ(stopped.status, c.status);
    EXPECT_EQ(stopped.err, "infpsm: interrupted after post 2; rerun with --resume to continue\n");
    for (int k = 1; k <= 6; ++k) {
      const std::string text = read_file(dir.file("out/instance-" + std::to_string(k) + ".txt"));
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << k;
    }
    // The run's record says where it stopped, and the resumed session's
    // where it took up.
    const std::string record = read_file(dir.file("out/infpsm-run.json"));
    EXPECT_NE(record.find("\"posts_committed\": 3,"), std::string::npos) << record;
    EXPECT_NE(record.find("\"state\": \"interrupted\""), std::string::npos) << record;
    // Another memory budget changes no result, so it may finish the run.
    const Outcome resumed = run("", "--resume --threads 3 --memory 1M");
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    expect_recorded_results();
    const std::string finished = read_file(dir.file("out/infpsm-run.json"));
    EXPECT_NE(finished.find("\"resumed_at_post\": 3,"), std::string::npos) << finished;
    EXPECT_NE(finished.find("\"state\": \"done\""), std::string::npos) << finished;
  }
}

// The journal ties a resume to the run it continues: another option value
// or a changed input is refused, and nothing is touched.
TEST_F(ResumeTest, ResumeWithOtherInputsOrOptionsIsRefused) {
  const Outcome killed = run("INFPSM_TEST_KILL_AFTER_APPENDS=40", "");
  ASSERT_EQ(killed.status, 128 + 9);
  const std::string before = read_file(dir.file("out/instance-1.txt"));
  const Outcome other = run("", "--resume --table '" + dir.file("t.csv") + "'");
  EXPECT_EQ(other.status, 2);
  EXPECT_NE(other.err.find("differ from those of the run being resumed"), std::string::npos)
      << other.err;
  EXPECT_EQ(read_file(dir.file("out/instance-1.txt")), before);
  // A design is part of what the results mean: another one is refused too.
  const Outcome design = run("", "--resume --match nearest");
  EXPECT_EQ(design.status, 2);
  EXPECT_NE(design.err.find("differ from those of the run being resumed"), std::string::npos)
      << design.err;
  EXPECT_EQ(read_file(dir.file("out/instance-1.txt")), before);

  // The journal is found through -o: another folder holds none.
  std::filesystem::create_directories(dir.file("elsewhere"));
  const Outcome none = run("", "--resume -o '" + dir.file("elsewhere") + "'");
  EXPECT_EQ(none.status, 4) << none.err;
  EXPECT_NE(none.err.find("nothing to resume"), std::string::npos) << none.err;
}

// Result files cut short without a journal (another program's, or a run of
// an older version) are refused rather than appended to.
TEST_F(ResumeTest, DisagreeingResultFilesAreRefused) {
  for (int k = 1; k <= 6; ++k) {
    write_file(dir.file("out/instance-" + std::to_string(k) + ".txt"), k <= 3 ? "a\nb\n" : "a\n");
  }
  const Outcome r = run("", "");
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "infpsm: " + dir.file("out") +
                       "/: the six result files disagree (2 2 2 1 1 1 lines), as a run cut "
                       "short leaves them; rerun with --resume where its journal is kept, or "
                       "restore the files\n");
  EXPECT_EQ(read_file(dir.file("out/instance-1.txt")), "a\nb\n");
}

// Every file of out/ and its content, but the lock file, which a killed
// run leaves behind and the next run removes.
std::map<std::string, std::string> folder_files(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == "infpsm.lock") continue;
    files[name] = entry.is_regular_file() ? read_file(entry.path().string()) : "(folder)";
  }
  return files;
}

// A kill while the journal is written, when the run starts it or when a
// resume rewrites it, leaves the journal it replaces whole (or none): the
// folder is never left with an empty journal that blocks it.
TEST_F(ResumeTest, KilledWhileTheJournalIsWrittenLeavesAWholeOne) {
  const std::string kill = "INFPSM_TEST_KILL_BEFORE_JOURNAL_RENAME=1";
  // At its creation, just before the first post's lines: no journal, no
  // result, so there is nothing to resume and a plain run starts afresh.
  const Outcome created = run(kill, "");
  ASSERT_EQ(created.status, 128 + 9) << created.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/infpsm-journal.txt")));
  const Outcome nothing = run("", "--resume");
  EXPECT_EQ(nothing.status, 4);
  EXPECT_EQ(nothing.err,
            "infpsm: " + dir.file("out") +
                "/: nothing to resume: no journal of an earlier run is there\n");
  const Outcome fresh = run("", "");
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  expect_recorded_results();

  // At a resume's rewrite: the journal of the killed run stays as it was,
  // and the next resume finishes the run.
  std::filesystem::remove_all(dir.file("out"));
  std::filesystem::create_directories(dir.file("out"));
  ASSERT_EQ(run("INFPSM_TEST_KILL_AFTER_APPENDS=100", "").status, 128 + 9);
  const std::string journal = read_file(dir.file("out/infpsm-journal.txt"));
  ASSERT_NE(journal.find("\npost 15 "), std::string::npos) << journal;
  const Outcome rewritten = run(kill, "--resume");
  ASSERT_EQ(rewritten.status, 128 + 9) << rewritten.err;
  EXPECT_EQ(read_file(dir.file("out/infpsm-journal.txt")), journal);
  const Outcome resumed = run("", "--resume");
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(resumed.err, "infpsm: resuming from post 16: 16 of 39 posts were committed\n");
  expect_recorded_results();
}

// A resume trusts the journal only as far as the files bear it out: an
// edited journal or file is refused with one line, and nothing changes.
TEST_F(ResumeTest, AJournalTheFilesContradictIsRefusedAndNothingChanges) {
  ASSERT_EQ(run("INFPSM_TEST_KILL_AFTER_APPENDS=100", "").status, 128 + 9);
  const std::map<std::string, std::string> killed = folder_files(dir.file("out"));
  const std::string journal = killed.at("infpsm-journal.txt");
  const std::string out = dir.file("out") + "/";
  // Every number of the post records but the post's own changed by `by`.
  const auto shift_sizes = [&](long long by) {
    std::string text;
    std::istringstream in(journal);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string word;
      words >> word;
      if (word == "post" || word == "start") {
        std::string edited = word;
        if (word == "post") {
          words >> word;
          edited += " " + word;
        }
        long long size;
        while (words >> size) edited += " " + std::to_string(std::max(0LL, size + by));
        line = edited;
      }
      text += line + "\n";
    }
    return text;
  };
  const auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = journal;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // A fresh run with a table, killed after 100 appends, for the cases that
  // edit its table.
  const auto killed_table_run = [&] {
    std::filesystem::remove_all(dir.file("out"));
    std::filesystem::create_directories(dir.file("out"));
    ASSERT_EQ(run("INFPSM_TEST_KILL_AFTER_APPENDS=100", "--table '" + out + "t.tsv'").status,
              128 + 9);
  };
  const struct {
    const char* name;
    std::function<void()> edit;
    std::string err;
    int status;
    std::string options = "";  // of the killed run and its resume
  } cases[] = {
      {"a post number skips ahead",
       [&] { write_file(out + "infpsm-journal.txt", replace("\npost 15 ", "\npost 30 ")); },
       out + "infpsm-journal.txt:19: post record out of order", 4},
      {"sizes cut lines", [&] { write_file(out + "infpsm-journal.txt", shift_sizes(-3)); },
       out + "instance-1.txt: post 0 of its journal ends at byte 7, not at a line end; it was "
             "changed since",
       4},
      {"sizes all 0", [&] { write_file(out + "infpsm-journal.txt", shift_sizes(-1000000)); },
       out + "instance-1.txt: post 0 of its journal ends after 0 lines of the run, not 1; it "
             "was changed since",
       4},
      {"a size goes back",
       [&] {
         const size_t at = journal.find("\npost 15 ") + 9;
         std::string text = journal;
         text.replace(at, text.find(' ', at) - at, "100");
         write_file(out + "infpsm-journal.txt", text);
       },
       out + "instance-1.txt: its journal's size goes back at post 15; it was changed since", 4},
      {"a lone record of a later post",
       [&] {
         const size_t last = journal.rfind("\npost 15 ") + 1;
         write_file(out + "infpsm-journal.txt", journal.substr(0, journal.find("\npost 0 ") + 1) +
                                                 "post 20 " + journal.substr(last + 8));
       },
       out + "instance-1.txt: post 20 of its journal ends after 16 lines of the run, not 21; it "
             "was changed since",
       4},
      {"a result file cut short",
       [&] { std::filesystem::resize_file(out + "instance-4.txt", 20); },
       out + "instance-4.txt: shorter than its journal says (20 bytes, 251 committed); it was "
             "changed since",
       4},
      {"a journal without its start",
       [&] { write_file(out + "infpsm-journal.txt", "infpsm-journal 1\n"); },
       out + ": nothing to resume: no journal of an earlier run is there", 4},
      {"an empty journal", [&] { write_file(out + "infpsm-journal.txt", ""); },
       out + ": nothing to resume: no journal of an earlier run is there", 4},
      {"a journal that is a folder",
       [&] {
         std::filesystem::remove(out + "infpsm-journal.txt");
         std::filesystem::create_directory(out + "infpsm-journal.txt");
       },
       out + "infpsm-journal.txt: cannot read: Is a directory", 4},
      {"a journal record with a control byte",
       [&] { write_file(out + "infpsm-journal.txt", journal + "p\x1b[2Jost\a\n"); },
       out + "infpsm-journal.txt:20: unknown record 'p\\x1b[2Jost\\x07'", 4},
      // The table of an interrupted run of an earlier infpsm: its header,
      // with no version line before it.
      {"a table of table version 1",
       [&] {
         killed_table_run();
         if (::testing::Test::HasFatalFailure()) return;
         const std::string table = read_file(out + "t.tsv");
         write_file(out + "t.tsv", table.substr(table.find('\n') + 1));
       },
       out + "t.tsv: a table of table version 1 (an earlier infpsm, no version line); this "
             "infpsm writes table version 2 and does not append to it: finish the run with the "
             "infpsm that began it, or remove the journal to start over",
       4, "--table '" + out + "t.tsv'"},
      {"a table of a later table version",
       [&] {
         killed_table_run();
         if (::testing::Test::HasFatalFailure()) return;
         std::string table = read_file(out + "t.tsv");
         table.replace(0, table.find('\n'), "#infpsm-table version=3 placebo_runs=0");
         write_file(out + "t.tsv", table);
       },
       out + "t.tsv: a table of table version 3; this infpsm writes table version 2 and does "
             "not append to it: finish the run with the infpsm that began it, or remove the "
             "journal to start over",
       4, "--table '" + out + "t.tsv'"},
      {"a table whose version line was edited",
       [&] {
         killed_table_run();
         if (::testing::Test::HasFatalFailure()) return;
         std::string table = read_file(out + "t.tsv");
         table.insert(table.find('\n'), "\r");
         write_file(out + "t.tsv", table);
       },
       out + "t.tsv: its first line '#infpsm-table version=2 placebo_runs=0\\r' is not this "
             "run's '#infpsm-table version=2 placebo_runs=0'; it was changed since",
       4, "--table '" + out + "t.tsv'"},
      {"an emptied table",
       [&] {
         killed_table_run();
         if (::testing::Test::HasFatalFailure()) return;
         std::filesystem::resize_file(out + "t.tsv", 0);
       },
       out + "t.tsv: shorter than its journal says (0 bytes, 65891 committed); it was changed "
             "since",
       4, "--table '" + out + "t.tsv'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.file("out"));
    std::filesystem::create_directories(dir.file("out"));
    for (const auto& file : killed) write_file(out + file.first, file.second);
    c.edit();
    const std::map<std::string, std::string> before = folder_files(dir.file("out"));
    const Outcome r = run("", "--resume " + c.options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "infpsm: " + c.err + "\n");
    EXPECT_EQ(r.out.find("load network"), std::string::npos) << "nothing is loaded first";
    EXPECT_TRUE(folder_files(dir.file("out")) == before);
  }
}

// A table this version began goes on under its version line: the resumed
// table is the uninterrupted run's.
TEST_F(ResumeTest, ATableOfThisVersionResumesToTheWholeTable) {
  const std::string table = "--table '" + dir.file("out/t.tsv") + "'";
  ASSERT_EQ(run("", table).status, 0);
  const std::string whole = read_file(dir.file("out/t.tsv"));
  std::filesystem::remove_all(dir.file("out"));
  std::filesystem::create_directories(dir.file("out"));
  ASSERT_EQ(run("INFPSM_TEST_KILL_AFTER_APPENDS=100", table).status, 128 + 9);
  const Outcome resumed = run("", "--resume " + table);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(SameText(read_file(dir.file("out/t.tsv")), whole));
}

// A resume of an earlier version kept only the last post record: such a
// journal still resumes, its record checked against the files all the same.
TEST_F(ResumeTest, AJournalWithOnlyItsLastRecordResumes) {
  ASSERT_EQ(run("INFPSM_TEST_KILL_AFTER_APPENDS=100", "").status, 128 + 9);
  const std::string journal = read_file(dir.file("out/infpsm-journal.txt"));
  write_file(dir.file("out/infpsm-journal.txt"),
             journal.substr(0, journal.find("\npost 0 ") + 1) +
                 journal.substr(journal.rfind("\npost 15 ") + 1));
  const Outcome resumed = run("", "--resume");
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(resumed.err, "infpsm: resuming from post 16: 16 of 39 posts were committed\n");
  expect_recorded_results();
}

// One run at a time in a folder: a second run or a resume beside a live one
// is refused; the lock file of a run that died blocks nothing and goes with
// the next run that ends.
TEST_F(ResumeTest, AFolderInUseIsRefused) {
  const std::string lock = dir.file("out/infpsm.lock");
  const int held = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  for (const char* options : {"", "--resume"}) {
    SCOPED_TRACE(options);
    const Outcome r = run("", options);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "infpsm: " + lock +
                         ": another run is using this output folder; wait for it to end, or "
                         "give another -o\n");
    EXPECT_TRUE(folder_files(dir.file("out")).empty());
  }
  close(held);
  // Left behind, as by a killed run: no one holds it.
  const Outcome r = run("", "");
  ASSERT_EQ(r.status, 0) << r.err;
  expect_recorded_results();
  EXPECT_FALSE(std::filesystem::exists(lock));
}

}  // namespace
