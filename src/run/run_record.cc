/*
 * Builds a JSON object describing a run and hands it to write_whole_file. The constructor captures
 * the command line, working folder and start time, so a RunRecord must exist before the work it
 * times. Each later call to text() combines these with the current settings, the caller's counts
 * and a fresh look at the input files on disk. The object is put together by hand, so commas and
 * line breaks belong to the pieces around each optional key.
 */
#include "run/run_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "output/journal.h"
#include "output/result_files.h"
#include "run/settings.h"
#include "util/json.h"
#include "util/parallel.h"
#include "vecmath/vecmath.h"

#ifndef INFPSM_VERSION
#error "INFPSM_VERSION must give the version"
#endif

namespace {

// A UTC time as ISO 8601, to the second or, with nanoseconds >= 0, finer.
std::string utc_text(std::time_t seconds, long nanoseconds = -1) {
  // gmtime_r fills a local tm, so no static buffer is shared between threads. With nanoseconds
  // 5000000 the result ends in ".005000000Z"; the default -1 leaves the fraction out.
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = text;
  if (nanoseconds >= 0) {
    char fraction[32];
    std::snprintf(fraction, sizeof fraction, ".%09ld", nanoseconds);
    out += fraction;
  }
  return out + "Z";
}

std::string now_text() {
  return utc_text(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
}

// One input as the record lists it: the path as given and as the system
// resolves it, its size and modification time.
std::string input_entry(const char* option, const std::string& path) {
  std::string entry = "    {\"option\": " + JsonString(option) + ", \"path\": " + JsonString(path);
  // Given a null buffer, realpath allocates the result, which must be freed here. When the path
  // cannot be resolved the key is left out and the entry stays valid JSON; the same goes for size
  // and time when stat fails.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved != nullptr) {
    entry += ", \"absolute_path\": " + JsonString(resolved);
    std::free(resolved);
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    entry += ", \"bytes\": " + std::to_string(static_cast<long long>(st.st_size)) +
             ", \"modified\": " + JsonString(utc_text(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
  }
  return entry + "}";
}

std::string optional_path(const std::string& path) {
  return path.empty() ? std::string("null") : JsonString(path);
}

const char* state_name(RecordState state) {
  switch (state) {
    case RecordState::kRunning: return "running";
    case RecordState::kDone: return "done";
    case RecordState::kInterrupted: return "interrupted";
    case RecordState::kFailed: return "failed";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new state lacks a name.
  return "failed";
}

}  // namespace

// Plain concatenation: a folder in outputpath must already end in a slash, as in "out/", while an
// empty one means the current folder.
std::string run_record_path(const RunSettings& s) { return s.outputpath + "infpsm-run.json"; }

RunRecord::RunRecord(int argc, char** argv)
    : command_line_(argv, argv + argc), started_(now_text()) {
  // getcwd allocates the buffer here, hence the free. On failure working_folder_ stays empty and
  // the record shows an empty string.
  char* here = getcwd(nullptr, 0);
  if (here != nullptr) {
    working_folder_ = here;
    std::free(here);
  }
}

std::string RunRecord::text(const RunSettings& s, RecordState state, long posts, long committed,
                            long resumed_at, int ranks, const std::string& failure) const {
  std::string t = "{\n";
  t += "  \"program\": \"infpsm\",\n";
  t += "  \"version\": " + JsonString(INFPSM_VERSION) + ",\n";
  t += "  \"command_line\": [";
  for (size_t i = 0; i < command_line_.size(); ++i) {
    t += (i == 0 ? "" : ", ") + JsonString(command_line_[i]);
  }
  t += "],\n";
  t += "  \"working_folder\": " + JsonString(working_folder_) + ",\n";
  t += "  \"inputs\": [\n";
  t += input_entry("-g", s.network_file) + ",\n";
  t += input_entry("-a", s.adoption_file) + ",\n";
  t += input_entry("-u", s.user_profile) + ",\n";
  // The second profile appears only when given. The "-m" entry closes the list without a comma, so
  // new inputs belong above it.
  if (s.has_user_profile2) t += input_entry("-u2", s.user_profile2) + ",\n";
  t += input_entry("-m", s.usermapfile) + "\n  ],\n";
  t += "  \"design\": {\"features\": ";
  t += s.feature_design == FeatureDesign::kLog ? "\"log\"" : "\"scaled\"";
  t += ", \"exposure\": ";
  t += s.exposure_design == ExposureDesign::kProspective ? "\"prospective\"" : "\"retrospective\"";
  t += ", \"match\": ";
  t += s.match_rule == MatchRule::kNearest ? "\"nearest\"" : "\"greedy\"";
  t += ", \"caliper_sd\": ";
  // Seventeen significant digits let a reader recover the exact double: 0.2 is written as
  // 0.20000000000000001. A width of zero or less becomes null.
  if (s.caliper_width > 0) {
    char width[40];
    std::snprintf(width, sizeof width, "%.17g", s.caliper_width);
    t += width;
  } else {
    t += "null";
  }
  t += ", \"placebo_runs\": " + std::to_string(s.placebo_runs) + ", \"placebo_seed\": ";
  // The seed is null without placebo runs, since it then has no bearing on the results.
  t += s.placebo_runs > 0 ? std::to_string(s.placebo_seed) : std::string("null");
  t += "},\n";
  // substr(1) drops the first character of the text. The empty case is tested first because
  // substr(1) on an empty string throws.
  t += "  \"design_options\": " + JsonString(s.design_text().empty() ? "" : s.design_text().substr(1)) +
       ",\n";
  t += "  \"outputs\": {\"folder\": " + JsonString(s.outputpath.empty() ? "./" : s.outputpath) +
       ", \"table\": " + optional_path(s.table_file) + ", \"pairs\": " + optional_path(s.pairs_file);
  // The thresholds key exists only with a pairs file; otherwise "pairs" is null and the key is
  // absent.
  if (!s.pairs_file.empty()) {
    t += ", \"pairs_thresholds\": [";
    for (size_t i = 0; i < s.pairs_thresholds.size(); ++i) {
      t += (i == 0 ? "" : ", ") + std::to_string(s.pairs_thresholds[i]);
    }
    t += "]";
  }
  t += ", \"save_rows\": " + optional_path(s.save_rows_dir) + "},\n";
  t += "  \"fingerprint\": " + JsonString(s.fingerprint()) + ",\n";
  // The threads asked for (0: every hardware thread) and those the build ran
  // on: a build without oneTBB runs on one whatever was asked.
  t += "  \"threads_asked\": " + std::to_string(s.thread_count) + ",\n";
  t += "  \"threads\": " + std::to_string(parallel::usable_threads(s.thread_count)) + ",\n";
  t += "  \"ranks\": " + std::to_string(ranks) + ",\n";
  t += "  \"fit_path\": " + JsonString(vecmath::PathName(vecmath::ActivePath())) + ",\n";
  t += "  \"posts\": " + std::to_string(posts) + ",\n";
  t += "  \"posts_committed\": " + std::to_string(committed) + ",\n";
  t += "  \"resumed_at_post\": " + (resumed_at > 0 ? std::to_string(resumed_at) : "null") + ",\n";
  t += "  \"started\": " + JsonString(started_) + ",\n";
  // The end time is taken as the text is built, so two calls for a finished run can differ here.
  t += "  \"ended\": " +
       (state == RecordState::kRunning ? std::string("null") : JsonString(now_text())) + ",\n";
  t += "  \"state\": " + JsonString(state_name(state));
  // The line above leaves off its comma so that this optional last key can supply it.
  if (state == RecordState::kFailed) t += ",\n  \"failure\": " + JsonString(failure);
  return t + "\n}\n";
}

// `failure` is content for the record, whereas `error` receives the reason when the record itself
// cannot be written.
bool RunRecord::write(const RunSettings& s, RecordState state, long posts, long committed,
                      long resumed_at, int ranks, const std::string& failure,
                      std::string& error) const {
  return write_whole_file(run_record_path(s),
                          text(s, state, posts, committed, resumed_at, ranks, failure), error);
}
