#include "report_command.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "report_placebo.h"
#include "report_pooled.h"
#include "report_record.h"
#include "report_summary.h"
#include "report_table.h"
#include "util/errors.h"

namespace {

const char* const kProgram = "infpsm-report";

// summary.csv and placebo.csv are written under a temporary name in their
// folder and renamed over the old ones when both are complete, so a failed
// run never leaves half a file behind. The temporary file is made before the
// bootstrap runs, so an unwritable folder is reported at once.
class OutputFile {
 public:
  OutputFile(std::string folder, std::string name)
      : folder_(std::move(folder)), name_(std::move(name)) {}
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) std::remove(temp_.c_str());
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::string path() const { return (std::filesystem::path(folder_) / name_).string(); }

  // "" or what is wrong.
  std::string open() {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder_, ec)) {
      std::filesystem::create_directories(folder_, ec);
      if (ec) return folder_ + ": cannot create the folder: " + ec.message();
    }
    std::string pattern = (std::filesystem::path(folder_) / ("." + name_ + ".XXXXXX")).string();
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) return path() + ": cannot write: " + std::strerror(errno);
    temp_ = pattern;
    // mkstemp makes the file private; a summary is as readable as any output.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd_, 0666 & ~mask);
    return "";
  }

  std::string write(const std::string& text) {
    std::string error;
    if (!WriteAll(fd_, text.data(), text.size(), path(), error)) return error;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return path() + ": cannot write: " + std::strerror(errno);
    return "";
  }

  // Puts the written file in place.
  std::string commit() {
    if (std::rename(temp_.c_str(), path().c_str()) != 0) {
      return path() + ": cannot write: " + std::strerror(errno);
    }
    temp_.clear();
    return "";
  }

 private:
  std::string folder_;
  std::string name_;
  std::string temp_;
  int fd_ = -1;
};

std::string now_utc() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

}  // namespace

int run_report(const ReportOptions& o, std::ostream& out, std::ostream& err) {
  std::unique_ptr<Pool> pool;
  PlaceboPool placebo;
  TableCounts counts;
  // counts.placebo and counts.runs are set from the first two lines, before
  // the first row arrives.
  const std::string error = read_table(
      o.table,
      [&](const TableRow& row) -> std::string {
        if (row.threshold > o.max_threshold) return "";
        if (!pool) pool = std::make_unique<Pool>(counts.runs);
        if (row.placebo_run == 0) {
          const std::string refused = pool->add(row);
          if (!refused.empty()) return refused;
        }
        return counts.placebo ? placebo.add(row, counts.runs) : std::string();
      },
      &counts);
  if (!pool) pool = std::make_unique<Pool>(counts.runs);
  if (!error.empty()) {
    err << kProgram << ": " << error << "\n";
    return kExitBadInput;
  }
  const std::string unfinished = unfinished_run_note(o.table);
  if (!unfinished.empty()) err << kProgram << ": warning: " << unfinished << "\n";
  const std::string folder = output_folder(o);
  OutputFile summary(folder, "summary.csv");
  OutputFile placebo_file(folder, "placebo.csv");
  OutputFile pooled_file(folder, "placebo-pooled.csv");
  OutputFile record_file(folder, "summary-run.json");
  std::string output_error = summary.open();
  if (output_error.empty()) output_error = record_file.open();
  if (output_error.empty() && counts.placebo) output_error = placebo_file.open();
  if (output_error.empty() && counts.placebo) output_error = pooled_file.open();
  if (!output_error.empty()) {
    err << kProgram << ": " << output_error << "\n";
    return kExitBadOutput;
  }
  const std::vector<SummaryLine> lines = summarise(*pool, o.boot, o.seed);
  std::vector<PlaceboLine> placebo_lines;
  PooledLine pooled;
  if (counts.placebo) {
    placebo_lines = summarise_placebo(placebo, counts.runs);
    pooled = summarise_pooled(placebo, counts.runs, std::min(o.pooled_thresholds, o.max_threshold));
  }
  output_error = summary.write(summary_csv(lines));
  if (output_error.empty() && counts.placebo) {
    output_error = placebo_file.write(placebo_csv(placebo_lines));
  }
  if (output_error.empty() && counts.placebo) output_error = pooled_file.write(pooled_csv(pooled));
  if (output_error.empty()) {
    output_error = record_file.write(report_record_text(o, counts, counts.placebo, now_utc()));
  }
  if (output_error.empty() && counts.placebo) output_error = placebo_file.commit();
  if (output_error.empty() && counts.placebo) output_error = pooled_file.commit();
  // The record goes in place before the summary it describes, so a summary
  // never sits beside the record of another.
  if (output_error.empty()) output_error = record_file.commit();
  // A placebo.csv of an earlier table would sit beside a summary it does not
  // belong to, and be drawn with it. Removed before the summary is put in
  // place, so a failure leaves the earlier pair as it was.
  for (const OutputFile* stale : {&pooled_file, &placebo_file}) {
    if (output_error.empty() && !counts.placebo && ::unlink(stale->path().c_str()) != 0 &&
        errno != ENOENT) {
      output_error = stale->path() + ": cannot remove: " + std::strerror(errno);
    }
  }
  if (output_error.empty()) output_error = summary.commit();
  if (!output_error.empty()) {
    err << kProgram << ": " << output_error << "\n";
    return kExitBadOutput;
  }
  out << "Table: " << o.table << " (" << counts.rows << (counts.rows == 1 ? " row, " : " rows, ")
      << counts.posts << (counts.posts == 1 ? " post)\n" : " posts)\n")
      << "Intervals: 95% percentile, " << o.boot << " bootstrap resamples of the posts, seed "
      << o.seed << "\n"
      << "Each line pools the rows with matches > 0 (rows; table: all rows) of the posts that\n"
      << "have one (posts). NA: undefined (a zero denominator, or no such rows); NA (k/N):\n"
      << "k of the N resamples have a zero denominator.\n\n";
  print_summary(lines, o.boot, out);
  out << "\nSummary: " << summary.path() << "\n";
  if (counts.placebo) {
    out << "\n";
    print_placebo(placebo_lines, counts.runs, counts.placebo_rows, out);
    print_pooled(pooled, out);
    out << "\nPlacebo summary: " << placebo_file.path() << "\nPooled placebo: "
        << pooled_file.path() << "\n";
  }
  return 0;
}
