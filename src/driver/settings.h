#ifndef INFPSM_DRIVER_SETTINGS_H
#define INFPSM_DRIVER_SETTINGS_H

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/sweep.h"

// Settings of the run: written while the defaults are set and the command
// line is read, read-only afterwards.
extern std::string network_file;   // -g
extern std::string adoption_file;  // -a
extern std::string user_profile;   // -u
extern std::string user_profile2;  // -u2, only read when has_user_profile2
extern bool has_user_profile2;
extern std::string usermapfile;    // -m
extern std::string outputpath;     // -o, ends in "/" once given
extern int delta;                  // -d, read by nothing
extern int thread_count;           // -t / --threads; 0: every hardware thread
extern std::string table_file;     // --table; empty: no tidy table
extern std::string pairs_file;     // --pairs; empty: no pairs file
extern std::vector<int> pairs_thresholds;  // --pairs-thresholds, ascending; default {1}
extern bool pairs_features;        // --pairs-features: both users' six profile values too
extern std::string save_rows_dir;  // --save-rows, ends in "/" once given; empty: none
extern bool quiet;                 // --quiet: no per-threshold text, no loader progress
extern bool show_progress;         // --progress: the progress line on standard error
extern bool resume_run;            // --resume: finish the run recorded in -o's journal

// Opt-in designs; the defaults are the run's own analysis.
enum class FeatureDesign { kScaled, kLog };          // --features scaled|log
enum class ExposureDesign { kRetrospective, kProspective };  // --exposure
extern FeatureDesign feature_design;
extern ExposureDesign exposure_design;
extern MatchRule match_rule;       // --match greedy|nearest
extern double caliper_width;       // --caliper SD; 0: the 4 S rule
// --placebo shuffle: every post analysed placebo_runs more times with its
// repost times permuted among its adopters (--placebo-runs K, --seed S);
// the runs go to the table only.
extern int placebo_runs;           // 0: no placebo
extern std::uint64_t placebo_seed;
// The design options as given, for the journal's fingerprint; empty for the
// run's own analysis, so that its fingerprint is what it always was.
std::string design_text();

// The post counter printed and advanced by stat_one.
extern int current_post_num;

// The folder of the four default input files (ends in "/").
const char* default_data_dir();

void setDefault();

// 1: the command line was read; 0: too few words (five or fewer after the
// command name), nothing read; -1: an option lacks its value or has a bad
// one, a word --NAME is no option, or some but not all of -g, -a, -u, -m
// are given; *error (when given) says which.
// Another word that is no option is skipped and noted in *warnings (when
// given); with --strict it is an error instead.
int loadConfig(int argc, char** argv, std::string* error = nullptr,
               std::vector<std::string>* warnings = nullptr);

// 1 when --help or -h, 2 when --version stands where an option may stand
// (not as the value of another option), 0 otherwise; the first one wins.
int help_or_version(int argc, char** argv);

// The texts of --help and --version.
std::string help_text();
const char* version_text();

// The five lines of the usage text, each ending in a line break.
std::string usage_text();
// Prints the usage text and ends the process with status 0.
[[noreturn]] void showUsage();

#endif
