// One user following another a million times gives a sweep of a million
// thresholds; the run writes its text as it makes it, within a 1 GB
// address space.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/sanitizer.h"
#include "support/test_files.h"

namespace {

TEST(LargeExposure, RepeatedFollowEdgesInBoundedMemory) {
  TempDir dir;
  const int repeats = 1000000;
  std::string network = "2 " + std::to_string(repeats) + "\n0 0\n1 " + std::to_string(repeats);
  for (int i = 0; i < repeats; ++i) network += " 0 1";
  write_file(dir.file("network.txt"), network + "\n");
  // User 0 posts and reposts at once; user 1 sees it a million times.
  write_file(dir.file("adoptions.txt"),
             "3400000000000001 2012-05-03-10:00:00 0 1\n0 2012-05-03-10:00:00\n");
  const std::string d = "../../data/sample/";
  const std::string limit = kSanitized ? "" : "ulimit -v 1048576; ";
  const std::string command = "sh -c '" + limit + "exec \"" + INFPSM_BINARY + "\" -g \"" +
                              dir.file("network.txt") + "\" -a \"" + dir.file("adoptions.txt") +
                              "\" -u " + d + "user_profile.txt -m " + d + "usermapfile.txt -o \"" +
                              dir.path() + "\" --threads 2 > /dev/null 2> \"" + dir.file("err") +
                              "\"'";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << read_file(dir.file("err"));
  for (int k = 1; k <= 6; ++k) {
    const std::string line = read_file(dir.file("instance-" + std::to_string(k) + ".txt"));
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find('\n'), line.size() - 1) << k;
    size_t groups = 0;
    for (size_t p = line.find("\t\t"); p != std::string::npos; p = line.find("\t\t", p + 2)) {
      ++groups;
    }
    EXPECT_EQ(groups, static_cast<size_t>(repeats)) << k;
    const std::string last = "\t\t" + std::to_string(repeats) + "\t0\t0\t0\t\t\n";
    EXPECT_EQ(line.compare(line.size() - last.size(), last.size(), last), 0) << k;
  }
}

}  // namespace
