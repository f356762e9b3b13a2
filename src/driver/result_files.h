#ifndef INFPSM_DRIVER_RESULT_FILES_H
#define INFPSM_DRIVER_RESULT_FILES_H

#include <array>
#include <string>
#include <vector>

#include "analysis/sweep.h"
#include "driver/datetime.h"

// The result file of window file number k (1 to 6).
std::string result_path(int k);

// Checks, without creating or changing any file, that the six result files
// can be appended to: an existing one opens for appending, a missing one
// has a writable folder. False with the message otherwise.
bool check_result_files(std::string& error);

// Appends one post's six result lines, one to each result file. All six
// files or none receive the post's line: when an open or a write fails,
// every file is put back as it was before the post (a file the post created
// is removed) and the message names the post.
bool append_post_lines(int post_number, const std::array<std::string, kWindowCount>& lines,
                       std::string& error);

// One file that takes a post's text; produce hands the text to its argument
// piece by piece, so that a text too large to hold is never held whole.
struct PostOutput {
  std::string path;
  std::function<void(const TextOut&)> produce;
};

// Appends every output's text to its file, all or nothing, as
// append_post_lines does for the six lines.
bool append_post_outputs(int post_number, const std::vector<PostOutput>& outputs,
                         std::string& error, std::vector<long long>* sizes_after = nullptr);

// A further file that takes a post's text in the same commit.
struct ExtraAppend {
  const std::string* path;
  const std::string* text;
};

// As append_post_lines, with the extra files (the tidy table, the pairs) in
// the same all-or-nothing step.
// On success *sizes_after (when given) receives every file's size after the
// post (-1 for a file that is not a regular file), result files first.
bool append_post_files(int post_number, const std::array<std::string, kWindowCount>& lines,
                       const std::vector<ExtraAppend>& extra, std::string& error,
                       std::vector<long long>* sizes_after = nullptr);

// The tidy table: its columns, its separator (a tab for a name ending in
// ".tsv", a comma otherwise), and its start: table_file replaced by the
// header line alone.
constexpr int kTableColumnCount = 24;
extern const char* const kTableColumns[kTableColumnCount];
char table_separator();
bool start_table_file(std::string& error);

// The matched pairs file (CSV): its columns, and its start with the header
// (with --pairs-features followed by treated_F and then untreated_F for
// every feature name F).
constexpr int kPairsColumnCount = 12;
extern const char* const kPairsColumns[kPairsColumnCount];
extern const char* const kPairsFeatureNames[6];
bool start_pairs_file(std::string& error);

// Replaces path with header alone; false with the message.
bool start_with_header(const std::string& path, const std::string& header, std::string& error);

// Writes text as the whole content of path, through path.partial and a
// rename, so that path never holds a part of it.
bool write_whole_file(const std::string& path, const std::string& text, std::string& error);

#endif
