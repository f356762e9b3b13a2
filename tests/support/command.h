#ifndef INFPSM_TESTS_SUPPORT_COMMAND_H
#define INFPSM_TESTS_SUPPORT_COMMAND_H

// Running a built program from a test as a user would, through the shell:
// its exit status, standard output and standard error.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/test_files.h"

// ctest runs the cases as parallel processes (and other checkouts may run
// them too): every process has its own directory, removed when it ends, and
// every case its own files in it.
inline std::string temp(const std::string& name) {
  static const TempDir dir;
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  return dir.file(std::string(info->test_suite_name()) + "_" + info->name() + "_" + name);
}

// The text as one word of a shell command line, whatever blanks or quotes
// it holds.
inline std::string q(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct CommandResult {
  int status;
  std::string out, err;
};

// PROGRAM with ARGS, which are shell text (paths in them go through q()).
// Standard output goes to a file that is read back, or to STDOUT_PATH when
// one is given (`out` then stays empty).
inline CommandResult run_program(const std::string& program, const std::string& args,
                                 const std::string& stdout_path = "") {
  const std::string out = stdout_path.empty() ? temp("stdout") : stdout_path;
  const std::string err = temp("stderr");
  const std::string command = q(program) + " " + args + " >" + q(out) + " 2>" + q(err);
  const int rc = std::system(command.c_str());
  CommandResult r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = stdout_path.empty() ? read_file(out) : "";
  r.err = read_file(err);
  return r;
}

#endif
