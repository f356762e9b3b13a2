/*
 * Holds the run's process-wide settings and data tables, fills in their defaults and overwrites
 * them from the command line. setDefault has to run before loadConfig, because it resets values
 * loadConfig would have stored and loadConfig reads a zero placebo_runs as "not given".
 * help_or_version and loadConfig share one option table and step over option values in the same
 * way, so they agree on which words are options. loadConfig stores each value as it is read and
 * checks combinations of options only at the end, so after an error the settings may be partly
 * changed. design_text turns the chosen design back into option text, and the remaining functions
 * build help, version and usage text.
 */
#include "driver/settings.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "driver/datetime.h"
#include "driver/network.h"
#include "driver/user.h"
#include "util/numbers.h"

#ifndef INFPSM_DATA_DIR
#error "INFPSM_DATA_DIR must name the default data folder"
#endif
#ifndef INFPSM_VERSION
#error "INFPSM_VERSION must give the version"
#endif

// The process-wide data, created in this order before main and released in
// the reverse order after it.
std::string outputpath;
std::vector<user> users(kUserTableSize);
std::map<int, int> usermap;
NetworkData network;

std::string network_file;
std::string adoption_file;
std::string user_profile;
std::string user_profile2;
// Set together with user_profile2, so an optional second file that was named can be told from one
// that was not without testing the path.
bool has_user_profile2 = false;
std::string usermapfile;
int delta = 0;
// 0 means that no number was chosen; the option itself accepts only 1 and up, so 0 can come only
// from the defaults.
int thread_count = 0;
std::string table_file;
std::string pairs_file;
std::vector<int> pairs_thresholds;
bool pairs_features = false;
std::string save_rows_dir;
bool quiet = false;
bool show_progress = false;
bool resume_run = false;
FeatureDesign feature_design = FeatureDesign::kScaled;
ExposureDesign exposure_design = ExposureDesign::kRetrospective;
MatchRule match_rule = MatchRule::kGreedy;
// 0 means no caliper. The option refuses zero and negative widths, so a positive value always
// means that one was asked for.
double caliper_width = 0;
// 0 means no placebo analysis; loadConfig leaves it above 0 only when --placebo shuffle was given
// too.
int placebo_runs = 0;
std::uint64_t placebo_seed = 1;
int current_post_num = 0;

namespace {

// The sample beside an installed program (PREFIX/bin/infpsm ->
// PREFIX/share/infpsm/sample/), or empty when the program runs elsewhere.
std::string installed_data_dir() {
  char exe[4096];
  // readlink writes no terminating zero, so one byte of the buffer is kept back for the one added
  // below.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  exe[n] = '\0';
  std::string dir(exe);
  const size_t slash = dir.rfind('/');
  // For a program directly under the root, the slash is at position 0, dir becomes empty and the
  // second search finds nothing, which also ends in the empty result.
  if (slash == std::string::npos) return "";
  dir.resize(slash);  // PREFIX/bin
  const size_t up = dir.rfind('/');
  // The whole last folder name must be "bin". /usr/local/bin/infpsm leads to
  // /usr/local/share/infpsm/sample/, while a program in /work/build gives the empty result because
  // "build" differs.
  if (up == std::string::npos || dir.compare(up + 1, std::string::npos, "bin") != 0) return "";
  const std::string sample = dir.substr(0, up) + "/share/infpsm/sample/";
  // One readable file stands for the whole sample folder; the other sample files are not looked
  // for here.
  return access((sample + "adoptions.txt").c_str(), R_OK) == 0 ? sample : "";
}

}  // namespace

// The returned pointer belongs to a static string, so callers may keep it while the program runs
// and must not free it.
const char* default_data_dir() {
  // Found once: the folder does not move while the program runs.
  static const std::string dir = [] {
    const std::string installed = installed_data_dir();
    // The folder fixed at build time is used exactly as given. setDefault appends bare file names
    // to it, so INFPSM_DATA_DIR has to end in a slash, as the installed path does.
    return installed.empty() ? std::string(INFPSM_DATA_DIR) : installed;
  }();
  return dir.c_str();
}

