/*
 * Derives a run's output names from its folder and options, and puts the appended ones in one
 * fixed order; it only builds strings and touches no file.
 */
#include "output/output_set.h"

#include "input/datetime.h"

std::string OutputSet::result_path(int k) const {
  return folder + "instance-" + std::to_string(k) + ".txt";
}

std::string OutputSet::journal_path() const { return folder + "infpsm-journal.txt"; }

std::string OutputSet::journal_partial_path() const { return journal_path() + ".partial"; }

std::vector<std::string> OutputSet::appended_files() const {
  std::vector<std::string> files;
  for (int k = 1; k <= kWindowCount; ++k) files.push_back(result_path(k));
  if (!table.empty()) files.push_back(table);
  if (!pairs.empty()) files.push_back(pairs);
  return files;
}

char OutputSet::table_separator() const {
  const std::string& p = table;
  // The length test comes first because p.size() - 4 would wrap around on a shorter name.
  return p.size() >= 4 && p.compare(p.size() - 4, 4, ".tsv") == 0 ? '\t' : ',';
}
