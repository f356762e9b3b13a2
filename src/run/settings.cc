#include "run/settings.h"

#include "util/parallel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "input/datetime.h"
#include "util/numbers.h"

#ifndef INFPSM_DATA_DIR
#error "INFPSM_DATA_DIR must name the default data folder"
#endif
#ifndef INFPSM_VERSION
#error "INFPSM_VERSION must give the version"
#endif

namespace {

// The sample beside an installed program (PREFIX/bin/infpsm ->
// PREFIX/share/infpsm/sample/), or empty when the program runs elsewhere.
std::string installed_data_dir() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  exe[n] = '\0';
  std::string dir(exe);
  const size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return "";
  dir.resize(slash);  // PREFIX/bin
  const size_t up = dir.rfind('/');
  if (up == std::string::npos || dir.compare(up + 1, std::string::npos, "bin") != 0) return "";
  const std::string sample = dir.substr(0, up) + "/share/infpsm/sample/";
  return access((sample + "adoptions.txt").c_str(), R_OK) == 0 ? sample : "";
}

}  // namespace

const char* default_data_dir() {
  // Found once: the folder does not move while the program runs.
  static const std::string dir = [] {
    const std::string installed = installed_data_dir();
    return installed.empty() ? std::string(INFPSM_DATA_DIR) : installed;
  }();
  return dir.c_str();
}

void setDefault(RunSettings& settings) {
  const std::string dir = default_data_dir();
  settings = RunSettings();
  settings.network_file = dir + "network_sample.txt";
  settings.adoption_file = dir + "adoptions.txt";
  settings.user_profile = dir + "user_profile.txt";
  settings.usermapfile = dir + "usermapfile.txt";
}

