// A sweep's text grows with the largest exposure, not its memory: one row
// of exposure 10,000,000 is swept within a 1 GB address space (its line is
// 149 MB, its console text 1.7 GB), and a larger exposure is refused with
// one line instead of being written for hours.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/sanitizer.h"
#include "support/test_files.h"

namespace {

TEST(LargeExposure, TenMillionThresholdsInBoundedMemory) {
  TempDir dir;
  write_file(dir.file("rows.txt"), "1 10000000 0.5\n");
  // The sanitizers reserve terabytes of address space for themselves, so
  // only the plain build runs under the limit.
  const std::string limit = kSanitized ? "" : "ulimit -v 1048576; ";
  ASSERT_EQ(run_command("sh -c '" + limit + "exec \"" + INSTANCES_BIN + "\" \"" + dir.file("rows.txt") +
                "\" \"" + dir.file("result.txt") + "\" > /dev/null'"),
            0);
  const std::string line = read_file(dir.file("result.txt"));
  // One row, so no threshold has both groups: every group is "t 0 0 0".
  ASSERT_EQ(line.size(), 148888898u);
  const std::string head = "1\t0\t0\t0\t\t2\t0\t0\t0\t\t";
  const std::string tail = "\t\t10000000\t0\t0\t0\t\t\n";
  EXPECT_EQ(line.compare(0, head.size(), head), 0);
  EXPECT_EQ(line.compare(line.size() - tail.size(), tail.size(), tail), 0);
  EXPECT_NE(line.find("\t\t5000000\t0\t0\t0\t\t5000001\t"), std::string::npos);
  // Nothing but the groups: one line, 10,000,000 of them.
  size_t groups = 0;
  for (size_t p = line.find("\t\t"); p != std::string::npos; p = line.find("\t\t", p + 2)) ++groups;
  EXPECT_EQ(groups, 10000000u);
}

TEST(LargeExposure, BeyondTheBoundIsRefusedWithOneLine) {
  TempDir dir;
  write_file(dir.file("rows.txt"), "0 1 0.5\n1 2147483647 0.25\n");
  const int status = run_command(std::string("\"") + INSTANCES_BIN + "\" \"" + dir.file("rows.txt") +
                         "\" \"" + dir.file("result.txt") + "\" > /dev/null 2> \"" +
                         dir.file("err") + "\"");
  EXPECT_EQ(status, 3);
  EXPECT_EQ(read_file(dir.file("err")),
            "infpsm-instances: " + dir.file("rows.txt") +
                ":2: exposure 2147483647: a sweep runs to at most 10000000 thresholds\n");
  EXPECT_EQ(read_file(dir.file("result.txt")), "");
}

}  // namespace
