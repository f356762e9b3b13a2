// summary-run.json: what made a summary — the report's version and settings,
// the table it read, and the record of the run that wrote that table when it
// lies beside the table and names it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "report_run.h"
#include "support/test_files.h"
#include "util/json.h"

namespace {

const char* const kFixture = "data/table.csv";

// A record as infpsm writes it (the keys the report reads, and a design),
// naming `table` as its --table, given in `folder`.
std::string run_record(const std::string& table, const std::string& folder) {
  return "{\n  \"program\": \"infpsm\",\n  \"version\": \"1.1.0\",\n"
         "  \"working_folder\": " + JsonString(folder) + ",\n"
         "  \"design\": {\"features\": \"scaled\", \"exposure\": \"retrospective\", \"match\": "
         "\"nearest\", \"caliper_sd\": 0.20000000000000001, \"placebo_runs\": 0, "
         "\"placebo_seed\": null},\n"
         "  \"outputs\": {\"folder\": \"out/\", \"table\": " + JsonString(table) +
         ", \"pairs\": null, \"save_rows\": null},\n  \"state\": \"done\"\n}\n";
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class ReportRecord : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.file("out"));
    table = dir.file("out/t.csv");
    write_file(table, read_file(kFixture));
  }
  std::string report(const std::string& extra = "") {
    const CommandResult r = run(q(table) + " " + extra);
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(dir.file("out/summary-run.json"));
  }
  TempDir dir;
  std::string table;
};

TEST_F(ReportRecord, TheTableAndSettingsAreRecorded) {
  const std::string record = report("--boot 50 --seed 9");
  struct stat st;
  ASSERT_EQ(stat(table.c_str(), &st), 0);
  for (const std::string& part :
       {std::string("\"program\": \"infpsm-report\""), std::string("\"version\": \"" INFPSM_VERSION "\""),
        std::string("\"bootstrap\": {\"resamples\": 50, \"seed\": 9, \"level\": 0.95}"),
        "\"table\": {\"path\": " + JsonString(table),
        "\"bytes\": " + std::to_string(static_cast<long long>(st.st_size)),
        std::string("\"placebo_runs\": 0},"),
        std::string("\"outputs\": {\"summary\": \"summary.csv\", \"placebo\": null, "
                    "\"placebo_pooled\": null}"),
        std::string("\"run_record\": null,\n  \"run\": null\n}\n")}) {
    EXPECT_TRUE(has(record, part)) << part << "\nin\n" << record;
  }
}

// The record lists every file the report wrote beside it, and only those:
// a placebo table's report writes placebo.csv and placebo-pooled.csv too.
TEST_F(ReportRecord, TheOutputsAreTheFilesWritten) {
  const struct {
    const char* fixture;
    std::string outputs;
  } cases[] = {
      {"data/table.csv",
       "\"outputs\": {\"summary\": \"summary.csv\", \"placebo\": null, \"placebo_pooled\": null}"},
      {"data/placebo.csv",
       "\"outputs\": {\"summary\": \"summary.csv\", \"placebo\": \"placebo.csv\", "
       "\"placebo_pooled\": \"placebo-pooled.csv\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    std::filesystem::remove_all(dir.file("out"));
    std::filesystem::create_directories(dir.file("out"));
    write_file(table, read_file(c.fixture));
    const std::string record = report();
    EXPECT_TRUE(has(record, c.outputs)) << record;
    for (const char* name : {"summary.csv", "placebo.csv", "placebo-pooled.csv"}) {
      const bool listed = has(c.outputs, std::string("\"") + name + "\"");
      EXPECT_EQ(std::filesystem::exists(dir.file(std::string("out/") + name)), listed) << name;
    }
  }
}

// The run's record is copied in when it names this table: by its absolute
// path, or by a path relative to the run's working folder.
TEST_F(ReportRecord, TheRunsRecordTravelsWithTheSummary) {
  for (const auto& [named, folder] :
       {std::make_pair(table, std::string("/elsewhere")),
        std::make_pair(std::string("out/t.csv"), dir.path())}) {
    SCOPED_TRACE(named);
    write_file(dir.file("out/infpsm-run.json"), run_record(named, folder));
    const std::string record = report();
    EXPECT_TRUE(has(record, "\"run_record\": " + JsonString(dir.file("out/infpsm-run.json"))))
        << record;
    EXPECT_TRUE(has(record, "\"run\": {\n    \"program\": \"infpsm\",\n    \"version\": \"1.1.0\""))
        << record;
    EXPECT_TRUE(has(record, "\"match\": \"nearest\", \"caliper_sd\": 0.20000000000000001")) << record;
    EXPECT_TRUE(has(record, "    \"state\": \"done\"\n  }\n}\n")) << record;
  }
}

// A table whose run did not finish reads as a whole one; the report says so
// on standard error, once, and still writes its summary. The count is left
// out of a record that still says running: it was written before the first
// post, whatever the run did after.
TEST_F(ReportRecord, ATableOfAnUnfinishedRunIsNamed) {
  const std::string record_path = dir.file("out/infpsm-run.json");
  const struct {
    const char* state;
    std::string warning;  // "" for none
  } cases[] = {
      {"done", ""},
      {"interrupted", "infpsm-report: warning: " + table + ": the run that wrote it did not "
                      "finish (" + record_path + ": state interrupted, 16 of 198 posts "
                      "committed); this summary covers only the posts in the table\n"},
      {"failed", "infpsm-report: warning: " + table + ": the run that wrote it did not finish (" +
                 record_path + ": state failed, 16 of 198 posts committed); this summary "
                 "covers only the posts in the table\n"},
      {"running", "infpsm-report: warning: " + table + ": the run that wrote it did not finish (" +
                  record_path + ": state running); this summary covers only the posts in the "
                  "table\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    std::string text = run_record(table, "/");
    const std::string done = "  \"state\": \"done\"\n";
    text.replace(text.find(done), done.size(),
                 "  \"posts\": 198,\n  \"posts_committed\": 16,\n  \"state\": \"" +
                     std::string(c.state) + "\"\n");
    write_file(record_path, text);
    const CommandResult r = run(q(table));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.warning);
    EXPECT_TRUE(std::filesystem::exists(dir.file("out/summary.csv")));
  }
}

// A record of a run that wrote another table, or none at all, or a file
// that is no whole record, is not this summary's.
TEST_F(ReportRecord, ARecordOfAnotherTableIsLeftOut) {
  for (const std::string& text :
       {run_record(dir.file("out/other.csv"), "/"), run_record("", "/"),
        run_record(table, "/").substr(0, 40)}) {
    write_file(dir.file("out/infpsm-run.json"), text);
    EXPECT_TRUE(has(report(), "\"run_record\": null,\n  \"run\": null\n")) << text;
  }
}

}  // namespace