namespace {

// Where an option is shown in --help.
enum class Section { kInputs, kOutput, kDesigns, kRun };

// One option of the command line: its names, how its value is read, its
// lines in --help and its part in the fingerprint. Adding an option is adding
// a row here (docs/development.md, "Adding an option").
struct Option {
  const char* name;        // the first name: "-g", "--table"
  const char* long_name;   // its long form beside a short one, or nullptr
  // The value's name in --help ("FILE"; for a choice, the word that is not
  // the default); nullptr for a flag, which takes no value.
  const char* value_name;
  Section section;
  // The text beside the names in --help; a line break starts a line in the
  // same column, "{DATA}" is the bundled sample's folder. Empty: not shown.
  const char* help;
  // Reads the value into the settings (a flag: sets it; word is the name as
  // given, for the message); false with the message. A flag without one is
  // only recognised before the run's options are read (--help, --version).
  bool (*read)(RunSettings& s, const char* word, const char* value, std::string& error);
  // Its place in the fingerprint (0: not in it), and its line there, which
  // may be empty (left out).
  int fingerprint_place;
  std::string (*fingerprint_line)(const RunSettings& s);
  // Its words in the design text (" --match nearest"); empty for the default.
  std::string (*design_words)(const RunSettings& s);
};

// What atoi reads (blanks, a sign, leading digits), saturated instead of
// overflowing.
int lenient_int(const char* text) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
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
  if (!ParseUnsignedDecimal(text, v) || v < 1 || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

// Thresholds "1,2,5": positive whole numbers separated by commas, kept
// ascending without repeats.
bool threshold_list(const char* text, std::vector<int>& out) {
  std::vector<int> list;
  std::string item;
  for (const char* p = text;; ++p) {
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

// FNV-1a, 64 bits: a change of any input's size or time, or of an option
// that shapes the files, changes it.
uint64_t fnv1a(const std::string& text) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// An input file as the fingerprint knows it: path, size, modification time.
std::string describe_file(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return path + " missing";
  return path + " " + std::to_string(static_cast<long long>(st.st_size)) + " " +
         std::to_string(static_cast<long long>(st.st_mtim.tv_sec)) + "." +
         std::to_string(static_cast<long long>(st.st_mtim.tv_nsec));
}

bool fail(std::string& error, const std::string& message) {
  error = message;
  return false;
}

// A value that must not be empty, with the message for an empty one.
bool non_empty(const char* value, const std::string& message, std::string& error) {
  return *value != '\0' || fail(error, message);
}

// A choice among words, with the message naming them.
bool choice(const char* word, const char* value, const char* choices, std::string& error) {
  return fail(error, std::string("option ") + word + " needs " + choices + ", not '" + value + "'");
}

using S = RunSettings;

// In the order of --help. The value options come first among the long names
// at each place where a misspelt option is matched against them, as before;
// no two names whose order differs from the earlier list are close enough
// for a misspelling to be as near to both.
const Option kOptions[] = {
    {"-g", "--network", "FILE", Section::kInputs,
     "follower network (default {DATA}network_sample.txt)",
     [](S& s, const char*, const char* v, std::string&) { return s.network_file = v, true; }, 1,
     [](const S& s) { return "-g " + describe_file(s.network_file); }, nullptr},
    {"-a", "--adoptions", "FILE", Section::kInputs, "adoption log (default {DATA}adoptions.txt)",
     [](S& s, const char*, const char* v, std::string&) { return s.adoption_file = v, true; }, 2,
     [](const S& s) { return "-a " + describe_file(s.adoption_file); }, nullptr},
    {"-u", "--profiles", "FILE", Section::kInputs,
     "user profiles (default {DATA}user_profile.txt)",
     [](S& s, const char*, const char* v, std::string&) { return s.user_profile = v, true; }, 3,
     [](const S& s) { return "-u " + describe_file(s.user_profile); }, nullptr},
    {"-u2", "--profiles2", "FILE", Section::kInputs, "second profile file (default: none)",
     [](S& s, const char*, const char* v, std::string&) {
       s.user_profile2 = v;
       s.has_user_profile2 = true;
       return true;
     },
     5,
     [](const S& s) {
       return s.has_user_profile2 ? "-u2 " + describe_file(s.user_profile2) : std::string();
     },
     nullptr},
    {"-m", "--user-map", "FILE", Section::kInputs, "user map (default {DATA}usermapfile.txt)",
     [](S& s, const char*, const char* v, std::string&) { return s.usermapfile = v, true; }, 4,
     [](const S& s) { return "-m " + describe_file(s.usermapfile); }, nullptr},
    {"-o", "--out", "DIR", Section::kOutput,
     "folder of the six result files (default: the working folder)",
     [](S& s, const char*, const char* v, std::string& error) {
       if (!non_empty(v, "option -o needs a non-empty output path", error)) return false;
       s.outputpath = v;
       if (s.outputpath.back() != '/') s.outputpath += '/';
       return true;
     },
     6, [](const S& s) { return "-o " + s.outputpath; }, nullptr},
    {"--table", nullptr, "FILE", Section::kOutput,
     "tidy table, one row per post, window and threshold, with\n"
     "balance before and after matching (CSV; TSV for *.tsv)",
     [](S& s, const char*, const char* v, std::string& error) {
       if (!non_empty(v, "option --table needs a file name", error)) return false;
       s.table_file = v;
       return true;
     },
     7, [](const S& s) { return "--table " + s.table_file; }, nullptr},
    {"--pairs", nullptr, "FILE", Section::kOutput,
     "the kept matched pairs (CSV) of the thresholds given by\n--pairs-thresholds",
     [](S& s, const char* w, const char* v, std::string& error) {
       if (!non_empty(v, std::string("option ") + w + " needs a non-empty path", error)) {
         return false;
       }
       s.pairs_file = v;
       return true;
     },
     8, [](const S& s) { return "--pairs " + s.pairs_file; }, nullptr},
    {"--pairs-thresholds", nullptr, "LIST", Section::kOutput,
     "comma-separated thresholds for --pairs (default 1)",
     [](S& s, const char*, const char* v, std::string& error) {
       return threshold_list(v, s.pairs_thresholds) ||
              fail(error, std::string("option --pairs-thresholds needs positive whole numbers "
                                      "separated by commas, not '") +
                              v + "'");
     },
     9,
     [](const S& s) {
       std::string line = "--pairs-thresholds";
       for (int t : s.pairs_thresholds) line += " " + std::to_string(t);
       return line;
     },
     nullptr},
    {"--pairs-features", nullptr, nullptr, Section::kOutput,
     "both users' six profile values in every pair too",
     [](S& s, const char*, const char*, std::string&) { return s.pairs_features = true, true; },
     // Only a run with the pairs' features has the line: they change the
     // pairs file's columns.
     11, [](const S& s) { return s.pairs_features ? std::string("--pairs-features") : ""; },
     nullptr},
    {"--save-rows", nullptr, "DIR", Section::kOutput,
     "every post's rows as DIR/post-N.txt, for infpsm-instances",
     [](S& s, const char* w, const char* v, std::string& error) {
       if (!non_empty(v, std::string("option ") + w + " needs a non-empty path", error)) {
         return false;
       }
       s.save_rows_dir = v;
       if (s.save_rows_dir.back() != '/') s.save_rows_dir += '/';
       return true;
     },
     10, [](const S& s) { return "--save-rows " + s.save_rows_dir; }, nullptr},
    {"--features", nullptr, "log", Section::kDesigns,
     "log(1 + count) features and an intercept (default: scaled)",
     [](S& s, const char* w, const char* v, std::string& error) {
       const std::string value = v;
       if (value != "scaled" && value != "log") return choice(w, v, "scaled or log", error);
       s.feature_design = value == "log" ? FeatureDesign::kLog : FeatureDesign::kScaled;
       return true;
     },
     0, nullptr,
     [](const S& s) {
       return s.feature_design == FeatureDesign::kLog ? std::string(" --features log") : "";
     }},
    {"--exposure", nullptr, "prospective", Section::kDesigns,
     "exposures counted at each window's start, rows for the users\n"
     "still at risk then (default: retrospective)",
     [](S& s, const char* w, const char* v, std::string& error) {
       const std::string value = v;
       if (value != "retrospective" && value != "prospective") {
         return choice(w, v, "retrospective or prospective", error);
       }
       s.exposure_design =
           value == "prospective" ? ExposureDesign::kProspective : ExposureDesign::kRetrospective;
       return true;
     },
     0, nullptr,
     [](const S& s) {
       return s.exposure_design == ExposureDesign::kProspective
                  ? std::string(" --exposure prospective")
                  : "";
     }},
    {"--match", nullptr, "nearest", Section::kDesigns,
     "nearest-neighbour matching with replacement (default: greedy)",
     [](S& s, const char* w, const char* v, std::string& error) {
       const std::string value = v;
       if (value != "greedy" && value != "nearest") return choice(w, v, "greedy or nearest", error);
       s.match_rule = value == "nearest" ? MatchRule::kNearest : MatchRule::kGreedy;
       return true;
     },
     0, nullptr,
     [](const S& s) {
       return s.match_rule == MatchRule::kNearest ? std::string(" --match nearest") : "";
     }},
    {"--caliper", nullptr, "SD", Section::kDesigns,
     "match on the logit, keep pairs within SD pooled standard\n"
     "deviations of it (0.2 is usual; default: the 4 S rule)",
     [](S& s, const char*, const char* v, std::string& error) {
       return positive_decimal(v, s.caliper_width) ||
              fail(error, std::string("option --caliper needs a positive decimal number of "
                                      "standard deviations, not '") +
                              v + "'");
     },
     0, nullptr,
     [](const S& s) {
       if (!(s.caliper_width > 0)) return std::string();
       char width[40];
       std::snprintf(width, sizeof width, " --caliper %.17g", s.caliper_width);
       return std::string(width);
     }},
    {"--placebo", nullptr, "shuffle", Section::kDesigns,
     "also analyse every post with its repost times shuffled among\n"
     "its adopters, into the table (needs --table)",
     [](S& s, const char* w, const char* v, std::string& error) {
       if (std::strcmp(v, "shuffle") != 0) return choice(w, v, "shuffle", error);
       s.placebo = true;
       return true;
     },
     0, nullptr,
     // The runs and the seed are said with the placebo, which they belong to.
     [](const S& s) {
       if (s.placebo_runs <= 0) return std::string();
       return " --placebo shuffle --placebo-runs " + std::to_string(s.placebo_runs) + " --seed " +
              std::to_string(s.placebo_seed);
     }},
    {"--placebo-runs", nullptr, "K", Section::kDesigns,
     "shuffled runs per post (default 99, at most 100000)",
     [](S& s, const char*, const char* v, std::string& error) {
       return (positive_int(v, s.placebo_runs) && s.placebo_runs <= kMaxPlaceboRuns) ||
              fail(error, std::string("option --placebo-runs needs a whole number from 1 to ") +
                              std::to_string(kMaxPlaceboRuns) + ", not '" + v + "'");
     },
     0, nullptr, nullptr},
    {"--seed", nullptr, "S", Section::kDesigns, "seed of the shuffles (default 1)",
     [](S& s, const char*, const char* v, std::string& error) {
       return ParseUnsignedDecimal(v, s.placebo_seed) ||
              fail(error, std::string("option --seed needs a whole number from 0 to "
                                      "18446744073709551615, not '") +
                              v + "'");
     },
     0, nullptr, nullptr},
    {"-t", "--threads", "N", Section::kRun,
     "worker threads (default: every hardware thread); the output\nis the same for every N",
     [](S& s, const char* w, const char* v, std::string& error) {
       return positive_int(v, s.thread_count) ||
              fail(error, std::string("option ") + w +
                              " needs a positive whole number of threads, not '" + v + "'");
     },
     0, nullptr, nullptr},
    {"--memory", nullptr, "SIZE", Section::kRun,
     "what the posts being analysed may hold at once (rows and the\n"
     "fits' buffers), as bytes or with K, M, G or T (default: a\n"
     "quarter of the machine's memory, from 512M to 1G);\n"
     "a post larger than that runs alone; the output is the same",
     [](S& s, const char* w, const char* v, std::string& error) {
       return ParseMemorySize(v, s.memory_budget) ||
              fail(error, std::string("option ") + w +
                              " needs a size of at least 1M (bytes, or a whole number with "
                              "K, M, G or T), not '" + v + "'");
     },
     0, nullptr, nullptr},
    {"--resume", nullptr, nullptr, Section::kRun,
     "finish the run whose journal is in OUTDIR (after a kill or\n"
     "an interrupt), with the same inputs and options",
     [](S& s, const char*, const char*, std::string&) { return s.resume_run = true, true; }, 0,
     nullptr, nullptr},
    {"--strict", nullptr, nullptr, Section::kRun,
     "a word that is no option is an error (otherwise it is\n"
     "skipped with a warning; --NAME is always an error)",
     [](S& s, const char*, const char*, std::string&) { return s.strict = true, true; }, 0,
     nullptr, nullptr},
    {"--quiet", nullptr, nullptr, Section::kRun,
     "leave the per-threshold text and the loader's progress out of\n"
     "standard output (the result files are the same)",
     [](S& s, const char*, const char*, std::string&) { return s.quiet = true, true; }, 0,
     nullptr, nullptr},
    {"--progress", nullptr, nullptr, Section::kRun,
     "a progress line on standard error (on by itself when standard\nerror is a terminal)",
     [](S& s, const char*, const char*, std::string&) { return s.show_progress = true, true; }, 0,
     nullptr, nullptr},
    {"--no-vector-math", nullptr, nullptr, Section::kRun,
     "exp and log by the C library's calls and the fit's rows one\n"
     "at a time, not the CPU's vector code (the output is the\n"
     "same; --version says which exp and log are used)",
     [](S& s, const char*, const char*, std::string&) { return s.vector_math = false, true; }, 0,
     nullptr, nullptr},
    {"-d", nullptr, "N", Section::kRun, "accepted and ignored (default 100)",
     [](S& s, const char*, const char* v, std::string&) { return s.delta = lenient_int(v), true; },
     0, nullptr, nullptr},
    {"-h", "--help", nullptr, Section::kRun, "print this text;  --version  print the version",
     nullptr, 0, nullptr, nullptr},
    {"--version", nullptr, nullptr, Section::kRun, "", nullptr, 0, nullptr, nullptr},
};

// The row whose name or long name is word, or null.
const Option* option_named(const char* word) {
  for (const Option& o : kOptions) {
    if (std::strcmp(word, o.name) == 0 || (o.long_name && std::strcmp(word, o.long_name) == 0)) {
      return &o;
    }
  }
  return nullptr;
}

// An option that takes a value.
const Option* value_option(const char* word) {
  const Option* o = option_named(word);
  return o && o->value_name ? o : nullptr;
}

// A word no option has the form of but every long option has: two dashes and
// at least one letter. The historical command line skips any other word, "--" included,
// but such a word is nearly always a misspelt option whose value would then
// be skipped too, so it is refused.
bool looks_like_long_option(const char* word) {
  if (word[0] != '-' || word[1] != '-') return false;
  for (const char* p = word + 2; *p != '\0'; ++p) {
    if (std::isalpha(static_cast<unsigned char>(*p))) return true;
  }
  return false;
}

// Edits (insertions, deletions, substitutions) from a to b.
size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The message for a word of that form: the nearest long option, when one is
// at most two edits away and the word is longer than its edits, is named
// (of two as near, the value option, then the one first in kOptions).
std::string unknown_long_option(const char* word) {
  std::string nearest;
  size_t best = std::min<size_t>(3, std::strlen(word) - 2);
  const auto consider = [&](const char* name) {
    if (name == nullptr || name[1] != '-') return;
    const size_t d = edit_distance(word, name);
    if (d < best) {
      best = d;
      nearest = name;
    }
  };
  for (bool values : {true, false}) {
    for (const Option& o : kOptions) {
      if ((o.value_name != nullptr) != values) continue;
      consider(o.name);
      consider(o.long_name);
    }
  }
  std::string text = std::string("'") + word + "' is not an option";
  if (!nearest.empty()) text += " (did you mean " + nearest + "?)";
  return text;
}

}  // namespace

bool flag_given(int argc, char** argv, const char* flag) {
  for (int pos = 1; pos < argc; ++pos) {
    if (value_option(argv[pos])) {
      ++pos;  // its value, whatever it looks like
    } else if (std::strcmp(argv[pos], flag) == 0) {
      return true;
    }
  }
  return false;
}

int help_or_version(int argc, char** argv) {
  for (int pos = 1; pos < argc; ++pos) {
    const char* word = argv[pos];
    if (value_option(word)) {
      ++pos;  // its value, whatever it looks like
    } else if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
      return 1;
    } else if (std::strcmp(word, "--version") == 0) {
      return 2;
    }
  }
  return 0;
}

int loadConfig(int argc, char** argv, RunSettings& settings, std::string* error,
               std::vector<std::string>* warnings) {
  if (argc <= 5) return 0;
  std::string message;
  const auto refuse = [&](const std::string& text) {
    if (error) *error = text;
    return -1;
  };
  // The flags first, wherever they stand: --strict decides how the other
  // words are taken.
  for (int pos = 1; pos < argc; ++pos) {
    const Option* o = option_named(argv[pos]);
    if (o && o->value_name) {
      ++pos;
    } else if (o && o->read) {
      o->read(settings, argv[pos], nullptr, message);
    }
  }
  std::vector<std::string> notes;
  int pos = 1;
  while (pos < argc) {
    const char* word = argv[pos];
    const Option* o = option_named(word);
    if (o && !o->value_name && o->read) {
      ++pos;
      continue;
    }
    if (!o || !o->value_name) {
      if (looks_like_long_option(word)) return refuse(unknown_long_option(word));
      const std::string what = std::string("'") + word + "' is not an option";
      if (settings.strict) return refuse(what + " (--strict)");
      notes.push_back(what + "; it was skipped");
      ++pos;
      continue;
    }
    settings.named.insert(o->name);
    if (pos + 1 >= argc) return refuse(std::string("option ") + word + " needs a value");
    if (!o->read(settings, word, argv[pos + 1], message)) return refuse(message);
    pos += 2;
  }
  message = settings.check();
  if (!message.empty()) return refuse(message);
  if (settings.placebo && settings.placebo_runs == 0) settings.placebo_runs = kDefaultPlaceboRuns;
  if (warnings) *warnings = notes;
  return 1;
}

std::string RunSettings::check() const {
  if (pairs_features && pairs_file.empty()) return "option --pairs-features needs --pairs FILE";
  // The placebo runs need a table to go to, and their options a placebo.
  if (placebo) {
    if (table_file.empty()) {
      return "option --placebo needs --table FILE: the placebo runs are written there";
    }
  } else if (placebo_runs != 0 || named.count("--seed")) {
    return std::string("option ") + (placebo_runs != 0 ? "--placebo-runs" : "--seed") +
           " needs --placebo shuffle";
  }
  // Only a run that names no input at all runs on the bundled sample: one
  // that names some and forgets another would analyse a mixture.
  static const char* const kRequired[] = {"-g", "-a", "-u", "-m"};
  std::vector<std::string> missing;
  for (const char* name : kRequired) {
    if (!named.count(name)) missing.push_back(name);
  }
  if (missing.size() == 4 && !named.count("-u2")) return "";
  if (missing.empty()) return "";
  std::string list;
  for (size_t i = 0; i < missing.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
  }
  return list + (missing.size() == 1 ? " is" : " are") +
         " not given: a run that names any input file needs all of -g, -a, -u and -m "
         "(-u2 is optional; only a run naming none uses the bundled sample)";
}

std::string RunSettings::design_text() const {
  std::string text;
  for (const Option& o : kOptions) {
    if (o.design_words) text += o.design_words(*this);
  }
  return text;
}

std::string RunSettings::fingerprint() const {
  std::vector<std::pair<int, std::string>> lines;
  for (const Option& o : kOptions) {
    if (o.fingerprint_place > 0) lines.push_back({o.fingerprint_place, o.fingerprint_line(*this)});
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const auto& line : lines) {
    if (line.second.empty()) continue;
    text += (text.empty() ? "" : "\n") + line.second;
  }
  // Only a run with a design of its own has the line, so the fingerprints
  // of runs without one stay what they were.
  const std::string design = design_text();
  if (!design.empty()) text += "\n--design" + design;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, fnv1a(text));
  return hex;
}

std::vector<std::string> RunSettings::profile_files() const {
  std::vector<std::string> paths{user_profile};
  if (has_user_profile2) paths.push_back(user_profile2);
  return paths;
}

InputFiles RunSettings::input_files(bool checksums) const {
  InputFiles files;
  files.network_file = network_file;
  files.usermapfile = usermapfile;
  files.profile_files = profile_files();
  files.network_options.progress_line = !quiet;
  files.checksums = checksums;
  files.threads = parallel::usable_threads(thread_count);
  return files;
}

OutputSet RunSettings::outputs() const {
  OutputSet files;
  files.folder = outputpath;
  files.table = table_file;
  files.pairs = pairs_file;
  files.placebo_runs = placebo_runs;
  files.pairs_features = pairs_features;
  return files;
}

std::string help_text() {
  const std::string dir = default_data_dir();
  std::string t;
  t += "Usage: infpsm -g NETWORK -a ADOPTIONS -u PROFILES [-u2 PROFILES2] -m USERMAP -o OUTDIR\n";
  t += "              [--threads N] [--memory SIZE] [--table FILE]\n";
  t += "              [--pairs FILE [--pairs-thresholds LIST] [--pairs-features]]\n";
  t += "              [--save-rows DIR] [--resume] [--strict] [--quiet] [--progress]\n";
  t += "              [--no-vector-math]\n";
  t += "              [--features log] [--exposure prospective] [--match nearest]\n";
  t += "              [--caliper SD] [--placebo shuffle [--placebo-runs K] [--seed S]]\n";
  t += "Measures whether users exposed to a post through more of the people they follow\n";
  t += "repost it more often than comparable users exposed less (propensity-score\n";
  t += "matching), for six exposure windows after every post of the adoption log, and\n";
  t += "appends one line per post to OUTDIR/instance-1.txt .. instance-6.txt.\n";
  t += "\n";
  static const char* const kHeadings[] = {
      "Inputs (all four of -g, -a, -u, -m, or none of them for the bundled sample):",
      "Output:", "Designs (opt-in; see docs/validity.md; the default is the analysis above):",
      "Run:"};
  // The names take 24 columns after two blanks; the text follows them.
  constexpr size_t kNameColumns = 24;
  int section = -1;
  for (const Option& o : kOptions) {
    if (*o.help == '\0') continue;
    if (static_cast<int>(o.section) != section) {
      section = static_cast<int>(o.section);
      t += std::string(kHeadings[section]) + "\n";
    }
    std::string names = o.name;
    if (o.long_name) names += std::string(", ") + o.long_name;
    if (o.value_name) names += std::string(" ") + o.value_name;
    names.resize(std::max(names.size() + 1, kNameColumns), ' ');
    std::string help = o.help;
    for (size_t at = help.find("{DATA}"); at != std::string::npos; at = help.find("{DATA}")) {
      help.replace(at, 6, dir);
    }
    for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1)) {
      help.insert(at + 1, std::string(2 + kNameColumns, ' '));
    }
    t += "  " + names + help + "\n";
  }
  t += "\n";
  t += "Example:\n";
  t += "  infpsm -g net.txt -a adoptions.txt -u profiles.txt -m usermap.txt -o out/ \\\n";
  t += "         --table out/table.csv && infpsm-report out/table.csv --out out/\n";
  t += "\n";
  t += "Exit status: 0 done, 2 command-line error, 3 bad input, 4 output cannot be written,\n";
  t += "130 / 143 stopped by SIGINT / SIGTERM (resumable).\n";
  return t;
}

std::string version_text(const char* math_path) {
  return std::string("infpsm " INFPSM_VERSION "\n") + "exp and log: " + math_path + "\n";
}

std::string usage_text() {
  std::string text;
  text += "Generate features for VLQ" + std::string(31, ' ') + "\n";
  text += std::string(61, ' ') + "\n";
  text += "Usage: run -g NETWORKFILE -a ADOPTIONFILE -u USERPROFILE -u2 USERPROFILE2 "
          "-m USERMAPFILE -o OUTPUTPATH\n";
  text += " Options:" + std::string(52, ' ') + "\n";
  text += " -d: every d number of reposts, we will output to the disk" + std::string(52, ' ') +
          "\n";
  return text;
}

void showUsage() {
  std::fputs(usage_text().c_str(), stdout);
  std::fflush(stdout);
  std::exit(0);
}
