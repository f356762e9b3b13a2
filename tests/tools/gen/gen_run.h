// Running infpsm-gen from a test: a fresh folder per test, the command's
// status and output, and splitting its files into lines and words.
#ifndef INFPSM_TESTS_TOOLS_GEN_GEN_RUN_H
#define INFPSM_TESTS_TOOLS_GEN_GEN_RUN_H

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the command for a test and brings its results back as strings. A test takes its folder from
// TestDir and passes it to RunGen, which redirects both output streams into files there and reads
// them into a RunResult. SplitLines and SplitWords then cut such text up for comparison.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh folder under the build tree for the current test.
fs::path TestDir() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised test names contain '/', which would otherwise nest folders.
  std::replace(name.begin(), name.end(), '/', '_');
  const fs::path dir = fs::path(GEN_TMP_DIR) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

RunResult RunGen(const std::string& args, const fs::path& dir) {
  const fs::path out = dir / "stdout.txt";
  const fs::path err = dir / "stderr.txt";
  // args goes in unquoted, so the shell splits it into words.
  const std::string command = std::string("'") + GEN_EXE + "' " + args + " >'" + out.string() +
                              "' 2>'" + err.string() + "'";
  const int raw = std::system(command.c_str());
  RunResult result;
  // No normal exit, or a failed system call, gives -1.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  return result;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // Stepping past the newline means a final one adds no empty line: "a\n\nb\n" gives "a", "" and
    // "b".
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> SplitWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

}  // namespace

#endif
