// The record of a run (OUTDIR/infpsm-run.json): what a finished run, a run
// with a design and a run stopped on bad input leave, and the quoting that
// keeps any command line a JSON document.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/same_text.h"
#include "support/test_files.h"
#include "util/json.h"

namespace {

const std::string kSample = "../../data/sample/";

std::string sample_inputs() {
  return "-g " + kSample + "network_sample.txt -a " + kSample + "adoptions.txt -u " + kSample +
         "user_profile.txt -u2 " + kSample + "user_profile2.txt -m " + kSample +
         "usermapfile.txt";
}

int run_infpsm(const TempDir& dir, const std::string& arguments) {
  const std::string command = std::string("'") + INFPSM_BINARY + "' " + arguments + " > '" +
                              dir.file("stdout") + "' 2> '" + dir.file("stderr") + "'";
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(RunRecord, AFinishedRunRecordsWhatMadeItsFiles) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("out"));
  ASSERT_EQ(run_infpsm(dir, sample_inputs() + " -o '" + dir.file("out") + "' --threads 2 --quiet"),
            0)
      << read_file(dir.file("stderr"));
  const std::string record = read_file(dir.file("out/infpsm-run.json"));
  struct stat st;
  ASSERT_EQ(stat((kSample + "adoptions.txt").c_str(), &st), 0);
  for (const std::string& part : std::vector<std::string>{
           "\"program\": \"infpsm\"", "\"version\": \"" INFPSM_VERSION "\"",
           "\"-o\", " + JsonString(dir.file("out")) + ", \"--threads\", \"2\", \"--quiet\"]",
           "{\"option\": \"-a\", \"path\": \"" + kSample + "adoptions.txt\"",
           "\"bytes\": " + std::to_string(static_cast<long long>(st.st_size)) + ", \"modified\": \"",
           "\"design\": {\"features\": \"scaled\", \"exposure\": \"retrospective\", \"match\": "
           "\"greedy\", \"caliper_sd\": null, \"placebo_runs\": 0, \"placebo_seed\": null}",
           "\"design_options\": \"\"", "\"threads_asked\": 2,\n  \"threads\": ", "\"ranks\": 1,", "\"fit_path\": \"",
           "\"posts\": 39,", "\"posts_committed\": 39,", "\"resumed_at_post\": null,",
           "\"state\": \"done\"\n}\n"}) {
    EXPECT_TRUE(has(record, part)) << part << "\nin\n" << record;
  }
  EXPECT_FALSE(has(record, "\"ended\": null"));
  // Written whole: no temporary file is left beside it.
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/infpsm-run.json.partial")));
  // The files the record sits beside are the recorded ones.
  for (int k = 1; k <= 6; ++k) {
    const std::string name = "instance-" + std::to_string(k) + ".txt";
    EXPECT_TRUE(SameText(read_file(dir.file("out/" + name)), read_file("fixtures/sample/" + name))) << name;
  }
}

TEST(RunRecord, TheDesignIsRecorded) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("out"));
  ASSERT_EQ(run_infpsm(dir, sample_inputs() + " -o '" + dir.file("out") + "' --quiet --table '" +
                                dir.file("out/t.csv") +
                                "' --match nearest --caliper 0.2 --placebo shuffle "
                                "--placebo-runs 2 --seed 7"),
            0)
      << read_file(dir.file("stderr"));
  const std::string record = read_file(dir.file("out/infpsm-run.json"));
  EXPECT_TRUE(has(record, "\"design\": {\"features\": \"scaled\", \"exposure\": \"retrospective\", "
                          "\"match\": \"nearest\", \"caliper_sd\": 0.20000000000000001, "
                          "\"placebo_runs\": 2, \"placebo_seed\": 7}"))
      << record;
  EXPECT_TRUE(has(record, "\"design_options\": \"--match nearest --caliper 0.20000000000000001 "
                          "--placebo shuffle --placebo-runs 2 --seed 7\""))
      << record;
  EXPECT_TRUE(has(record, "\"table\": " + JsonString(dir.file("out/t.csv")))) << record;
}

// Bad input is found before any output is touched: no record either.
TEST(RunRecord, BadInputLeavesNone) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("out"));
  write_file(dir.file("bad.txt"), "p0 2012-05-03-10:00:00 1 x\n");
  const std::string inputs = "-g " + kSample + "network_sample.txt -a '" + dir.file("bad.txt") +
                             "' -u " + kSample + "user_profile.txt -m " + kSample +
                             "usermapfile.txt";
  EXPECT_EQ(run_infpsm(dir, inputs + " -o '" + dir.file("out") + "'"), 3);
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
}

// A path that is not UTF-8 (a folder named in Latin-1) still gives a
// record every JSON reader takes, with the path as far as text holds it.
TEST(RunRecord, APathThatIsNotUtf8IsRecordedAsJson) {
  TempDir dir;
  const std::string out = dir.file("r\xe9sultats");
  std::filesystem::create_directories(out);
  ASSERT_EQ(run_infpsm(dir, sample_inputs() + " -o '" + out + "' --quiet"), 0)
      << read_file(dir.file("stderr"));
  const std::string record = read_file(out + "/infpsm-run.json");
  EXPECT_TRUE(has(record, JsonString(dir.file("")).substr(0, JsonString(dir.file("")).size() - 1) +
                              "r\\ufffdsultats"))
      << record;
  EXPECT_EQ(record.find('\xe9'), std::string::npos) << record;
  if (std::filesystem::exists("/usr/bin/python3")) {
    EXPECT_EQ(run_command("/usr/bin/python3 -c 'import json, sys; "
                          "json.load(open(sys.argv[1], encoding=\"utf-8\"))' '" +
                          out + "/infpsm-run.json'"),
              0);
  }
}

TEST(JsonString, QuotesWhatJsonMustQuote) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"", "\"\""},
      {"out/a b.csv", "\"out/a b.csv\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir", "\"C:\\\\dir\""},
      {"a\nb\tc", "\"a\\nb\\tc\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xf0\x9f\x98\x80 \xe2\x82\xac", "\"\xf0\x9f\x98\x80 \xe2\x82\xac\""},  // 4 and 3 bytes
      // Bytes that are not UTF-8 (a name in Latin-1, a stray continuation
      // byte, a sequence cut short, overlong, a surrogate, past U+10FFFF):
      // one U+FFFD per byte, and the valid text around them kept.
      {"caf\xe9.txt", "\"caf\\ufffd.txt\""},
      {"a\x80" "b", "\"a\\ufffdb\""},
      {"x\xe2\x82", "\"x\\ufffd\\ufffd\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {"\xff\xc3\xa9", "\"\\ufffd\xc3\xa9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

}  // namespace
