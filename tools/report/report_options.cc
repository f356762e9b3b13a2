/*
 * Turns the argument list into a ReportOptions and prints the help from the same option table, so
 * a row added there is both parsed and documented. Each row pairs a setter, which converts the
 * text, with a range check on the stored result. The parsing loop looks a name up with FindOption
 * and hands row and value to TakeOption; what depends on two options or on the table name is
 * checked only after the loop. Main calls the parser first and then looks at help and version, and
 * run_report later asks output_folder where the files go.
 */
#include "report_options.h"

#include <filesystem>
#include <sstream>

#include "analysis/sweep.h"  // kTableVersion
#include "util/errors.h"
#include "util/numbers.h"
#include "util/option_table.h"

namespace {

bool parse_unsigned(const std::string& text, std::uint64_t* value) {
  return ParseUnsignedDecimal(text, *value);
}

using Option = OptionRow<ReportOptions>;

// The setter returns false only for text that is not a number; a number too large to store is
// replaced by one that the row's check rejects, so it gets the range error instead. The default
// texts are separate strings from the initial values in ReportOptions, so change both together.
const Option kOptions[] = {
    {"--out", "DIR", "a folder name",
     "folder for summary.csv and summary-run.json (and placebo.csv, placebo-pooled.csv); "
     "created when missing",
     "the folder of TABLE", "DIR is not empty",
     [](ReportOptions& o, const std::string& v) {
       o.out = v;
       return true;
     },
     [](const ReportOptions& o) { return !o.out.empty(); }},
    {"--boot", "N", "an integer", "bootstrap resamples of the posts for each interval", "2000",
     "1 <= N <= 1000000",
     [](ReportOptions& o, const std::string& v) {
       std::uint64_t n;
       if (!parse_unsigned(v, &n)) return false;
       // Clamped before the cast because a 64-bit unsigned value may not fit a long. 5000000 is
       // stored as 1000001, which the check below rejects; without the clamp a huge value could
       // wrap into the valid range.
       o.boot = n > static_cast<std::uint64_t>(kMaxBoot) ? kMaxBoot + 1 : static_cast<long>(n);
       return true;
     },
     [](const ReportOptions& o) { return o.boot >= 1 && o.boot <= kMaxBoot; }},
    {"--seed", "S", "an integer from 0 to 18446744073709551615",
     "seed of the bootstrap's generator (SplitMix64)", "1", "0 <= S <= 18446744073709551615",
     [](ReportOptions& o, const std::string& v) { return parse_unsigned(v, &o.seed); },
     [](const ReportOptions&) { return true; }},
    {"--max-threshold", "T", "an integer",
     "pool thresholds 1 ... T only (the rows above are still checked); bounds the memory of a "
     "table whose exposures reach hundreds of thousands",
     "every threshold", "1 <= T <= 2147483647",
     [](ReportOptions& o, const std::string& v) {
       std::uint64_t t;
       if (!parse_unsigned(v, &t)) return false;
       // 0 stands for too large: 2147483648 becomes 0 and fails the check for at least 1, just as
       // a typed 0 does.
       o.max_threshold = t > 2147483647u ? 0 : static_cast<std::int64_t>(t);
       return true;
     },
     [](const ReportOptions& o) { return o.max_threshold >= 1; }},
    {"--pooled-thresholds", "T", "an integer",
     "a placebo table's pooled test sums the matched counts of all windows at thresholds 1 "
     "... T, one ratio per run (at most --max-threshold)",
     "3", "1 <= T <= 2147483647",
     [](ReportOptions& o, const std::string& v) {
       std::uint64_t t;
       if (!parse_unsigned(v, &t)) return false;
       // Only the row's own range is settled here. The comparison with --max-threshold waits until
       // the loop is over, since the two options may come in either order.
       o.pooled_thresholds = t > 2147483647u ? 0 : static_cast<std::int64_t>(t);
       return true;
     },
     [](const ReportOptions& o) { return o.pooled_thresholds >= 1; }},
};

}  // namespace

