/*
 * Writes the JSON record of a summary and finds the record of the run behind its table.
 * run_record_for reads infpsm-run.json beside the table and returns its text only when the
 * recorded path and the given one resolve to the same file; unfinished_run_note and
 * report_record_text both go through it. There is no JSON parser here: keys are found by searching
 * for their exact text, spaces included, so the lookups depend on the layout the record is written
 * in.
 */
#include "report_record.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/json.h"

#ifndef INFPSM_VERSION
#error "INFPSM_VERSION must give the version"
#endif

namespace {

// realpath follows links and removes . and .., so two spellings of one file compare equal; it
// fails for a path that does not exist, which gives "". The buffer it allocates is the caller's to
// free.
std::string resolved(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string text = real;
  std::free(real);
  return text;
}

// The value of the string key in the record's "outputs" object, as the run
// wrote it (JsonString's quoting undone for the quote and the backslash);
// "" when absent or null.
std::string recorded_string(const std::string& record, const std::string& key) {
  const std::string outputs = "\"outputs\": {";
  const size_t at = record.find(outputs);
  if (at == std::string::npos) return "";
  const size_t end = record.find('}', at);
  const std::string needle = "\"" + key + "\": \"";
  // A null value has no quote after the colon, so the needle misses it. A match past the object's
  // closing brace belongs to another object and counts as absent.
  size_t p = record.find(needle, at);
  if (p == std::string::npos || p > end) return "";
  p += needle.size();
  std::string value;
  for (; p < record.size() && record[p] != '"'; ++p) {
    // Stepping over the backslash keeps an escaped quote from ending the loop: a\"b is read as
    // a"b.
    if (record[p] == '\\' && p + 1 < record.size()) ++p;
    value += record[p];
  }
  return value;
}

// The nanoseconds are padded to nine digits, as a decimal fraction needs: 5 ns become .000000005Z,
// not .5Z.
std::string utc(std::time_t seconds, long nanoseconds) {
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  char fraction[32];
  std::snprintf(fraction, sizeof fraction, ".%09ldZ", nanoseconds);
  return std::string(text) + fraction;
}

}  // namespace

std::string run_record_for(const std::string& table, std::string* path) {
  const std::filesystem::path folder = std::filesystem::path(table).parent_path();
  const std::string record_path = (folder / "infpsm-run.json").string();
  std::ifstream in(record_path, std::ios::binary);
  if (!in) return "";
  std::ostringstream text;
  text << in.rdbuf();
  const std::string record = text.str();
  if (record.empty() || record.front() != '{' || record.compare(record.size() - 2, 2, "}\n") != 0) {
    return "";
  }
  // The record's table path is as the run was given it, relative to the
  // run's working folder.
  std::string recorded = recorded_string(record, "table");
  if (recorded.empty()) return "";
  const std::string working = [&] {
    const std::string key = "\"working_folder\": \"";
    const size_t at = record.find(key);
    if (at == std::string::npos) return std::string();
    const size_t end = record.find('"', at + key.size());
    return record.substr(at + key.size(), end - at - key.size());
  }();
  // A recorded out/t.csv with working folder /work becomes /work/out/t.csv; an absolute path stays
  // as it is.
  if (!recorded.empty() && recorded.front() != '/' && !working.empty()) {
    recorded = working + "/" + recorded;
  }
  const std::string mine = resolved(table);
  // Without the check on mine, two paths that both fail to resolve would compare equal as empty
  // strings.
  if (mine.empty() || resolved(recorded) != mine) return "";
  if (path) *path = record_path;
  return record;
}

std::string unfinished_run_note(const std::string& table) {
  std::string record_path;
  const std::string record = run_record_for(table, &record_path);
  if (record.empty()) return "";
  // The record's own top-level keys, written by infpsm as "key": value.
  auto value = [&](const std::string& key) {
    // The line break and exactly two spaces tie the match to a top-level key; one indented deeper
    // is not taken. The value is the text up to the next comma or line break, less its quotes: 120
    // from "posts": 120, and done from "state": "done".
    const std::string needle = "\n  \"" + key + "\": ";
    const size_t at = record.find(needle);
    if (at == std::string::npos) return std::string();
    const size_t start = at + needle.size();
    const size_t end = record.find_first_of(",\n", start);
    std::string text = record.substr(start, end == std::string::npos ? end : end - start);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
      text = text.substr(1, text.size() - 2);
    }
    return text;
  };
  const std::string state = value("state");
  if (state.empty() || state == "done") return "";
  // A running record is the one written before the first post: its count
  // says nothing of a run killed since, whose table may end inside a post.
  const std::string committed =
      state == "running" ? std::string()
                         : ", " + value("posts_committed") + " of " + value("posts") +
                               " posts committed";
  return table + ": the run that wrote it did not finish (" + record_path + ": state " + state +
         committed + "); this summary covers only the posts in the table";
}

std::string report_record_text(const ReportOptions& options, const TableCounts& counts,
                               bool placebo, const std::string& created) {
  std::string t = "{\n";
  t += "  \"program\": \"infpsm-report\",\n";
  t += "  \"version\": " + JsonString(INFPSM_VERSION) + ",\n";
  t += "  \"created\": " + JsonString(created) + ",\n";
  t += "  \"bootstrap\": {\"resamples\": " + std::to_string(options.boot) +
       ", \"seed\": " + std::to_string(options.seed) + ", \"level\": 0.95},\n";
  t += "  \"table\": {\"path\": " + JsonString(options.table);
  const std::string absolute = resolved(options.table);
  if (!absolute.empty()) t += ", \"absolute_path\": " + JsonString(absolute);
  struct stat st;
  // If stat fails, size and time are left out and the record is still written.
  if (stat(options.table.c_str(), &st) == 0) {
    t += ", \"bytes\": " + std::to_string(static_cast<long long>(st.st_size)) +
         ", \"modified\": " + JsonString(utc(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
  }
  t += ", \"rows\": " + std::to_string(counts.rows) + ", \"posts\": " +
       std::to_string(counts.posts) + ", \"placebo_runs\": " +
       std::to_string(counts.placebo ? counts.runs : 0) + "},\n";
  t += "  \"outputs\": {\"summary\": \"summary.csv\", \"placebo\": ";
  t += placebo ? "\"placebo.csv\"" : "null";
  t += ", \"placebo_pooled\": ";
  t += placebo ? "\"placebo-pooled.csv\"" : "null";
  t += "},\n";
  std::string record_path;
  const std::string record = run_record_for(options.table, &record_path);
  if (record.empty()) {
    t += "  \"run_record\": null,\n  \"run\": null\n";
  } else {
    // The run's record as it is, indented one level: a JSON value itself.
    std::string nested;
    // Stops before the record's final line break, so nested ends in its closing brace. JSON
    // strings cannot hold a raw line break, so the added spaces fall between tokens and change no
    // value.
    for (size_t i = 0; i + 1 < record.size(); ++i) {
      nested += record[i];
      if (record[i] == '\n') nested += "  ";
    }
    t += "  \"run_record\": " + JsonString(record_path) + ",\n  \"run\": " + nested + "\n";
  }
  return t + "}\n";
}
