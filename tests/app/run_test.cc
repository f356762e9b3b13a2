// End-to-end runs of the infpsm binary on small hand-worked data sets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/test_files.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Standard output goes to `out_path` (a file of dir unless given). A run
// that could wait for input is given a time limit.
Outcome run_infpsm(const TempDir& dir, const std::vector<std::string>& args,
                   const std::string& out_path = "", bool limit_time = false) {
  std::string command = (limit_time ? "timeout 60 " : "") + q(INFPSM_BINARY);
  for (const std::string& a : args) command += " " + q(a);
  command += " >" + q(out_path.empty() ? dir.file("stdout") : out_path) + " 2>" +
             q(dir.file("stderr"));
  const int raw = std::system(command.c_str());
  Outcome r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = out_path.empty() ? read_file(dir.file("stdout")) : std::string();
  r.err = read_file(dir.file("stderr"));
  return r;
}

const std::string kUsage =
    "Generate features for VLQ                               \n"
    "                                                             \n"
    "Usage: run -g NETWORKFILE -a ADOPTIONFILE -u USERPROFILE -u2 USERPROFILE2 -m USERMAPFILE "
    "-o OUTPUTPATH\n"
    " Options:                                                    \n"
    " -d: every d number of reposts, we will output to the disk"
    "                                                    \n";

TEST(RunTest, UsageTextLines) {
  // The line lengths are part of the text: 56, 61, 102, 61 and 110.
  TempDir dir;
  const Outcome r = run_infpsm(dir, {});
  const std::string prefix = "set default value for parameters done\n";
  ASSERT_EQ(r.out.compare(0, prefix.size(), prefix), 0) << r.out;
  const std::string usage = r.out.substr(prefix.size());
  size_t begin = 0;
  std::vector<size_t> lengths;
  for (size_t end; (end = usage.find('\n', begin)) != std::string::npos; begin = end + 1) {
    lengths.push_back(end - begin);
  }
  EXPECT_EQ(begin, usage.size()) << "text after the last line break";
  EXPECT_EQ(lengths, (std::vector<size_t>{56, 61, 102, 61, 110}));
}

TEST(RunTest, TooFewWordsPrintTheUsage) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-g", "net", "-a", "adopt"}, {"a", "b", "c", "d"}}) {
    const Outcome r = run_infpsm(dir, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "set default value for parameters done\n" + kUsage);
    EXPECT_EQ(r.err, "");
  }
}

TEST(RunTest, CommandLineErrors) {
  TempDir dir;
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"-o", "", "a", "b", "c"}, "infpsm: option -o needs a non-empty output path\n"},
      {{"a", "b", "c", "d", "-m"}, "infpsm: option -m needs a value\n"},
      {{"--threads", "0", "a", "b", "c"},
       "infpsm: option --threads needs a positive whole number of threads, not '0'\n"},
      {{"--strict", "-o", "out", "-u1", "x"}, "infpsm: '-u1' is not an option (--strict)\n"},
      {{"--strict", "--network", "n.txt", "-o", "out"},
       "infpsm: -a, -u and -m are not given: a run that names any input file needs all of -g, "
       "-a, -u and -m (-u2 is optional; only a run naming none uses the bundled sample)\n"},
      {{"-g", "n", "-a", "a", "-m", "m", "-o", "out"},
       "infpsm: -u is not given: a run that names any input file needs all of -g, -a, -u and -m "
       "(-u2 is optional; only a run naming none uses the bundled sample)\n"},
      {{"-o", "out", "--calliper", "0.2", "x"},
       "infpsm: '--calliper' is not an option (did you mean --caliper?)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const Outcome r = run_infpsm(dir, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "set default value for parameters done\n");
    EXPECT_EQ(r.err, c.err);
  }
}