// Writes into *o as it reads, so after a false return some options may already be set. The table
// name is stored last, so it is not filled in when help or version ends the reading.
bool parse_report_options(const std::vector<std::string>& args, ReportOptions* o,
                          std::string& error) {
  std::vector<std::string> positional;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    // Returning here skips the checks after the loop, so help works without a table.
    if (!options_end && (a == "--help" || a == "-h")) {
      o->help = true;
      return true;
    }
    if (!options_end && a == "--version") {
      o->version = true;
      return true;
    }
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    // A lone "-" and an empty argument are positionals too. After "--" so is everything else,
    // which allows a table name that begins with a dash.
    if (options_end || a.size() < 2 || a[0] != '-') {
      positional.push_back(a);
      continue;
    }
    // Split at the first '=' only, so --out=a=b has the value a=b. Without one, eq is npos and
    // substr returns the whole argument.
    const std::size_t eq = a.find('=');
    const std::string name = a.substr(0, eq);
    const Option* option = FindOption(kOptions, name);
    if (option == nullptr) {
      error = "unknown option '" + EscapedText(name) + "'";
      return false;
    }
    std::string value;
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken as the value even when it begins with a dash, and advancing i
      // keeps the loop from reading it again as an option.
      value = args[++i];
    } else {
      error = name + " needs a value " + option->arg;
      return false;
    }
    if (!TakeOption(*option, name, value, EscapedText(value), *o, error)) return false;
  }
  // Thresholds above --max-threshold are not pooled at all: asking for them
  // in the pooled test is a contradiction, not a default to cap.
  if (o->given.count("--pooled-thresholds") && o->pooled_thresholds > o->max_threshold) {
    // Reached only when the option was named. With --max-threshold 2 alone, the default of 3
    // passes, and run_report lowers it to 2 with std::min.
    error = "--pooled-thresholds " + std::to_string(o->pooled_thresholds) +
            " is above --max-threshold " + std::to_string(o->max_threshold) +
            ": the thresholds above it are not pooled";
    return false;
  }
  if (positional.empty()) {
    error = "no table: give the table file written by infpsm --table";
    return false;
  }
  if (positional.size() > 1) {
    error = "one table only (got '" + EscapedText(positional[1]) + "' too)";
    return false;
  }
  if (positional[0].empty()) {
    error = "the table's name is empty";
    return false;
  }
  o->table = positional[0];
  return true;
}

// INFPSM_VERSION has to be a string literal macro, because it is joined to its neighbours by
// literal concatenation.
std::string report_version() {
  return "infpsm-report " INFPSM_VERSION " (reads table version " + std::to_string(kTableVersion) +
         ")\n";
}

// A bare name such as t.csv has an empty parent path, which becomes "." so that callers get a
// folder they can test and create; runs/t.csv gives runs.
std::string output_folder(const ReportOptions& o) {
  if (!o.out.empty()) return o.out;
  const std::string parent = std::filesystem::path(o.table).parent_path().string();
  return parent.empty() ? "." : parent;
}

std::string report_usage() {
  std::ostringstream out;
  out << "Usage: infpsm-report [OPTIONS] TABLE\n"
         "       infpsm-report --help | --version\n"
         "\n"
         "Pools the table that infpsm --table writes (CSV, or tab-separated when the\n"
         "name ends in .tsv) over posts, for every window (1, 5, 10, 24, 48, 72 h and\n"
         "all six together) and threshold: the matched ratio n1/n2, the raw ratio of\n"
         "adoption rates and the matched risk difference (n1 - n2) / matches, each with\n"
         "a 95% percentile bootstrap interval over posts; Rosenbaum's bound Gamma and\n"
         "the E-values of the ratio; the balance of every feature before and after\n"
         "matching (pooled SMD by the treated SD, variance ratio, pair-weighted mean\n"
         "|SMD|). Every number pools the rows with matches > 0. Prints the tables and\n"
         "writes DIR/summary.csv (columns and formulas: docs/report.md). Reads tables\n"
         "of table version 2 (the first line #infpsm-table version=2 placebo_runs=K).\n"
         "\n"
         "A table with a last column placebo_run (infpsm --placebo) is summarised from\n"
         "its run 0, the real data; each cell's ratio is also compared with those of the\n"
         "placebo runs 1 ... K (median, 2.5% and 97.5% quantiles, one-sided p-value,\n"
         "whether it lies below the placebo's range), printed after the tables and\n"
         "written to DIR/placebo.csv; and one test for the whole post set, the ratio\n"
         "pooled over all windows and thresholds 1 ... T (--pooled-thresholds), printed\n"
         "after them and written to DIR/placebo-pooled.csv.\n"
         "\n"
         "Options (OPTION VALUE or OPTION=VALUE):\n";
  // The loop adds the full stop after each meaning, so the texts in the table end without one.
  for (const Option& option : kOptions) {
    out << "  " << option.name << " " << option.arg << "\n      " << option.meaning
        << ".\n      default: " << option.default_text << "; valid: " << option.rule << "\n";
  }
  // The statuses are spelled out as digits here, so a change to the exit constants has to be
  // repeated in this text.
  out << "\nExit status: 0 success, 2 command-line error, 3 bad or unreadable table\n"
         "(or one of another version, or beyond the memory bound), 4 summary.csv,\n"
         "placebo.csv, placebo-pooled.csv or standard output cannot be written.\n";
  return out.str();
}
