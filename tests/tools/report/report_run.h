#ifndef INFPSM_TESTS_TOOLS_REPORT_REPORT_RUN_H
#define INFPSM_TESTS_TOOLS_REPORT_REPORT_RUN_H

// infpsm-report run from a test; INFPSM_REPORT_BIN names the program.

#include <string>

#include "support/command.h"

inline CommandResult run(const std::string& args, const std::string& stdout_path = "") {
  return run_program(INFPSM_REPORT_BIN, args, stdout_path);
}

#endif