// --help and --version answer at once, before anything else is printed, and
// wherever they stand as options; as the value of another option they are
// just a value.
TEST(RunTest, HelpAndVersion) {
  TempDir dir;
  const Outcome help = run_infpsm(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.compare(0, 14, "Usage: infpsm "), 0) << help.out;
  EXPECT_NE(help.out.find("--threads N"), std::string::npos);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(run_infpsm(dir, {"-g", "x", "-h"}).out, help.out);
  const Outcome version = run_infpsm(dir, {"-o", "out", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.compare(0, 7, "infpsm "), 0);
  EXPECT_EQ(version.out.back(), '\n');
  // The second line names the exp and log in use; --no-vector-math makes
  // them the library's.
  const std::string path_line = version.out.substr(version.out.find('\n') + 1);
  EXPECT_TRUE(path_line == "exp and log: avx512\n" || path_line == "exp and log: avx2\n" ||
              path_line == "exp and log: library\n")
      << path_line;
  EXPECT_EQ(run_infpsm(dir, {"--no-vector-math", "--version"}).out,
            version.out.substr(0, version.out.find('\n') + 1) + "exp and log: library\n");
  // "-o --help" names an output folder; with five words or fewer the
  // historical usage text is printed.
  const Outcome usage = run_infpsm(dir, {"-o", "--help"});
  EXPECT_EQ(usage.status, 0);
  EXPECT_EQ(usage.out, "set default value for parameters done\n" + kUsage);
}

// A skipped word is a warning, one line each; "--" is such a word.
TEST(RunTest, WarningsForSkippedWords) {
  TempDir dir;
  const Outcome r = run_infpsm(dir, {"-g", "/nonexistent/net.txt", "-u1", "p.txt", "-a", "a",
                                     "-u", "u", "--", "-m", "m", "-o", dir.path()});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err,
            "infpsm: warning: '-u1' is not an option; it was skipped\n"
            "infpsm: warning: 'p.txt' is not an option; it was skipped\n"
            "infpsm: warning: '--' is not an option; it was skipped\n"
            "infpsm: /nonexistent/net.txt: cannot open: No such file or directory\n");
}

// Nine users; P = 2012-05-03 10:00. Adopters 0 (10:00), 1 (10:20, follows 0),
// 2 (13:00, follows 0 and 1), 3 (three days later, follows nobody) and 8
// (next day 11:00, follows 2). Non-adopters 4 (follows 0, 1, 2), 5 (follows 8
// twice), 6 (follows 0 and 8); 7 reposted before the post and follows 0.
const char* kNetwork =
    "9 12\n"
    "0 0\n"
    "1 1 0 1\n"
    "2 2 0 1 1 1\n"
    "3 0\n"
    "4 3 0 1 1 1 2 1\n"
    "5 2 8 1 8 1\n"
    "6 2 0 1 8 1\n"
    "7 1 0 1\n"
    "8 1 2 1\n";
const char* kUserMap = "1000\n1001\n1002\n1003\n1004\n1005\n1006\n1007\n1008\n";
const char* kAdoptions =
    "p0 2012-05-03-10:00:00 1 2\n"
    "3 2012-05-06-10:00:00 0 2012-05-03-10:00:00 8 2012-05-04-11:00:00 "
    "1 2012-05-03-10:20:00 2 2012-05-03-13:00:00 7 2012-05-03-09:00:00\n"
    "old 2011-12-31-23:59:59 1 2\n"
    "0 2011-12-31-23:59:59 1 2012-01-01-00:00:00\n"
    "p1 2012-06-01-00:00:00 1 2\n";

// The same profile for every user: every row has the same features, so every
// propensity score is the same and each treated row is matched, at distance
// 0, with the last untreated row; every match is kept.
std::string profiles(int first_id, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += std::to_string(first_id + i) +
            "\n5\n1\nTrue\n10\nplace\n2\n7\nname\nf\n2010-01-01\n0\n30\nabout\n\n";
  }
  return text;
}

