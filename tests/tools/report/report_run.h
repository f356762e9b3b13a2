#ifndef INFPSM_TESTS_TOOLS_REPORT_REPORT_RUN_H
#define INFPSM_TESTS_TOOLS_REPORT_REPORT_RUN_H

// Running infpsm-report from a test, as a user would: its status, standard
// output and standard error. INFPSM_REPORT_BIN names the program.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/test_files.h"

// A file of the running test's own, in one folder removed when the tests end.
inline std::string temp(const std::string& name) {
  static const TempDir dir;
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  return dir.file(std::string(info->test_suite_name()) + "_" + info->name() + "_" + name);
}

// The text as one word of a shell command line.
inline std::string q(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct CommandResult {
  int status;
  std::string out, err;
};

// ARGS is shell text; paths in it go through q(). With stdout_path the
// standard output goes there and `out` stays empty.
inline CommandResult run(const std::string& args, const std::string& stdout_path = "") {
  const std::string out = stdout_path.empty() ? temp("stdout") : stdout_path;
  const std::string err = temp("stderr");
  const std::string command = q(INFPSM_REPORT_BIN) + " " + args + " >" + q(out) + " 2>" + q(err);
  const int rc = std::system(command.c_str());
  CommandResult r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = stdout_path.empty() ? read_file(out) : "";
  r.err = read_file(err);
  return r;
}

#endif
