#ifndef INFPSM_OUTPUT_RESULT_FILES_H
#define INFPSM_OUTPUT_RESULT_FILES_H

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "analysis/sweep.h"
#include "input/datetime.h"
#include "output/output_set.h"

// Checks, without creating or changing any file, that the six result files
// can be appended to: an existing one opens for appending, a missing one
// has a writable folder. False with the message otherwise.
bool check_result_files(const OutputSet& files, std::string& error);

// One file that takes a post's text; produce hands the text to its argument
// piece by piece, so that a text too large to hold is never held whole.
struct PostOutput {
  std::string path;
  std::function<void(const TextOut&)> produce;
};

// Appends every output's text to its file, all or nothing: when an open or
// a write fails, every file is put back as it was before the post (a file
// the post created is removed) and the message names the post. On success
// *sizes_after (when given) receives every file's size after the post (-1
// for a file that is not a regular file).
bool append_post_outputs(int post_number, const std::vector<PostOutput>& outputs,
                         std::string& error, std::vector<long long>* sizes_after = nullptr);

// The tidy table (columns: table_columns() in analysis/sweep.h): its start,
// the table file replaced by the version line and the header line.
bool start_table_file(const OutputSet& files, std::string& error);

// For a resume: true when the table (if a regular file) starts with this
// version's version line for the run's placebo_runs, so that its rows may
// follow the rows there; false with a message naming both versions
// otherwise. Reads the table only.
bool check_table_version(const OutputSet& files, std::string& error);

// The matched pairs file (CSV): its columns, and its start with the header
// (with --pairs-features followed by treated_F and then untreated_F for
// every feature name F).
constexpr int kPairsColumnCount = 12;
extern const char* const kPairsColumns[kPairsColumnCount];
extern const char* const kPairsFeatureNames[6];
bool start_pairs_file(const OutputSet& files, std::string& error);

// Replaces path with header alone; false with the message.
bool start_with_header(const std::string& path, const std::string& header, std::string& error);

// Writes text as the whole content of path, through path.partial and a
// rename, so that path never holds a part of it.
bool write_whole_file(const std::string& path, const std::string& text, std::string& error);

#endif