// Rows per window (user: adopted/exposure), worked out by hand:
//   window 0: 0:1/0 1:1/1 2:0/2 3:0/0 8:0/0 4:0/2 5:0/0 6:0/1
//   window 1: 2:1/2 3:0/0 8:0/1 4:0/3 5:0/0 6:0/1
//   windows 2 and 3: 3:0/0 8:0/1 4:0/3 5:0/0 6:0/1
//   window 4: 3:0/0 8:1/1 4:0/3 5:0/2 6:0/2
//   window 5: 3:1/0 4:0/3 5:0/2 6:0/2
const char* kResultLines[6] = {
    "1\t2\t0\t0\t\t2\t0\t0\t0\t\t\n",
    "1\t2\t1\t0\t\t2\t1\t0\t0\t\t3\t0\t0\t0\t\t\n",
    "1\t1\t0\t0\t\t2\t1\t0\t0\t\t3\t0\t0\t0\t\t\n",
    "1\t1\t0\t0\t\t2\t1\t0\t0\t\t3\t0\t0\t0\t\t\n",
    "1\t3\t0\t3\t\t2\t1\t0\t0\t\t3\t0\t0\t0\t\t\n",
    "1\t3\t0\t3\t\t2\t1\t0\t0\t\t3\t0\t0\t0\t\t\n",
};

std::string threshold(int t, int max, int treated, int untreated, int treated_adopted,
                      int untreated_adopted) {
  return "=========current value = " + std::to_string(t) + ", maxValue = " + std::to_string(max) +
         " ===============\nTreatednum = " + std::to_string(treated) +
         ", Untreatednum = " + std::to_string(untreated) +
         ", treatedadopted = " + std::to_string(treated_adopted) +
         ", untreatedadopted = " + std::to_string(untreated_adopted) +
         ", adoptednum = " + std::to_string(treated_adopted + untreated_adopted) +
         ", undoptednum = " +
         std::to_string(treated + untreated - treated_adopted - untreated_adopted) + "\n";
}

std::string matched(int accepted, int n1, int n2) {
  return "#Sample=" + std::to_string(accepted) + ",n1=" + std::to_string(n1) +
         ",n2=" + std::to_string(n2) + "\n ";
}

std::string post_text() {
  return "=====post i = 0\n" +
         // window 0
         threshold(1, 2, 2, 6, 0, 2) + matched(2, 0, 0) + threshold(2, 2, 0, 8, 0, 2) +
         // window 1
         threshold(1, 3, 2, 4, 1, 0) + matched(2, 1, 0) + threshold(2, 3, 1, 5, 0, 1) +
         matched(1, 0, 0) + threshold(3, 3, 0, 6, 0, 1) +
         // windows 2 and 3
         threshold(1, 3, 1, 4, 0, 0) + matched(1, 0, 0) + threshold(2, 3, 1, 4, 0, 0) +
         matched(1, 0, 0) + threshold(3, 3, 0, 5, 0, 0) + threshold(1, 3, 1, 4, 0, 0) +
         matched(1, 0, 0) + threshold(2, 3, 1, 4, 0, 0) + matched(1, 0, 0) +
         threshold(3, 3, 0, 5, 0, 0) +
         // window 4
         threshold(1, 3, 3, 2, 0, 1) + matched(3, 0, 3) + threshold(2, 3, 1, 4, 0, 1) +
         matched(1, 0, 0) + threshold(3, 3, 0, 5, 0, 1) +
         // window 5
         threshold(1, 3, 3, 1, 0, 1) + matched(3, 0, 3) + threshold(2, 3, 1, 3, 0, 1) +
         matched(1, 0, 0) + threshold(3, 3, 0, 4, 0, 1) +
         // the post without reposts
         "=====post i = 1\n";
}

class FixtureRun : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(net, kNetwork);
    write_file(map, kUserMap);
    write_file(adoptions, kAdoptions);
    write_file(profile1, profiles(1000, 9));
    // A second file that repeats two users and names one id the map lacks.
    write_file(profile2, profiles(1003, 2) + profiles(5555, 1));
    std::filesystem::create_directory(out);
  }

  std::vector<std::string> args() const {
    return {"-g", net, "-a", adoptions, "-u", profile1, "-u2", profile2, "-m", map, "-o", out};
  }

  std::string loading_text() const {
    return "set default value for parameters done\nload configuration done\nload network\n"
           "Reading network from \"" + net + "\"...\n node number = 9, edge number = 12\n"
           "\r11.1 percents completed...\r100.0 percents completed...\nnetwork done\n"
           "load user map 1\nload user map done\nload user profile\n"
           "reading from " + profile1 + " begine\nreading from " + profile1 + " done!\n"
           "reading from " + profile2 + " begine\nreading from " + profile2 + " done!\n"
           "load user map and profile done\n";
  }

  bool no_result_files() const {
    for (int k = 1; k <= 6; ++k) {
      if (std::filesystem::exists(out + "/instance-" + std::to_string(k) + ".txt")) return false;
    }
    return true;
  }

  TempDir dir;
  const std::string net = dir.file("network.txt");
  const std::string map = dir.file("usermap.txt");
  const std::string adoptions = dir.file("adoptions.txt");
  const std::string profile1 = dir.file("profile1.txt");
  const std::string profile2 = dir.file("profile2.txt");
  const std::string out = dir.file("out");
};

