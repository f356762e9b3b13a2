/*
 * Runs infpsm-order for the tests and turns its comma-separated output into a map. A test passes
 * one argument string to run, checks the status, then hands the captured output to table_of and
 * looks up a cell by window and column. Values stay text, so NA and the numbers are compared as
 * printed.
 */
#ifndef INFPSM_TESTS_TOOLS_ORDER_ORDER_RUN_H
#define INFPSM_TESTS_TOOLS_ORDER_ORDER_RUN_H

// infpsm-order run from a test; INFPSM_ORDER_BIN names the program.

#include <map>
#include <string>
#include <vector>

#include "support/command.h"

// The arguments travel as one string, so callers quote paths with q.
inline CommandResult run(const std::string& args, const std::string& stdout_path = "") {
  return run_program(INFPSM_ORDER_BIN, args, stdout_path);
}

// The table's lines as column name -> value, keyed by the window column.
inline std::map<std::string, std::map<std::string, std::string>> table_of(const std::string& out) {
  const auto split = [](const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = line.find(',', start);
      // Without a further comma end is npos, and substr stops at the end of the line. Empty fields
      // are kept: "a,,b" gives three, so later columns stay aligned.
      fields.push_back(line.substr(start, end - start));
      if (end == std::string::npos) return fields;
      start = end + 1;
    }
  };
  std::map<std::string, std::map<std::string, std::string>> table;
  const std::vector<std::string> lines = lines_of(out);
  if (lines.empty()) return table;
  const std::vector<std::string> header = split(lines[0]);
  for (std::size_t i = 1; i < lines.size(); i++) {
    const std::vector<std::string> fields = split(lines[i]);
    // The first field must be the window; a second line for the same window would overwrite the
    // first.
    std::map<std::string, std::string>& row = table[fields[0]];
    for (std::size_t k = 0; k < header.size() && k < fields.size(); k++) row[header[k]] = fields[k];
  }
  return table;
}

#endif
