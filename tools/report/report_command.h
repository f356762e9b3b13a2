#ifndef INFPSM_TOOLS_REPORT_REPORT_COMMAND_H
#define INFPSM_TOOLS_REPORT_REPORT_COMMAND_H

#include <ostream>

#include "report_options.h"

// Reads the table, writes summary.csv to the output folder and the readable
// tables to out; every error is one line on err. Returns the exit status.
int run_report(const ReportOptions& options, std::ostream& out, std::ostream& err);

#endif