TEST_F(FixtureRun, PrintsEveryStepAndAppendsOneLinePerPost) {
  Outcome r = run_infpsm(dir, args());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, loading_text() + post_text() + "prob done\n");
  EXPECT_EQ(r.err,
            "infpsm: warning: 1 profile records name an external id that is not in the user map; "
            "they were skipped\n");
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(read_file(out + "/instance-" + std::to_string(k) + ".txt"),
              std::string(kResultLines[k - 1]) + "\n")
        << "window file " << k;
  }
  // A second run appends; the folder given with its slash is the same folder.
  std::vector<std::string> again = args();
  again.back() += "/";
  r = run_infpsm(dir, again);
  ASSERT_EQ(r.status, 0) << r.err;
  for (int k = 1; k <= 6; ++k) {
    const std::string once = std::string(kResultLines[k - 1]) + "\n";
    EXPECT_EQ(read_file(out + "/instance-" + std::to_string(k) + ".txt"), once + once);
  }
}

TEST_F(FixtureRun, ZeroMaximaGiveZeroFeaturesNotNaN) {
  // Without profiles every maximum is 0: the features are all 0, the scores
  // stay equal and the results are those of identical profiles.
  write_file(profile1, "");
  write_file(profile2, "");
  const Outcome r = run_infpsm(dir, args());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(read_file(out + "/instance-" + std::to_string(k) + ".txt"),
              std::string(kResultLines[k - 1]) + "\n");
  }
}

TEST_F(FixtureRun, WithoutSecondProfileOnlyTheFirstIsRead) {
  std::vector<std::string> a = args();
  a.erase(a.begin() + 6, a.begin() + 8);
  const Outcome r = run_infpsm(dir, a);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find(profile2), std::string::npos);
  EXPECT_NE(r.out.find("reading from " + profile1 + " done!\nload user map and profile done\n"),
            std::string::npos);
}

TEST_F(FixtureRun, BadInputStopsBeforeAnyResultFile) {
  const struct {
    const char* name;
    const std::string* file;
    std::string content;  // empty: the file is removed
    std::string err;      // after "infpsm: " and the file's path
    int status;
  } cases[] = {
      {"network ends early", &net, "9 12\n0 0\n1 1 0 1\n",
       ":3: record 2 of 9: node id missing: the file ends", 3},
      {"network target outside", &net, "2 1\n0 1 2 0\n1 0\n",
       ":2: record 0 of 2: target 2 outside 0..1", 3},
      {"network missing", &net, "", ": cannot open: No such file or directory", 3},
      {"user map missing", &map, "", ": cannot open: No such file or directory", 3},
      {"profile ends inside a record", &profile2, "1003\n5\n1\n",
       ":1: the file ends inside the record that starts here (3 of 14 lines)", 3},
      {"log missing", &adoptions, "", ": cannot open: No such file or directory", 3},
      {"short header after a good post", &adoptions,
       std::string(kAdoptions) + "\np2 2012-06-01-00:00:00 1\n",
       ":7: post header has 3 fields, expected 4 (id, time, two integers)", 3},
      {"user index at the node count", &adoptions,
       std::string(kAdoptions) + "\np2 2012-06-01-00:00:00 1 2\n9 2012-06-01-01:00:00\n",
       ":8: user index 9 outside 0..8", 3},
      {"a header field with control bytes, shown escaped", &adoptions,
       "p 2012-05-03-10:00:00 1 2\x1b[31m\x7f\n1 2012-05-03-10:00:00\n",
       ":1: post header field 4 \"2\\x1b[31m\\x7f\" is not a decimal integer", 3},
      {"adopter month 13", &adoptions,
       "p 2012-05-03-10:00:00 1 2\n1 2012-13-03-10:00:00\n",
       ":2: repost time of user 1 has month 13, outside 0..12", 3},
  };
  for (const auto& c : cases) {
    SetUp();
    write_file(profile2, profiles(1003, 2));
    const std::string& path = *c.file;
    if (c.content.empty()) {
      std::filesystem::remove(path);
    } else {
      write_file(path, c.content);
    }
    const Outcome r = run_infpsm(dir, args());
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err, "infpsm: " + path + c.err + "\n") << c.name;
    EXPECT_TRUE(no_result_files()) << c.name;
  }
}

