#ifndef INFPSM_TESTS_SUPPORT_SAME_TEXT_H
#define INFPSM_TESTS_SUPPORT_SAME_TEXT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

// Whether a file's text is the recorded one, byte for byte; when not, the
// first line that differs, numbered from 1, as each has it (a fixture holds
// thousands of lines, whose whole texts say nothing in a test's failure).
inline testing::AssertionResult SameText(const std::string& got, const std::string& want) {
  if (got == want) return testing::AssertionSuccess();
  size_t at = 0;
  long line = 1;
  const size_t common = std::min(got.size(), want.size());
  while (at < common && got[at] == want[at]) {
    if (got[at] == '\n') ++line;
    ++at;
  }
  const auto line_at = [at](const std::string& text) {
    const size_t begin = text.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = begin == std::string::npos || at == 0 ? 0 : begin + 1;
    const size_t end = text.find('\n', from);
    return from >= text.size() ? std::string("(end of text)")
                               : "'" + text.substr(from, end == std::string::npos
                                                            ? std::string::npos
                                                            : end - from) + "'";
  };
  return testing::AssertionFailure() << "the texts differ first at line " << line << " (byte "
                                     << at << "): " << line_at(got) << " where "
                                     << line_at(want) << " was recorded (" << got.size()
                                     << " bytes against " << want.size() << ")";
}

#endif
