#ifndef INFPSM_OUTPUT_OUTPUT_SET_H
#define INFPSM_OUTPUT_OUTPUT_SET_H

#include <string>
#include <vector>

// The files a run appends to, named once: the six result files in the output
// folder, then the tidy table and the pairs file when the run writes them.
// The commit appends a post to them in this order and the journal records
// their sizes in this order, so both take the list from here.
struct OutputSet {
  std::string folder;  // -o: empty (the working folder) or ending in "/"
  std::string table;   // --table; empty: no table
  std::string pairs;   // --pairs; empty: no pairs file
  // The table's version line records them; > 0: the table ends in the
  // placebo_run column.
  int placebo_runs = 0;
  bool pairs_features = false;  // the pairs file ends in both users' features

  // The result file of window file number k (1 to 6).
  std::string result_path(int k) const;
  std::string journal_path() const;
  // The journal's next version, renamed over it once whole.
  std::string journal_partial_path() const;
  // The appended files, in commit and journal order.
  std::vector<std::string> appended_files() const;
  // The table's separator: a tab for a name ending in ".tsv", a comma
  // otherwise.
  char table_separator() const;
};

#endif