TEST_F(FixtureRun, UnwritableOutputFolderStopsBeforeAnyInputIsRead) {
  write_file(profile2, profiles(1003, 2));
  const std::string plain_file = dir.file("plain-file");
  write_file(plain_file, "x");
  const struct {
    std::string folder;
    std::string err;
  } cases[] = {
      {dir.file("no-such-folder"),
       dir.file("no-such-folder") + "/instance-1.txt: cannot open: No such file or directory"},
      {plain_file, plain_file + "/instance-1.txt: cannot open: Not a directory"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> a = args();
    a.back() = c.folder;
    const Outcome r = run_infpsm(dir, a);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "infpsm: " + c.err + "\n");
    EXPECT_EQ(r.out, "set default value for parameters done\nload configuration done\n");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("no-such-folder")));
  EXPECT_EQ(read_file(plain_file), "x");
}

TEST_F(FixtureRun, UnreadableInputsStopTheRun) {
  write_file(profile2, profiles(1003, 2));
  // The log as a pipe with its whole text waiting in it, as "-a <(cat log)"
  // gives it: it could be checked but not read a second time.
  const std::string fifo = dir.file("log-pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, kAdoptions, std::strlen(kAdoptions)),
            static_cast<ssize_t>(std::strlen(kAdoptions)));
  // A FIFO nobody writes to: reading it must not wait for a writer.
  const std::string lonely = dir.file("lonely-pipe");
  ASSERT_EQ(mkfifo(lonely.c_str(), 0600), 0);
  const std::string no_writer =
      ": cannot read: the pipe gave nothing (a FIFO without a writer?); give a file, or start "
      "the program that writes it first";
  const std::string device = ": cannot read: a device, not a file or a pipe";
  const std::string is_a_directory = ": cannot read: Is a directory";
  const struct {
    size_t option;  // index of the value in args()
    std::string path;
    std::string err;  // after the path
  } cases[] = {
      {1, dir.path(), is_a_directory},
      {3, dir.path(), is_a_directory},
      {3, fifo,
       ": cannot be read twice (it is not a regular file); give the adoption log as a file"},
      {5, dir.path(), is_a_directory},
      {7, dir.path(), is_a_directory},
      {9, dir.path(), is_a_directory},
      // Every input but the log is opened alike; this case waits 2 s for a writer.
      {9, lonely, no_writer},
      {1, "/dev/zero", device},
      {5, "/dev/null", device},
      {9, "/dev/zero", device},
  };
  for (const auto& c : cases) {
    std::vector<std::string> a = args();
    a[c.option] = c.path;
    // A reader that waits for the pipe's writer to finish would wait forever.
    const Outcome r = run_infpsm(dir, a, "", true);
    EXPECT_EQ(r.status, 3) << a[c.option - 1];
    EXPECT_EQ(r.err, "infpsm: " + c.path + c.err + "\n") << a[c.option - 1];
    EXPECT_EQ(r.out.find("=====post"), std::string::npos);
    EXPECT_TRUE(no_result_files()) << a[c.option - 1];
  }
  close(writer);
  // A pipe given on purpose is read as it comes: every input but the log.
  std::string command = "cat " + q(net) + " | " + q(INFPSM_BINARY);
  std::vector<std::string> a = args();
  a[1] = "/dev/stdin";
  for (const std::string& word : a) command += " " + q(word);
  command += " >" + q(dir.file("stdout")) + " 2>" + q(dir.file("stderr"));
  ASSERT_EQ(std::system(command.c_str()), 0) << read_file(dir.file("stderr"));
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(read_file(out + "/instance-" + std::to_string(k) + ".txt"),
              std::string(kResultLines[k - 1]) + "\n");
  }
}

