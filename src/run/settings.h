#ifndef INFPSM_RUN_SETTINGS_H
#define INFPSM_RUN_SETTINGS_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "analysis/sweep.h"
#include "input/inputs.h"
#include "output/output_set.h"
#include "run/exposure.h"
#include "run/memory_budget.h"

// Every option of a run, with its default. Made by setDefault and
// loadConfig, then passed (read-only) to what needs it; kOptions in
// settings.cc says how each is read, shown in --help and fingerprinted.
struct RunSettings {
  std::string network_file;   // -g
  std::string adoption_file;  // -a
  std::string user_profile;   // -u
  std::string user_profile2;  // -u2, only read when has_user_profile2
  bool has_user_profile2 = false;
  std::string usermapfile;    // -m
  std::string outputpath;     // -o, ends in "/" once given
  int delta = 100;            // -d, read by nothing (kept: run/documented_interface.h)
  int thread_count = 0;       // -t / --threads; 0: every hardware thread
  // --memory SIZE: what the posts in analysis may hold at once (bytes)
  std::uint64_t memory_budget = DefaultMemoryBudget();
  std::string table_file;     // --table; empty: no tidy table
  std::string pairs_file;     // --pairs; empty: no pairs file
  std::vector<int> pairs_thresholds{1};  // --pairs-thresholds, ascending
  bool pairs_features = false;  // --pairs-features: both users' six profile values too
  std::string save_rows_dir;  // --save-rows, ends in "/" once given; empty: none
  bool strict = false;        // --strict: a word that is no option is an error
  bool quiet = false;         // --quiet: no per-threshold text, no loader progress
  bool show_progress = false;  // --progress: the progress line on standard error
  bool resume_run = false;    // --resume: finish the run recorded in -o's journal
  // false with --no-vector-math: exp and log by the library's calls, not the
  // vector code (the same bits either way)
  bool vector_math = true;
  FeatureDesign feature_design = FeatureDesign::kScaled;
  ExposureDesign exposure_design = ExposureDesign::kRetrospective;
  MatchRule match_rule = MatchRule::kGreedy;  // --match greedy|nearest
  double caliper_width = 0;   // --caliper SD; 0: the 4 S rule
  // --placebo shuffle: every post analysed placebo_runs more times with its
  // repost times permuted among its adopters (--placebo-runs K, --seed S);
  // the runs go to the table only.
  bool placebo = false;
  int placebo_runs = 0;       // 0: no placebo
  std::uint64_t placebo_seed = 1;
  // The options the command line named (by their first name: "-g",
  // "--seed"), for the checks between options.
  std::set<std::string> named;

  // The checks between options, once all are read: empty, or the message.
  std::string check() const;

  // The -u and -u2 files, in that order.
  std::vector<std::string> profile_files() const;
  // What load_inputs reads: the network, the user map and the profiles; the
  // network's progress line unless --quiet; with checksums, every file's
  // checksum.
  InputFiles input_files(bool checksums = false) const;
  // The files this run appends to.
  OutputSet outputs() const;
  // The design options as given, for the fingerprint and the run's record;
  // empty for the run's own analysis, so that its fingerprint is what it
  // always was.
  std::string design_text() const;
  // The fingerprint of the inputs and the options that shape the files,
  // kept in the journal so that --resume finishes only the same run.
  std::string fingerprint() const;
};

// The folder of the four default input files (ends in "/").
const char* default_data_dir();

// The defaults: the bundled sample's four files, the rest as RunSettings
// has them; also readies the windows' time stamps.
void setDefault(RunSettings& settings);

// 1: the command line was read; 0: too few words (five or fewer after the
// command name), nothing read; -1: an option lacks its value or has a bad
// one, a word --NAME is no option, or some but not all of -g, -a, -u, -m
// are given; *error (when given) says which.
// Another word that is no option is skipped and noted in *warnings (when
// given); with --strict it is an error instead.
int loadConfig(int argc, char** argv, RunSettings& settings, std::string* error = nullptr,
               std::vector<std::string>* warnings = nullptr);

// 1 when --help or -h, 2 when --version stands where an option may stand
// (not as the value of another option), 0 otherwise; the first one wins.
int help_or_version(int argc, char** argv);

// Whether the word flag stands where an option may stand (not as the value
// of another option).
bool flag_given(int argc, char** argv, const char* flag);

// The texts of --help and --version; math_path names how exp and log are
// computed (vecmath::PathName).
std::string help_text();
std::string version_text(const char* math_path);

// The five lines of the usage text, each ending in a line break.
std::string usage_text();
// Prints the usage text and ends the process with status 0.
[[noreturn]] void showUsage();

#endif
