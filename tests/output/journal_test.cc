#include "output/journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace {

const char* const kHead = "infpsm-journal 1\nfingerprint 00ab\nstart 0 0 0 0 0 0\n";

// What read_journal makes of a journal's text: each refusal names the line
// and what is wrong with it; what a kill can leave (a torn last line, a
// journal without its first three lines) is read as the run left it.
TEST(ReadJournalTest, EveryJournalTextReadOrRefused) {
  const struct {
    const char* what;
    std::string text;
    std::string error;  // after "PATH"; empty: read
    bool exists;
    long committed;
    bool done;
  } cases[] = {
      {"a run's start", kHead, "", true, 0, false},
      {"two posts and the end",
       std::string(kHead) + "post 0 1 1 1 1 1 1\npost 1 2 2 2 2 2 2\ndone\n", "", true, 2, true},
      {"a torn last line", std::string(kHead) + "post 0 1 1 1 1 1 1\npost 1 2 2", "", true, 1,
       false},
      {"no start line: never this program's whole journal",
       "infpsm-journal 1\nfingerprint 00ab\n", "", false, 0, false},
      {"empty", "", "", false, 0, false},
      {"another program's file", "something else\n", ":1: not a journal of this program", false,
       0, false},
      {"another version", "infpsm-journal 2\n", ":1: not a journal of this program", false, 0,
       false},
      {"a post without its number", std::string(kHead) + "post\n", ":4: post number missing",
       false, 0, false},
      {"a post skipped", std::string(kHead) + "post 0 1 1 1 1 1 1\npost 2 2 2 2 2 2 2\n",
       ":5: post record out of order", false, 0, false},
      {"a post twice", std::string(kHead) + "post 0 1 1 1 1 1 1\npost 0 1 1 1 1 1 1\n",
       ":5: post record out of order", false, 0, false},
      {"a post with too few sizes", std::string(kHead) + "post 0 1 1 1\n",
       ":4: post record out of order", false, 0, false},
      {"a post before the start", "infpsm-journal 1\nfingerprint 00ab\npost 0 1\n",
       ":3: post record out of order", false, 0, false},
      {"an unknown record", std::string(kHead) + "finish\n", ":4: unknown record 'finish'", false,
       0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    OutputSet files;
    files.folder = dir.path() + "/";
    write_file(files.journal_path(), c.text);
    JournalState state;
    std::string error;
    EXPECT_EQ(read_journal(files, state, error), c.error.empty());
    EXPECT_EQ(error, c.error.empty() ? "" : files.journal_path() + c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(state.exists, c.exists);
    EXPECT_EQ(state.committed, c.committed);
    EXPECT_EQ(state.done, c.done);
    if (c.exists) {
      EXPECT_EQ(state.fingerprint, "00ab");
    }
  }
}

TEST(ReadJournalTest, AMissingJournalIsNoneAndAFolderIsRefused) {
  TempDir dir;
  OutputSet files;
  files.folder = dir.path() + "/";
  JournalState state;
  std::string error;
  EXPECT_TRUE(read_journal(files, state, error)) << error;
  EXPECT_FALSE(state.exists);
  std::filesystem::create_directory(files.journal_path());
  EXPECT_FALSE(read_journal(files, state, error));
  EXPECT_EQ(error, files.journal_path() + ": cannot read: Is a directory");
}

// The journal a run owns: nothing on disk until the first append of a new
// run, then its head with the files' sizes at that moment, one record per
// post and the end; a resume writes the records it read back without a
// torn last line, and goes on after them.
TEST(JournalTest, OpensLazilyRecordsAndResumes) {
  TempDir dir;
  OutputSet files;
  files.folder = dir.path() + "/";
  std::string error;
  {
    Journal journal(files);
    EXPECT_TRUE(journal.post(0, {1, 1, 1, 1, 1, 1}, error)) << error;  // not asked for
    journal.start_lazily("00ab");
    EXPECT_FALSE(std::filesystem::exists(files.journal_path()));
    write_file(files.result_path(2), "earlier\n");
    ASSERT_TRUE(journal.before_first_append(error)) << error;
    ASSERT_TRUE(journal.before_first_append(error)) << error;  // once only
    ASSERT_TRUE(journal.post(0, {3, 11, 3, 3, 3, 3}, error)) << error;
    EXPECT_EQ(read_file(files.journal_path()),
              std::string("infpsm-journal 1\nfingerprint 00ab\nstart 0 8 0 0 0 0\n") +
                  "post 0 3 11 3 3 3 3\n");
    ASSERT_TRUE(journal.done(error)) << error;
    EXPECT_TRUE(journal.post(1, {4, 12, 4, 4, 4, 4}, error)) << error;  // closed: nothing
  }
  EXPECT_EQ(read_file(files.journal_path()),
            std::string("infpsm-journal 1\nfingerprint 00ab\nstart 0 8 0 0 0 0\n") +
                "post 0 3 11 3 3 3 3\ndone\n");

  write_file(files.journal_path(), std::string(kHead) + "post 0 1 1 1 1 1 1\npost 1 2 2");
  Journal resumed(files);
  ASSERT_TRUE(resumed.read(error)) << error;
  EXPECT_EQ(resumed.found().committed, 1);
  ASSERT_TRUE(resumed.resume(error)) << error;
  ASSERT_TRUE(resumed.post(1, {2, 2, 2, 2, 2, 2}, error)) << error;
  EXPECT_EQ(read_file(files.journal_path()),
            std::string(kHead) + "post 0 1 1 1 1 1 1\npost 1 2 2 2 2 2 2\n");
  EXPECT_FALSE(std::filesystem::exists(files.journal_partial_path()));
}

// A journal that cannot be written says where, and leaves no partial file.
TEST(JournalTest, AFolderThatCannotTakeItIsRefused) {
  OutputSet files;
  files.folder = "/nonexistent-infpsm-folder/";
  Journal journal(files);
  journal.start_lazily("00ab");
  std::string error;
  EXPECT_FALSE(journal.before_first_append(error));
  EXPECT_EQ(error, files.journal_partial_path() + ": cannot open: No such file or directory");
}

}  // namespace