TEST_F(FixtureRun, AFailedAppendRemovesThePostFromEveryFile) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  write_file(profile2, profiles(1003, 2));
  // Five files hold an earlier run's post (the device is no file whose lines
  // count), so the folder is consistent and the run appends to it.
  const std::string earlier = "an earlier run\n";
  for (int k : {1, 2, 4, 5, 6}) write_file(out + "/instance-" + std::to_string(k) + ".txt", earlier);
  ASSERT_EQ(symlink("/dev/full", (out + "/instance-3.txt").c_str()), 0);
  const Outcome r = run_infpsm(dir, args());
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "infpsm: warning: " + out +
                       "/: the result files already hold 1 posts; this run's lines follow "
                       "them\ninfpsm: " + out +
                       "/instance-3.txt: cannot write: No space left on device (post 0; this "
                       "post's lines were removed from all six files)\n");
  EXPECT_NE(r.out.find("=====post i = 0\n"), std::string::npos);
  EXPECT_EQ(r.out.find("=====post i = 1\n"), std::string::npos);
  for (int k : {1, 2, 4, 5, 6}) {
    EXPECT_EQ(read_file(out + "/instance-" + std::to_string(k) + ".txt"), earlier) << k;
  }
}

TEST_F(FixtureRun, LostStandardOutputIsAnError) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  write_file(profile2, profiles(1003, 2));
  const Outcome r = run_infpsm(dir, args(), "/dev/full");
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "infpsm: standard output: cannot write: No space left on device\n");
  // The first post's console text could not be written, so its lines were
  // not appended either.
  EXPECT_TRUE(no_result_files());
}

TEST_F(FixtureRun, NoAnalysedPostCreatesNoResultFile) {
  write_file(profile2, profiles(1003, 2));
  write_file(adoptions, "old 2011-12-31-23:59:59 1 2\n0 2011-12-31-23:59:59\n\n");
  const Outcome r = run_infpsm(dir, args());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("load user map and profile done\nprob done\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(out));
}

TEST_F(FixtureRun, TrailingBlankLinesAndACutShortUserMap) {
  // Blank lines after the last post end the log; a user map that stops at a
  // word that is not a number is read up to it, with a warning.
  write_file(adoptions, std::string(kAdoptions) + "\n \r\n\n");
  write_file(map, std::string(kUserMap) + "abc\n1009\n");
  const Outcome r = run_infpsm(dir, args());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, loading_text() + post_text() + "prob done\n");
  EXPECT_EQ(r.err, "infpsm: warning: " + map +
                       ":10: user map reading stopped at 'abc' (not a number); 9 ids read\n"
                       "infpsm: warning: 1 profile records name an external id that is not in "
                       "the user map; they were skipped\n");
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(read_file(out + "/instance-" + std::to_string(k) + ".txt"),
              std::string(kResultLines[k - 1]) + "\n");
  }
}

// profiles(first_id, count) with line `line` (1-based) of record `record`
// replaced by `text`.
std::string profiles_with(int first_id, int count, int record, int line, const std::string& text) {
  std::string all = profiles(first_id, count);
  size_t begin = 0;
  for (int k = 0; k < record * 15 + line - 1; ++k) begin = all.find('\n', begin) + 1;
  return all.replace(begin, all.find('\n', begin) - begin, text);
}