// Points the four required inputs at the bundled sample and puts the options back to their unset
// values. Calling it after loadConfig would discard what the command line chose.
void setDefault() {
  const std::string dir = default_data_dir();
  network_file = dir + "network_sample.txt";
  adoption_file = dir + "adoptions.txt";
  user_profile = dir + "user_profile.txt";
  usermapfile = dir + "usermapfile.txt";
  delta = 100;
  thread_count = 0;
  table_file.clear();
  pairs_file.clear();
  // One threshold with the value 1, the same default the help text states for --pairs-thresholds.
  pairs_thresholds.assign(1, 1);
  pairs_features = false;
  save_rows_dir.clear();
  quiet = false;
  show_progress = false;
  resume_run = false;
  feature_design = FeatureDesign::kScaled;
  exposure_design = ExposureDesign::kRetrospective;
  match_rule = MatchRule::kGreedy;
  caliper_width = 0;
  placebo_runs = 0;
  placebo_seed = 1;
  init_timestamps();
}

namespace {

// What atoi reads (blanks, a sign, leading digits), saturated instead of
// overflowing.
int lenient_int(const char* text) {
  // Never fails: text without leading digits gives 0, and "12abc" gives 12.
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  // Either sign is stepped over, but only a minus sets the flag.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    // Digits stop being added once v exceeds 2147483648, so v stays below about 2.2e10 and cannot
    // overflow a long long. The ignored digits do not matter, as the result is already out of
    // range: "99999999999" stops at 9999999999 and returns INT_MAX. The limit is INT_MAX + 1
    // rather than INT_MAX because -2147483648 is itself a valid int.
    if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (*p - '0');
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// A whole decimal number from 1 up: no sign, no blanks, no trailing text.
bool positive_int(const char* text, int& value) {
  std::uint64_t v = 0;
  // value is written only on success, so a refused option leaves the earlier setting in place.
  if (!ParseUnsignedDecimal(text, v) || v < 1 || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

// Thresholds "1,2,5": positive whole numbers separated by commas, kept
// ascending without repeats.
bool threshold_list(const char* text, std::vector<int>& out) {
  // Collected in a local list, so that a bad item late in the text leaves out unchanged.
  std::vector<int> list;
  std::string item;
  for (const char* p = text;; ++p) {
    // The end of the text closes an item just as a comma does, so the last threshold goes through
    // the same check before the loop ends.
    if (*p == ',' || *p == '\0') {
      int v = 0;
      if (!positive_int(item.c_str(), v)) return false;
      list.push_back(v);
      item.clear();
      if (*p == '\0') break;
    } else {
      item += *p;
    }
  }
  std::sort(list.begin(), list.end());
  // unique removes only neighbouring repeats, so the sort has to come first: "5,1,5" becomes 1,5,5
  // and then 1,5.
  list.erase(std::unique(list.begin(), list.end()), list.end());
  out = list;
  return true;
}

// A positive decimal number as ReadDecimal reads one (no hexadecimal, inf
// or nan), finite.
bool positive_decimal(const char* text, double& value) {
  double v = 0;
  if (!ReadDecimal(text, v) || !std::isfinite(v) || !(v > 0)) return false;
  value = v;
  return true;
}

// The largest --placebo-runs: each run costs a whole analysis of the post.
constexpr int kMaxPlaceboRuns = 100000;
// 99 runs give one-sided p-values in steps of 1/100.
constexpr int kDefaultPlaceboRuns = 99;

}  // namespace

namespace {

// Every option that takes a value: its number in loadConfig's switch, and
// its long form beside the historical short one.
struct OptionName {
  const char* name;
  int option;
};
// Spellings of one option share a number. Numbers 0 to 4 must remain the input files, because
// loadConfig uses them as indexes into given[].
const OptionName kOptionNames[] = {
    {"-g", 0},         {"--network", 0},  {"-a", 1},          {"--adoptions", 1},
    {"-u", 2},         {"--profiles", 2}, {"-u2", 3},         {"--profiles2", 3},
    {"-m", 4},         {"--user-map", 4}, {"-o", 5},          {"--out", 5},
    {"-d", 6},         {"-t", 7},         {"--threads", 8},   {"--table", 9},
    {"--pairs", 10},   {"--pairs-thresholds", 11},             {"--save-rows", 12},
    {"--features", 13}, {"--exposure", 14}, {"--match", 15},     {"--caliper", 16},
    {"--placebo", 17},  {"--placebo-runs", 18},                 {"--seed", 19},
};

// Only an exact match counts, so "--out=dir" is not recognised as --out. The result is -1 for
// flags as well as for unknown words, and callers must test for flags themselves.
int option_of(const char* word) {
  for (const OptionName& o : kOptionNames) {
    if (std::strcmp(word, o.name) == 0) return o.option;
  }
  return -1;
}

// Words that take no value; recognised wherever an option may stand.
bool is_flag(const char* word, const char* flag) { return std::strcmp(word, flag) == 0; }

// Used only to suggest a near spelling. A new flag must also be added to both flag tests in
// loadConfig, or it will be refused there as an unknown long option.
const char* const kFlags[] = {"--strict", "--quiet",  "--progress",      "--resume",
                              "--help",   "--version", "--pairs-features"};

// A word no option has the form of but every long option has: two dashes and
// a letter. The historical command line skips any other word, "--" included,
// but such a word is nearly always a misspelt option whose value would then
// be skipped too, so it is refused.
bool looks_like_long_option(const char* word) {
  // The tests run left to right and stop at the first mismatch, so a word shorter than three
  // characters is never read past its terminating zero. For "--" the third character is that zero,
  // which is not a letter.
  return word[0] == '-' && word[1] == '-' && std::isalpha(static_cast<unsigned char>(word[2]));
}

// Edits (insertions, deletions, substitutions) from a to b.
size_t edit_distance(const std::string& a, const std::string& b) {
  // One row of the usual edit table is enough: after round i, row[j] is the distance from the
  // first i characters of a to the first j of b. Round 0 is j insertions.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is saved before it is overwritten, because the next column needs it as its
      // diagonal neighbour.
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The message for a word of that form: the nearest long option, when one is
// at most two edits away and the word is longer than its edits, is named.
std::string unknown_long_option(const char* word) {
  std::string nearest;
  // A candidate must be strictly below this bound, so 3 allows two edits, and short words allow
  // fewer: "--x" starts at 1 and accepts no edit at all. The subtraction cannot wrap, because
  // looks_like_long_option has ensured at least three characters. "--tabel" is two substitutions
  // from --table and gets that suggestion.
  size_t best = std::min<size_t>(3, std::strlen(word) - 2);
  const auto consider = [&](const char* name) {
    // Short names such as -g or -u2 are passed over; only names with two dashes are suggested.
    if (name[1] != '-') return;
    const size_t d = edit_distance(word, name);
    // Being strict, this keeps the first of several equally near names, in table order with
    // options before flags.
    if (d < best) {
      best = d;
      nearest = name;
    }
  };
  for (const OptionName& o : kOptionNames) consider(o.name);
  for (const char* flag : kFlags) consider(flag);
  std::string text = std::string("'") + word + "' is not an option";
  if (!nearest.empty()) text += " (did you mean " + nearest + "?)";
  return text;
}

}  // namespace

// Returns 1 for help, 2 for version and 0 for neither; the first such word decides. It has to be
// consulted before loadConfig, which does not know --help or --version and refuses them like any
// other unknown long option.
int help_or_version(int argc, char** argv) {
  for (int pos = 1; pos < argc; ++pos) {
    const char* word = argv[pos];
    if (option_of(word) >= 0) {
      // In "-o --help" the second word is therefore the output folder, not a request for help.
      ++pos;  // its value, whatever it looks like
    } else if (is_flag(word, "--help") || is_flag(word, "-h")) {
      return 1;
    } else if (is_flag(word, "--version")) {
      return 2;
    }
  }
  return 0;
}

// Returns 1 when the settings are complete, -1 with a message in *error, and 0 with nothing
// changed when there are fewer than five words after the program name. Both pointers may be null.
// Warnings are handed over only on success.
int loadConfig(int argc, char** argv, std::string* error, std::vector<std::string>* warnings) {
  if (argc <= 5) return 0;
  bool strict = false;
  // Flags are collected in a pass of their own because --strict changes how unknown words are
  // treated, even those standing before it. Values are stepped over exactly as in the second pass,
  // so a value that looks like a flag sets nothing, and problems are left for the second pass to
  // report.
  for (int pos = 1; pos < argc; ++pos) {
    if (option_of(argv[pos]) >= 0) {
      ++pos;
    } else if (is_flag(argv[pos], "--strict")) {
      strict = true;
    } else if (is_flag(argv[pos], "--quiet")) {
      quiet = true;
    } else if (is_flag(argv[pos], "--progress")) {
      show_progress = true;
    } else if (is_flag(argv[pos], "--resume")) {
      resume_run = true;
    } else if (is_flag(argv[pos], "--pairs-features")) {
      pairs_features = true;
    }
  }
  // Only a run that names no input at all runs on the bundled sample: one
  // that names some and forgets another would analyse a mixture.
  bool given[5] = {false, false, false, false, false};
  bool placebo_given = false;
  // Needed because the seed has no value that could mean "not given": 0 is a legal seed and 1 is
  // the default.
  bool seed_given = false;
  std::vector<std::string> notes;
  int pos = 1;
  while (pos < argc) {
    const char* word = argv[pos];
    const int option = option_of(word);
    if (option < 0) {
      // These flags already took effect in the first pass and are merely stepped over here.
      if (!is_flag(word, "--strict") && !is_flag(word, "--quiet") && !is_flag(word, "--progress") &&
          !is_flag(word, "--resume") && !is_flag(word, "--pairs-features")) {
        // Tested before strict, so a misspelt long option ends the run with or without --strict.
        if (looks_like_long_option(word)) {
          if (error) *error = unknown_long_option(word);
          return -1;
        }
        const std::string what = std::string("'") + word + "' is not an option";
        if (strict) {
          if (error) *error = what + " (--strict)";
          return -1;
        }
        // Only the word itself is skipped. In "-x 5" the 5 is then examined as a word of its own
        // and gets a second note.
        notes.push_back(what + "; it was skipped");
      }
      ++pos;
      continue;
    }
    if (option <= 4) given[option] = true;
    // Only a missing word is an error. Whatever follows an option is its value, so "-g -a" makes
    // "-a" the network file.
    if (pos + 1 >= argc) {
      if (error) *error = std::string("option ") + word + " needs a value";
      return -1;
    }
    const char* value = argv[pos + 1];
    switch (option) {
      case 0: network_file = value; break;
      case 1: adoption_file = value; break;
      case 2: user_profile = value; break;
      case 3:
        user_profile2 = value;
        has_user_profile2 = true;
        break;
      case 4: usermapfile = value; break;
      case 5:
        // The emptiness test also protects the back() call below, which is undefined on an empty
        // string.
        if (*value == '\0') {
          if (error) *error = "option -o needs a non-empty output path";
          return -1;
        }
        outputpath = value;
        // The path is kept with a trailing slash so that file names can be appended directly:
        // "out" becomes "out/", and "out/" stays as it is.
        if (outputpath.back() != '/') outputpath += '/';
        break;
      case 6: delta = lenient_int(value); break;
      case 7:
      case 8:
        if (!positive_int(value, thread_count)) {
          if (error) {
            *error = std::string("option ") + word + " needs a positive whole number of threads, not '" +
                     value + "'";
          }
          return -1;
        }
        break;
      case 9:
        if (*value == '\0') {
          if (error) *error = "option --table needs a file name";
          return -1;
        }
        table_file = value;
        break;
      case 10:
      case 12:
        if (*value == '\0') {
          if (error) *error = std::string("option ") + word + " needs a non-empty path";
          return -1;
        }
        // Both options share the empty-path check, but only the rows option names a folder and so
        // gets the closing slash.
        if (option == 10) {
          pairs_file = value;
        } else {
          save_rows_dir = value;
          if (save_rows_dir.back() != '/') save_rows_dir += '/';
        }
        break;
      case 11:
        if (!threshold_list(value, pairs_thresholds)) {
          if (error) {
            *error = std::string("option --pairs-thresholds needs positive whole numbers "
                                 "separated by commas, not '") + value + "'";
          }
          return -1;
        }
        break;
      case 13:
      case 14:
      case 15:
      // The braces give v and ok a scope of their own; without them the later case labels would
      // jump over the initialisation of v, which C++ does not allow.
      case 17: {
        const std::string v = value;
        bool ok = true;
        // Option and word are tested together, so a word that belongs to another option, such as
        // "log" after --match, falls through to the shared error.
        if (option == 13 && (v == "scaled" || v == "log")) {
          feature_design = v == "log" ? FeatureDesign::kLog : FeatureDesign::kScaled;
        } else if (option == 14 && (v == "retrospective" || v == "prospective")) {
          exposure_design =
              v == "prospective" ? ExposureDesign::kProspective : ExposureDesign::kRetrospective;
        } else if (option == 15 && (v == "greedy" || v == "nearest")) {
          match_rule = v == "nearest" ? MatchRule::kNearest : MatchRule::kGreedy;
        } else if (option == 17 && v == "shuffle") {
          placebo_given = true;
        } else {
          ok = false;
        }
        if (!ok) {
          const char* const choices = option == 13   ? "scaled or log"
                                      : option == 14 ? "retrospective or prospective"
                                      : option == 15 ? "greedy or nearest"
                                                     : "shuffle";
          if (error) {
            *error = std::string("option ") + word + " needs " + choices + ", not '" + value + "'";
          }
          return -1;
        }
        break;
      }
      case 16:
        if (!positive_decimal(value, caliper_width)) {
          if (error) {
            *error = std::string("option --caliper needs a positive decimal number of standard "
                                 "deviations, not '") + value + "'";
          }
          return -1;
        }
        break;
      case 18:
        // positive_int stores the number before the upper limit is tested, so a number above the
        // limit is already in placebo_runs when the error is returned.
        if (!positive_int(value, placebo_runs) || placebo_runs > kMaxPlaceboRuns) {
          if (error) {
            *error = std::string("option --placebo-runs needs a whole number from 1 to ") +
                     std::to_string(kMaxPlaceboRuns) + ", not '" + value + "'";
          }
          return -1;
        }
        break;
      case 19:
        if (!ParseUnsignedDecimal(value, placebo_seed)) {
          if (error) {
            *error = std::string("option --seed needs a whole number from 0 to "
                                 "18446744073709551615, not '") + value + "'";
          }
          return -1;
        }
        seed_given = true;
        break;
    }
    pos += 2;
  }
  // Checked after the loop so that the two options may come in either order.
  if (pairs_features && pairs_file.empty()) {
    if (error) *error = "option --pairs-features needs --pairs FILE";
    return -1;
  }
  // The placebo runs need a table to go to, and their options a placebo.
  if (placebo_given) {
    if (table_file.empty()) {
      if (error) *error = "option --placebo needs --table FILE: the placebo runs are written there";
      return -1;
    }
    // Relies on 0 meaning that --placebo-runs was absent; a count given before or after --placebo
    // is kept.
    if (placebo_runs == 0) placebo_runs = kDefaultPlaceboRuns;
  } else if (placebo_runs != 0 || seed_given) {
    // When both a run count and a seed were given without a placebo, the message names only
    // --placebo-runs.
    if (error) {
      *error = std::string("option ") + (placebo_runs != 0 ? "--placebo-runs" : "--seed") +
               " needs --placebo shuffle";
    }
    return -1;
  }
  // The optional second profile file counts as naming an input, so -u2 alone brings the complaint
  // that all four required files are missing.
  const bool any_input = given[0] || given[1] || given[2] || given[3] || given[4];
  if (any_input) {
    static const char* const kRequired[4] = {"-g", "-a", "-u", "-m"};
    // Position 3 of given[] is the optional -u2 and is left out, so the last entry reads given[4]
    // to stay in step with kRequired.
    const bool required_given[4] = {given[0], given[1], given[2], given[4]};
    std::vector<std::string> missing;
    for (int i = 0; i < 4; ++i) {
      if (!required_given[i]) missing.push_back(kRequired[i]);
    }
    if (!missing.empty()) {
      std::string list;
      for (size_t i = 0; i < missing.size(); ++i) {
        // Joins the names as a sentence would: one missing gives "-g", two give "-g and -a", three
        // give "-g, -a and -m".
        list += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
      }
      if (error) {
        *error = list + (missing.size() == 1 ? " is" : " are") +
                 " not given: a run that names any input file needs all of -g, -a, -u and -m "
                 "(-u2 is optional; only a run naming none uses the bundled sample)";
      }
      return -1;
    }
  }
  // Replaces whatever the caller's list held, with an empty list when no word was skipped.
  if (warnings) *warnings = notes;
  return 1;
}

// Lists only the choices that differ from the defaults, in a fixed order whatever the command
// line's order was, so equal designs give equal text. The result is empty for the default design
// and otherwise starts with a space, ready to follow other text. Thread count and file names are
// left out.
std::string design_text() {
  std::string text;
  if (feature_design == FeatureDesign::kLog) text += " --features log";
  if (exposure_design == ExposureDesign::kProspective) text += " --exposure prospective";
  if (match_rule == MatchRule::kNearest) text += " --match nearest";
  if (caliper_width > 0) {
    char width[40];
    // Seventeen significant digits are enough to read back exactly the same double, at the price
    // of longer text: 0.2 prints as 0.20000000000000001. The 11 characters of prefix and at most
    // 23 of number fit the buffer with its terminating zero.
    std::snprintf(width, sizeof width, " --caliper %.17g", caliper_width);
    text += width;
  }
  if (placebo_runs > 0) {
    // The run count and seed are written even when they are the defaults, so the text alone fixes
    // which shuffles are meant.
    text += " --placebo shuffle --placebo-runs " + std::to_string(placebo_runs) + " --seed " +
            std::to_string(placebo_seed);
  }
  return text;
}

std::string help_text() {
  // Taken from the same lookup as setDefault, so the paths shown are the ones a run without input
  // files uses.
  const std::string dir = default_data_dir();
  std::string t;
  t += "Usage: infpsm -g NETWORK -a ADOPTIONS -u PROFILES [-u2 PROFILES2] -m USERMAP -o OUTDIR\n";
  t += "              [--threads N] [--table FILE]\n";
  t += "              [--pairs FILE [--pairs-thresholds LIST] [--pairs-features]]\n";
  t += "              [--save-rows DIR] [--resume] [--strict] [--quiet] [--progress]\n";
  t += "              [--features log] [--exposure prospective] [--match nearest]\n";
  t += "              [--caliper SD] [--placebo shuffle [--placebo-runs K] [--seed S]]\n";
  t += "Measures whether users exposed to a post through more of the people they follow\n";
  t += "repost it more often than comparable users exposed less (propensity-score\n";
  t += "matching), for six exposure windows after every post of the adoption log, and\n";
  t += "appends one line per post to OUTDIR/instance-1.txt .. instance-6.txt.\n";
  t += "\n";
  t += "Inputs (all four of -g, -a, -u, -m, or none of them for the bundled sample):\n";
  t += "  -g, --network FILE      follower network (default " + dir + "network_sample.txt)\n";
  t += "  -a, --adoptions FILE    adoption log (default " + dir + "adoptions.txt)\n";
  t += "  -u, --profiles FILE     user profiles (default " + dir + "user_profile.txt)\n";
  t += "  -u2, --profiles2 FILE   second profile file (default: none)\n";
  t += "  -m, --user-map FILE     user map (default " + dir + "usermapfile.txt)\n";
  t += "Output:\n";
  t += "  -o, --out DIR           folder of the six result files (default: the working folder)\n";
  t += "  --table FILE            tidy table, one row per post, window and threshold, with\n";
  t += "                          balance before and after matching (CSV; TSV for *.tsv)\n";
  t += "  --pairs FILE            the kept matched pairs (CSV) of the thresholds given by\n";
  t += "                          --pairs-thresholds\n";
  t += "  --pairs-thresholds LIST comma-separated thresholds for --pairs (default 1)\n";
  t += "  --pairs-features        both users' six profile values in every pair too\n";
  t += "  --save-rows DIR         every post's rows as DIR/post-N.txt, for infpsm-instances\n";
  t += "Designs (opt-in; see docs/validity.md; the default is the analysis above):\n";
  t += "  --features log          log(1 + count) features and an intercept (default: scaled)\n";
  t += "  --exposure prospective  exposures counted at each window's start, rows for the users\n";
  t += "                          still at risk then (default: retrospective)\n";
  t += "  --match nearest         nearest-neighbour matching with replacement (default: greedy)\n";
  t += "  --caliper SD            match on the logit, keep pairs within SD pooled standard\n";
  t += "                          deviations of it (0.2 is usual; default: the 4 S rule)\n";
  t += "  --placebo shuffle       also analyse every post with its repost times shuffled among\n";
  t += "                          its adopters, into the table (needs --table)\n";
  // The default and the limit are written out here, so a change to kDefaultPlaceboRuns or
  // kMaxPlaceboRuns must be repeated in this line.
  t += "  --placebo-runs K        shuffled runs per post (default 99, at most 100000)\n";
  t += "  --seed S                seed of the shuffles (default 1)\n";
  t += "Run:\n";
  t += "  -t, --threads N         worker threads (default: every hardware thread); the output\n";
  t += "                          is the same for every N\n";
  t += "  --resume                finish the run whose journal is in OUTDIR (after a kill or\n";
  t += "                          an interrupt), with the same inputs and options\n";
  t += "  --strict                a word that is no option is an error (otherwise it is\n";
  t += "                          skipped with a warning; --NAME is always an error)\n";
  t += "  --quiet                 leave the per-threshold text and the loader's progress out of\n";
  t += "                          standard output (the result files are the same)\n";
  t += "  --progress              a progress line on standard error (on by itself when standard\n";
  t += "                          error is a terminal)\n";
  t += "  -d N                    accepted and ignored (default 100)\n";
  t += "  -h, --help              print this text;  --version  print the version\n";
  t += "\n";
  t += "Example:\n";
  t += "  infpsm -g net.txt -a adoptions.txt -u profiles.txt -m usermap.txt -o out/ \\\n";
  t += "         --table out/table.csv && infpsm-report out/table.csv --out out/\n";
  t += "\n";
  t += "Exit status: 0 done, 2 command-line error, 3 bad input, 4 output cannot be written,\n";
  t += "130 / 143 stopped by SIGINT / SIGTERM (resumable).\n";
  return t;
}

// Joined while compiling, which requires INFPSM_VERSION to be defined as a quoted string literal.
const char* version_text() { return "infpsm " INFPSM_VERSION "\n"; }

std::string usage_text() {
  std::string text;
  // The runs of spaces are part of the text and are built by count, which keeps the exact number
  // of trailing blanks visible in the source.
  text += "Generate features for VLQ" + std::string(31, ' ') + "\n";
  text += std::string(61, ' ') + "\n";
  text += "Usage: run -g NETWORKFILE -a ADOPTIONFILE -u USERPROFILE -u2 USERPROFILE2 "
          "-m USERMAPFILE -o OUTPUTPATH\n";
  text += " Options:" + std::string(52, ' ') + "\n";
  text += " -d: every d number of reposts, we will output to the disk" + std::string(52, ' ') +
          "\n";
  return text;
}

// Does not return: the text goes to standard output and the process ends with status 0.
void showUsage() {
  std::fputs(usage_text().c_str(), stdout);
  std::fflush(stdout);
  std::exit(0);
}
