#ifndef INFPSM_TOOLS_REPORT_REPORT_RECORD_H
#define INFPSM_TOOLS_REPORT_REPORT_RECORD_H

#include <string>

#include "report_options.h"
#include "report_table.h"

// summary-run.json, written beside summary.csv: which program and settings
// made the summary, from which table (path, size, modification time, rows,
// posts, placebo runs), and the record of the infpsm run that wrote the table
// — the version, command line, inputs and design of OUTDIR/infpsm-run.json,
// copied in as it is — when that record lies beside the table and names it.
// A summary of one design is then told from one of another.

// The record infpsm leaves beside a table: the text of infpsm-run.json in the
// table's folder when it names this table as its --table, "" otherwise
// (none there, unreadable, or the record of a run that wrote another table).
// *path receives the record's path when one was found.
std::string run_record_for(const std::string& table, std::string* path);

// "" when the run's record beside the table (as run_record_for finds it)
// says the run finished, or there is none; otherwise what a reader should be
// told: "TABLE: the run that wrote it did not finish (RECORD: state STATE,
// C of N posts committed); this summary covers only the posts in the table"
// (no count for a record still saying running). A table of a killed or
// interrupted run reads as a whole one, and its summary would pass for that
// of every post.
std::string unfinished_run_note(const std::string& table);

// The document, ending in a line break; `created` is its UTC time.
std::string report_record_text(const ReportOptions& options, const TableCounts& counts,
                               bool placebo, const std::string& created);

#endif