// Input that is read without an error but not as its writer meant: the run
// goes on exactly as it always did (standard output, results, status 0) and
// says on standard error where the data went wrong.
TEST_F(FixtureRun, InputReadOtherwiseThanWrittenIsWarnedAbout) {
  const std::string unmatched =
      "infpsm: warning: 1 profile records name an external id that is not in the user map; "
      "they were skipped\n";
  const std::string complaint = "Error when formating string to integer!\n";
  const std::string loaded = loading_text();
  const size_t loaded_end = loaded.size() - std::string("load user map and profile done\n").size();
  // The loading lines with n conversion complaints where the profiles print them.
  const auto loading = [&](int n) {
    std::string text = loaded.substr(0, loaded_end);
    for (int i = 0; i < n; ++i) text += complaint;
    return text + loaded.substr(loaded_end);
  };
  const std::string analysed = post_text() + "prob done\n";
  const struct {
    const char* what;
    std::string profile1, profile2, adoptions;  // empty: the fixture's
    std::string err;
    std::string out;
    bool results;  // the fixture's result lines, or no result file at all
  } cases[] = {
      {"a city and a province as text; a count of the unmatched record",
       profiles_with(1000, 3, 2, 3, "Beijing") + profiles_with(1003, 6, 1, 7, "Hebei"),
       profiles(1003, 2) + profiles_with(5555, 1, 0, 5, "12x3"), "",
       "infpsm: warning: " + profile1 +
           ":33: city 'Beijing' is not a number from 0 to 2147483647, read as -1 (Error when "
           "formating string to integer!); 2 lines of this file read as -1\n"
           "infpsm: warning: " + profile2 +
           ":35: follower count '12x3' is not a number from 0 to 2147483647, read as -1 (Error "
           "when formating string to integer!); 1 line of this file read as -1\n" + unmatched,
       loading(3) + analysed, true},
      {"a non-number in two repost lines, one of a skipped post", "", "",
       "p0 2012-05-03-10:00:00 1 2\n"
       "3 2012-05-06-10:00:00 0 2012-05-03-10:00:00 8 2012-05-04-11:00:00 "
       "1 2012-05-03-10:20:00 2 2012-05-03-13:00:00 7 2012-05-03-09:00:00 x 4 "
       "2012-05-03-10:30:00\n"
       "old 2011-12-31-23:59:59 1 2\n"
       "0 2011-12-31-23:59:59 y 1 2012-01-01-00:00:00\n"
       "p1 2012-06-01-00:00:00 1 2\n"
       "zz\x1b 6 2012-06-01-01:00:00\n",
       unmatched + "infpsm: warning: " + adoptions +
           ":2: repost line stopped at 'x' (not a number), the rest of the line skipped; 2 "
           "repost lines of the log stopped early\n",
       loading(0) + analysed, true},
      {"a non-number in the repost line of a skipped post only", "", "",
       std::string(kAdoptions) + "\nold 2011-12-31-23:59:59 1 2\nx 6 2012-06-01-01:00:00\n",
       unmatched, loading(0) + analysed, true},
      {"no post from 2012 on", "", "",
       "old 2011-12-31-23:59:59 1 2\n0 2011-12-31-23:59:59 1 2012-01-01-00:00:00\n"
       "older 2010-01-01-00:00:00 1 2\n\n",
       unmatched + "infpsm: warning: " + adoptions +
           ": no post is from 2012 on (2 skipped, dated before 2012-00-00-00:00:00); nothing "
           "is analysed and no result file is written\n",
       loading(0) + "prob done\n", false},
      {"an empty log", "", "", "",
       unmatched + "infpsm: warning: " + adoptions +
           ": the log holds no post; nothing is analysed and no result file is written\n",
       loading(0) + "prob done\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (!c.profile1.empty()) write_file(profile1, c.profile1);
    if (!c.profile2.empty()) write_file(profile2, c.profile2);
    if (!c.adoptions.empty() || std::string(c.what) == "an empty log") {
      write_file(adoptions, c.adoptions);
    }
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    const Outcome r = run_infpsm(dir, args());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    if (!c.results) {
      EXPECT_TRUE(std::filesystem::is_empty(out));
      continue;
    }
    for (int k = 1; k <= 6; ++k) {
      EXPECT_EQ(read_file(out + "/instance-" + std::to_string(k) + ".txt"),
                std::string(kResultLines[k - 1]) + "\n")
          << "window file " << k;
    }
  }
}

// An output path that names an input or another output is refused before
// anything is written, whether the file exists (compared by device and
// inode) or not yet (by its resolved path).
TEST_F(FixtureRun, OutputsThatAliasInputsOrEachOtherAreRefused) {
  write_file(profile2, profiles(1003, 2));
  const std::string rows = dir.file("rows");
  std::filesystem::create_directory(rows);
  const std::string link = dir.file("log-link.txt");
  ASSERT_EQ(::link(adoptions.c_str(), link.c_str()), 0);
  write_file(rows + "/post-2.txt", "earlier rows\n");
  // A profile file named as a saved rows file is named.
  const std::string rows_named = dir.file("post-0.txt");
  write_file(rows_named, profiles(1003, 2));
  const std::string same =
      " are the same file; an output may overwrite no input and no other output";
  const struct {
    std::vector<std::string> extra;
    std::string err;  // after "infpsm: "
  } cases[] = {
      {{"--table", net}, "--table " + net + " and -g " + net + same},
      {{"--pairs", profile1}, "--pairs " + profile1 + " and -u " + profile1 + same},
      {{"--table", link}, "--table " + link + " and -a " + adoptions + same},
      {{"--pairs", dir.path() + "/./out/../usermap.txt"},
       "--pairs " + dir.path() + "/./out/../usermap.txt and -m " + map + same},
      {{"--table", out + "/instance-1.txt"},
       "the result file " + out + "/instance-1.txt and --table " + out + "/instance-1.txt" + same},
      {{"--pairs", out + "/infpsm-journal.txt"},
       "the journal " + out + "/infpsm-journal.txt and --pairs " + out + "/infpsm-journal.txt" +
           same},
      {{"--table", out + "/infpsm-run.json"},
       "the run's record " + out + "/infpsm-run.json and --table " + out + "/infpsm-run.json" +
           same},
      {{"--table", dir.file("t.csv"), "--pairs", dir.path() + "/out/../t.csv"},
       "--table " + dir.file("t.csv") + " and --pairs " + dir.path() + "/out/../t.csv" + same},
      {{"--save-rows", rows, "--table", rows + "/post-7.txt"},
       "--table " + rows + "/post-7.txt is a file that --save-rows " + rows +
           "/ writes; an output may overwrite no input and no other output"},
      {{"--save-rows", dir.path(), "-u2", rows_named},
       "the saved rows " + dir.path() + "/post-0.txt and -u2 " + rows_named + same},
  };
  const std::string before = read_file(net) + read_file(profile1) + read_file(adoptions) +
                             read_file(map) + read_file(rows + "/post-2.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> a = args();
    a.insert(a.end(), c.extra.begin(), c.extra.end());
    const Outcome r = run_infpsm(dir, a);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "infpsm: " + c.err + "\n");
    EXPECT_EQ(r.out, "set default value for parameters done\n");
    EXPECT_TRUE(std::filesystem::is_empty(out));
  }
  EXPECT_EQ(read_file(net) + read_file(profile1) + read_file(adoptions) + read_file(map) +
                read_file(rows + "/post-2.txt"),
            before);
  // Devices are no files to protect: two outputs may both be /dev/null.
  std::vector<std::string> a = args();
  for (const char* option : {"--table", "--pairs"}) {
    a.push_back(option);
    a.push_back("/dev/null");
  }
  const Outcome r = run_infpsm(dir, a);
  EXPECT_EQ(r.status, 0) << r.err;
}

// A reader of standard output that went away ends the run with the status
// and message of lost output, not silently by SIGPIPE, before any result.
TEST_F(FixtureRun, AClosedPipeOnStandardOutputIsLostOutput) {
  write_file(profile2, profiles(1003, 2));
  // A pipe whose reader is gone already: the first write fails.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  std::string command = q(INFPSM_BINARY);
  for (const std::string& a : args()) command += " " + q(a);
  command += " >&" + std::to_string(ends[1]) + " 2>" + q(dir.file("stderr")) + "; echo $? >" +
             q(dir.file("status"));
  ASSERT_EQ(std::system(command.c_str()), 0);
  close(ends[1]);
  EXPECT_TRUE(no_result_files());
  EXPECT_EQ(read_file(dir.file("status")), "4\n");
  EXPECT_EQ(read_file(dir.file("stderr")), "infpsm: standard output: cannot write: Broken pipe\n");
}

}  // namespace
