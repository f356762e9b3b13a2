/*
 * Tests how a command line becomes a RunSettings: which words are taken as options, which values
 * are refused and with what message, and what the defaults are. Most tests go through run(), which
 * resets the shared `parsed`, calls loadConfig and leaves the outcome there to be compared, so
 * `parsed` must be read before the next run(). The result is 1 for a line that was read, 0 for one
 * with too few words and -1 for one that was refused. Tables of cases drive most tests, and a
 * case's words or expected message are printed when it fails.
 */
#include "run/settings.h"

#include "input/datetime.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// What the last run() read.
RunSettings parsed;

// Runs loadConfig on "infpsm" followed by the words, from fresh defaults,
// into `parsed`.
int run(const std::vector<std::string>& words, std::string* error = nullptr) {
  // `parsed` outlives each call, so without this reset an option given in one case would still be
  // set in the next.
  setDefault(parsed);
  // argv points into these strings, so the vector has to be complete before the first pointer is
  // taken; a later insertion could move the strings and leave the pointers dangling.
  std::vector<std::string> storage{"infpsm"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& w : storage) argv.push_back(w.data());
  // Ends the array with a null pointer, as the argv of main ends. It is not an argument, which is
  // why the count below comes from storage and not from argv.
  argv.push_back(nullptr);
  return loadConfig(static_cast<int>(storage.size()), argv.data(), parsed, error);
}

// The sample paths are expected to be this text with a file name put directly behind it, so any
// separator has to be part of the text already.
const std::string kDir = default_data_dir();

// The four inputs a run that names any must name, put before a case's own
// words (whose values, coming later, win).
const std::vector<std::string> kInputs = {"-g", "G", "-a", "A", "-u", "U", "-m", "M"};

// The eight words added here also lift a short case over the minimum number of words, so a case
// may consist of just an option and its value, as the refused --memory sizes do.
std::vector<std::string> with_inputs(const std::vector<std::string>& words) {
  std::vector<std::string> all = kInputs;
  all.insert(all.end(), words.begin(), words.end());
  return all;
}

// What `parsed` should hold after an accepted line. The initial values are those of kInputs plus
// the defaults for the rest, so they have to change together with kInputs and setDefault.
struct Expected {
  std::string network = "G";
  std::string adoption = "A";
  std::string profile = "U";
  std::string profile2;
  bool has_profile2 = false;
  std::string usermap = "M";
  std::string output;
  int delta_value = 100;
  int threads = 0;
};

TEST(LoadConfigTest, AcceptedCommandLines) {
  struct Case {
    std::vector<std::string> words;
    Expected want;
  };
  std::vector<Case> cases;
  // Each case starts from a fresh Expected, and `change` touches just the fields its words should
  // affect. The loop below compares all the fields, so an option that spills over into another
  // setting is caught too.
  auto add = [&cases](std::vector<std::string> words, auto change) {
    Expected e;
    change(e);
    cases.push_back({std::move(words), e});
  };
  // None of the five words is an option: they are skipped, and the values from kInputs stand.
  add({"a", "b", "c", "d", "e"}, [](Expected&) {});
  add({"-g", "n", "-a", "a", "-u", "p", "-u2", "p2", "-m", "m", "-o", "out", "-d", "250"},
      [](Expected& e) {
        e.network = "n";
        e.adoption = "a";
        e.profile = "p";
        e.profile2 = "p2";
        e.has_profile2 = true;
        e.usermap = "m";
        e.output = "out/";
        e.delta_value = 250;
      });
  // The slash is added when it is missing and not doubled: \"out\" above becomes \"out/\", while
  // \"out/\" here and the bare root \"/\" below stay as they are.
  add({"-o", "out/", "x", "y", "z"}, [](Expected& e) { e.output = "out/"; });
  add({"-o", "/", "x", "y", "z"}, [](Expected& e) { e.output = "/"; });
  // -u and -u2 are whole words: neither matches the other.
  add({"-u2", "second", "-u", "first", "x"}, [](Expected& e) {
    e.profile = "first";
    e.profile2 = "second";
    e.has_profile2 = true;
  });
  // -u2x is not -u2 with something attached but an unknown word. It and \"second\" are both
  // skipped, so no second profile is set.
  add({"-u", "first", "-u2x", "second", "x"}, [](Expected& e) { e.profile = "first"; });
  // Unknown words are skipped, also before an option.
  add({"x", "-g", "net.txt", "y", "z"}, [](Expected& e) { e.network = "net.txt"; });
  // Any word is a value, even an option name; parsing goes on after it.
  add({"-g", "-a", "b", "-m", "map"}, [](Expected& e) {
    // -g consumes \"-a\" as its value, so \"b\" is a stray word and the adoption log stays \"A\"
    // from kInputs.
    e.network = "-a";
    e.usermap = "map";
  });
  // A repeated option keeps its last value. The same rule lets every case override kInputs: here
  // -g is given three times, as G, first and second.
  add({"-g", "first", "-g", "second", "x"}, [](Expected& e) { e.network = "second"; });
  // Option names are case-sensitive: -G and its \"n\" are skipped and the network stays \"G\".
  add({"-G", "n", "-o", "o", "x"}, [](Expected& e) { e.output = "o/"; });
  // -d is read leniently, unlike the thread count: no digits give 0, a leading blank and trailing
  // letters are passed over, and a number too large for an int is held at INT_MAX or INT_MIN.
  add({"-d", "abc", "x", "y", "z"}, [](Expected& e) { e.delta_value = 0; });
  add({"-d", " -12x", "x", "y", "z"}, [](Expected& e) { e.delta_value = -12; });
  add({"-d", "99999999999", "x", "y", "z"}, [](Expected& e) { e.delta_value = INT_MAX; });
  add({"-d", "-99999999999", "x", "y", "z"}, [](Expected& e) { e.delta_value = INT_MIN; });
  add({"-t", "4", "x", "y", "z"}, [](Expected& e) { e.threads = 4; });
  add({"--threads", "1", "x", "y", "z"}, [](Expected& e) { e.threads = 1; });
  // The largest count accepted, INT_MAX. One more, 2147483648, is among the refused values further
  // down.
  add({"x", "--threads", "2147483647", "y", "z"}, [](Expected& e) { e.threads = INT_MAX; });
  // -t and --threads write the same setting, so the later of the two wins whichever spelling it
  // uses: 3 is replaced by 12.
  add({"-t", "3", "-g", "n", "--threads", "12"}, [](Expected& e) {
    e.network = "n";
    e.threads = 12;
  });
  // Only the whole word is the option; a word of another form than --NAME
  // is skipped, a bare "--" too.
  add({"-threads", "0", "-tt", "-1", "--", "---", "--1"}, [](Expected&) {});

  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& w : c.words) joined += w + " ";
    // Stops at the first refused line, since comparing the fields after a failed load would only
    // add noise.
    ASSERT_EQ(run(with_inputs(c.words)), 1) << joined;
    EXPECT_EQ(parsed.network_file, c.want.network) << joined;
    EXPECT_EQ(parsed.adoption_file, c.want.adoption) << joined;
    EXPECT_EQ(parsed.user_profile, c.want.profile) << joined;
    EXPECT_EQ(parsed.user_profile2, c.want.profile2) << joined;
    EXPECT_EQ(parsed.has_user_profile2, c.want.has_profile2) << joined;
    EXPECT_EQ(parsed.usermapfile, c.want.usermap) << joined;
    EXPECT_EQ(parsed.outputpath, c.want.output) << joined;
    EXPECT_EQ(parsed.delta, c.want.delta_value) << joined;
    EXPECT_EQ(parsed.thread_count, c.want.threads) << joined;
  }
}

// --no-vector-math is a flag wherever an option may stand; as the value of
// another option it is just that value.
TEST(LoadConfigTest, NoVectorMath) {
  // In the last case -o takes the flag as its value, so vector math stays on. It is the one case
  // that tells a real parse from a plain search for the word.
  const struct {
    std::vector<std::string> words;
    bool vector_math;
  } cases[] = {
      {{"a", "b", "c", "d", "e"}, true},
      {{"--no-vector-math", "b", "c", "d", "e"}, false},
      {{"-o", "out", "--no-vector-math", "--strict"}, false},
      {{"-o", "--no-vector-math", "c", "d", "e"}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = with_inputs(c.words);
    std::string error;
    ASSERT_EQ(run(words, &error), 1) << error;
    EXPECT_EQ(parsed.vector_math, c.vector_math) << c.words[0] << " " << c.words[1];
    std::vector<std::string> storage{"infpsm"};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& w : storage) argv.push_back(w.data());
    // flag_given has to reach the same answer as loadConfig from the raw words, including the case
    // where the flag is only the value of -o. This argv has no closing null pointer, so its size
    // is the argument count.
    EXPECT_EQ(flag_given(static_cast<int>(argv.size()), argv.data(), "--no-vector-math"),
              !c.vector_math);
  }
}

// --memory takes bytes or a whole number with a binary suffix, at least
// 1 MiB; it shapes no result, so it stays out of the fingerprint and a run
// may be resumed with another budget.
TEST(LoadConfigTest, MemoryBudget) {
  ASSERT_EQ(run(with_inputs({"-o", "out"})), 1);
  EXPECT_EQ(parsed.memory_budget, DefaultMemoryBudget());
  // Taken with the same -o as the runs below, so that the budget is the only thing that differs
  // when the fingerprints are compared.
  const std::string plain = parsed.fingerprint();
  // Suffixes count in powers of 1024, in either case: 1024k is 1024 * 1024 = 1048576, the same as
  // 1M. The larger expected values are shifted as 64-bit numbers because 4 << 30 does not fit in a
  // 32-bit int.
  const struct {
    const char* value;
    std::uint64_t bytes;
  } good[] = {
      {"1048576", 1048576},        {"1M", 1048576},
      {"1024k", 1048576},          {"4G", std::uint64_t{4} << 30},
      {"3g", std::uint64_t{3} << 30}, {"2T", std::uint64_t{2} << 40},
      {"1500M", std::uint64_t{1500} << 20},
  };
  for (const auto& c : good) {
    std::string error;
    ASSERT_EQ(run(with_inputs({"-o", "out", "--memory", c.value}), &error), 1) << error;
    EXPECT_EQ(parsed.memory_budget, c.bytes) << c.value;
    EXPECT_EQ(parsed.fingerprint(), plain) << c.value;
  }
  // Both sides of the limits are covered. 1048575 is one byte short of 1 MiB and 1023K is 1047552.
  // The last two overflow 64 bits in different ways: 18446744073709551616 is 2^64 as written,
  // while 16777216T has digits that fit but a product of 2^24 * 2^40 = 2^64, which would wrap to
  // 0.
  const char* const bad[] = {"",    "0",   "1048575", "1023K", "0G",   "-1G",  "+1G", "1.5G",
                             "G",   "4GB", "4 G",     " 4G",   "4X",   "1e9",  "0x100000",
                             "18446744073709551616", "16777216T"};
  for (const char* value : bad) {
    std::string error;
    EXPECT_EQ(run(with_inputs({"--memory", value}), &error), -1) << value;
    EXPECT_EQ(error, std::string("option --memory needs a size of at least 1M (bytes, or a "
                                 "whole number with K, M, G or T), not '") +
                         value + "'");
  }
}

// The limit counts the program name: four words make five arguments and give 0, five words make
// six and are read. At 0 the settings keep their defaults, so -g net leaves the sample network in
// place.
TEST(LoadConfigTest, FiveWordsOrFewerReadNothing) {
  EXPECT_EQ(run({"-g", "net", "-a", "adopt"}), 0);
  EXPECT_EQ(parsed.network_file, kDir + "network_sample.txt");
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(run({"-o", "out", "-d", "1", "x"}), 1);
}

// A run that names no input analyses the bundled sample, without -u2.
TEST(LoadConfigTest, NoInputGivenIsTheSample) {
  // Calls loadConfig directly because run() has no way to pass on the list of warnings. The error
  // pointer is null here, which an accepted line has to tolerate.
  std::vector<std::string> warnings;
  setDefault(parsed);
  std::vector<std::string> words{"infpsm", "-o", "out", "a", "b", "c"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  ASSERT_EQ(loadConfig(static_cast<int>(words.size()), argv.data(), parsed, nullptr, &warnings),
            1);
  EXPECT_EQ(parsed.network_file, kDir + "network_sample.txt");
  EXPECT_EQ(parsed.adoption_file, kDir + "adoptions.txt");
  EXPECT_EQ(parsed.user_profile, kDir + "user_profile.txt");
  EXPECT_EQ(parsed.usermapfile, kDir + "usermapfile.txt");
  EXPECT_FALSE(parsed.has_user_profile2);
  // Skipped words are reported one by one in the order they were given, and do not turn the result
  // into a failure.
  EXPECT_EQ(warnings, (std::vector<std::string>{"'a' is not an option; it was skipped",
                                                "'b' is not an option; it was skipped",
                                                "'c' is not an option; it was skipped"}));
}

// A run that names some inputs and not others, or that holds a word of the
// form --NAME that is no option, is refused: either would otherwise give a
// full analysis of something else than was meant.
TEST(LoadConfigTest, IncompleteInputsAndUnknownLongOptionsAreErrors) {
  // The common end of the messages on missing inputs. Each case puts the missing options in front,
  // with \"is\" for one and \"are\" for several.
  const std::string tail =
      " not given: a run that names any input file needs all of -g, -a, -u and -m (-u2 is "
      "optional; only a run naming none uses the bundled sample)";
  // The words go in without kInputs, as the gaps are what is tested. Naming -u2 alone already
  // counts as naming an input, so all four others are demanded. --profiles fills the place of -u,
  // so -u is absent from its list. A short unknown word such as -u1 is merely skipped, and what
  // gets reported is the -m it left missing.
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"-g", "n", "-a", "a", "-m", "m", "-o", "out"}, "-u is" + tail},
      {{"-u2", "p2", "-o", "out", "x"}, "-g, -a, -u and -m are" + tail},
      {{"--profiles", "p", "-o", "out", "x"}, "-g, -a and -m are" + tail},
      // "-a" as -g's value names no adoption log.
      {{"-g", "-a", "b", "-m", "map", "-u", "p"}, "-a is" + tail},
      {{"-g", "n", "-a", "a", "-u", "p", "-u1", "m"}, "-m is" + tail},
      {{"-g", "n", "-a", "a", "-u", "p", "-m", "m", "--calliper", "0.2"},
       "'--calliper' is not an option (did you mean --caliper?)"},
      {{"a", "b", "c", "d", "--thread", "4"}, "'--thread' is not an option (did you mean --threads?)"},
      {{"a", "b", "c", "d", "--Quiet"}, "'--Quiet' is not an option (did you mean --quiet?)"},
      {{"a", "b", "c", "d", "--t"}, "'--t' is not an option"},
      {{"a", "b", "c", "d", "--2x"}, "'--2x' is not an option"},
      {{"a", "b", "c", "d", "---quiet"}, "'---quiet' is not an option (did you mean --quiet?)"},
      {{"a", "b", "c", "d", "--no-vector-maths"},
       "'--no-vector-maths' is not an option (did you mean --no-vector-math?)"},
      {{"a", "b", "c", "d", "--no-such-option=1"}, "'--no-such-option=1' is not an option"},
      // The unknown option is met before the inputs are counted.
      {{"-g", "n", "--usermap", "m", "x"},
       "'--usermap' is not an option (did you mean --user-map?)"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(run(c.words, &error), -1) << c.message;
    EXPECT_EQ(error, c.message);
  }
}

TEST(LoadConfigTest, MissingOrEmptyValuesAreErrors) {
  // Each case has at least five words, since a shorter line would return 0 before any option was
  // looked at. An option at the very end has no value at all, while \"\" is a value that is
  // present but empty, and the two get different messages.
  const struct {
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {{"a", "b", "c", "d", "-g"}, "option -g needs a value"},
      {{"a", "b", "c", "d", "-u2"}, "option -u2 needs a value"},
      {{"-o", "out", "-g", "n", "-d"}, "option -d needs a value"},
      {{"-o", "", "a", "b", "c"}, "option -o needs a non-empty output path"},
      {{"a", "b", "c", "d", "-t"}, "option -t needs a value"},
      {{"a", "b", "c", "d", "--threads"}, "option --threads needs a value"},
      {{"a", "b", "c", "--table", ""}, "option --table needs a file name"},
      {{"a", "b", "c", "--pairs", ""}, "option --pairs needs a non-empty path"},
      {{"a", "b", "c", "--save-rows", ""}, "option --save-rows needs a non-empty path"},
      {{"a", "b", "c", "d", "--pairs-thresholds", ""},
       "option --pairs-thresholds needs positive whole numbers separated by commas, not ''"},
      {{"a", "b", "c", "d", "--pairs-thresholds", "1,,2"},
       "option --pairs-thresholds needs positive whole numbers separated by commas, not '1,,2'"},
      {{"a", "b", "c", "d", "--pairs-thresholds", "0"},
       "option --pairs-thresholds needs positive whole numbers separated by commas, not '0'"},
      {{"a", "b", "c", "d", "--pairs-thresholds", "1,"},
       "option --pairs-thresholds needs positive whole numbers separated by commas, not '1,'"},
  };
  // The case with -g but no other input still reports the value missing after -d, so a bad option
  // is reported ahead of incomplete inputs.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(run(c.words, &error), -1) << c.message;
    EXPECT_EQ(error, c.message);
  }
}

// The thread count must be a whole number from 1 up, written as digits
// alone; anything else stops the run rather than being read leniently.
TEST(LoadConfigTest, ThreadCountsThatAreNotPositiveWholeNumbers) {
  // \"00\" consists of digits alone but is still zero, and 2147483648 is one more than an int can
  // hold. It is refused, not clamped as -d would do.
  const char* const bad[] = {"", "0", "-1", "+2", "2x", " 3", "3 ", "1.5", "0x10",
                             "2147483648", "99999999999", "00"};
  for (const char* option : {"-t", "--threads"}) {
    for (const char* value : bad) {
      const std::string shown = std::string(option) + " '" + value + "'";
      std::string error;
      // Only -g is named, so the inputs are incomplete as well; the message has to be about the
      // thread count all the same.
      EXPECT_EQ(run({"-g", "n", option, value, "x"}, &error), -1) << shown;
      EXPECT_EQ(error, std::string("option ") + option +
                           " needs a positive whole number of threads, not '" + value + "'")
          << shown;
      // Without a place for the message the answer is the same.
      EXPECT_EQ(run({"-g", "n", option, value, "x"}), -1) << shown;
    }
  }
}

// The opt-in output options, read and kept in their documented forms.
TEST(LoadConfigTest, OutputOptions) {
  ASSERT_EQ(run({"--table", "t.tsv", "--pairs", "p.csv", "--pairs-thresholds", "5,2,5",
                 "--save-rows", "rows"}),
            1);
  EXPECT_EQ(parsed.table_file, "t.tsv");
  EXPECT_EQ(parsed.pairs_file, "p.csv");
  // Thresholds come out sorted and without duplicates: \"5,2,5\" is kept as 2, 5.
  EXPECT_EQ(parsed.pairs_thresholds, (std::vector<int>{2, 5}));
  // The directory gets a closing slash, as the path given to -o does.
  EXPECT_EQ(parsed.save_rows_dir, "rows/");
  EXPECT_FALSE(parsed.pairs_features);
  ASSERT_EQ(run({"--pairs-features", "--pairs", "p.csv", "x", "y"}), 1);
  EXPECT_TRUE(parsed.pairs_features);
  // A line without output options must show the defaults again, with nothing left from the two
  // runs before it: no table, no features and the single threshold 1.
  ASSERT_EQ(run({"a", "b", "c", "d", "e"}), 1);
  EXPECT_FALSE(parsed.pairs_features);
  EXPECT_EQ(parsed.table_file, "");
  EXPECT_EQ(parsed.pairs_thresholds, (std::vector<int>{1}));
}

// The designs and the placebo, read into their settings; the defaults are
// the run's own analysis and no placebo.
TEST(LoadConfigTest, DesignAndPlaceboOptions) {
  // design_text() is empty for the default analysis, so only choices that depart from it show up
  // in the text.
  ASSERT_EQ(run({"a", "b", "c", "d", "e"}), 1);
  EXPECT_EQ(parsed.design_text(), "");
  ASSERT_EQ(run({"--features", "log", "--exposure", "prospective", "--match", "nearest",
                 "--caliper", "0.25"}),
            1);
  // The text repeats the choices as command-line words, each with a leading blank, so it can be
  // appended to other text without a separator.
  EXPECT_EQ(parsed.design_text(),
            " --features log --exposure prospective --match nearest --caliper 0.25");
  EXPECT_EQ(parsed.feature_design, FeatureDesign::kLog);
  EXPECT_EQ(parsed.exposure_design, ExposureDesign::kProspective);
  EXPECT_EQ(parsed.match_rule, MatchRule::kNearest);
  ASSERT_EQ(run({"--caliper", "1", "--caliper", "1e-1", "x"}), 1);
  EXPECT_EQ(parsed.caliper_width, 0.1);  // the later value wins
  // --placebo is accepted only together with --table. Without --placebo-runs and --seed it means
  // 99 runs from seed 1.
  ASSERT_EQ(run({"--table", "t.csv", "--placebo", "shuffle", "x"}), 1);
  EXPECT_EQ(parsed.placebo_runs, 99);
  EXPECT_EQ(parsed.placebo_seed, 1u);
  // The seed is 2^64 - 1, the largest accepted; it would not fit in a signed 64-bit number. The
  // next number up is refused in the error cases.
  ASSERT_EQ(run({"--table", "t.csv", "--placebo", "shuffle", "--placebo-runs", "7", "--seed",
                 "18446744073709551615"}),
            1);
  EXPECT_EQ(parsed.placebo_runs, 7);
  EXPECT_EQ(parsed.placebo_seed, 18446744073709551615u);
  EXPECT_EQ(parsed.design_text(),
            " --placebo shuffle --placebo-runs 7 --seed 18446744073709551615");
}

TEST(LoadConfigTest, DesignAndPlaceboErrors) {
  // The choices are matched exactly, so \"Nearest\" fails. The caliper must be a finite decimal
  // above zero: 0x1p-3 is refused although it denotes 0.125, and 1e999 because it exceeds the
  // range of a double. The last cases cover options that make sense only beside another one, such
  // as --seed without --placebo.
  const struct {
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {{"a", "b", "c", "--features", "raw"}, "option --features needs scaled or log, not 'raw'"},
      {{"a", "b", "c", "--exposure", ""},
       "option --exposure needs retrospective or prospective, not ''"},
      {{"a", "b", "c", "--match", "Nearest"}, "option --match needs greedy or nearest, not 'Nearest'"},
      {{"a", "b", "c", "--placebo", "permute"}, "option --placebo needs shuffle, not 'permute'"},
      {{"a", "b", "c", "d", "--caliper"}, "option --caliper needs a value"},
      {{"a", "b", "c", "--caliper", "0"},
       "option --caliper needs a positive decimal number of standard deviations, not '0'"},
      {{"a", "b", "c", "--caliper", "-0.2"},
       "option --caliper needs a positive decimal number of standard deviations, not '-0.2'"},
      {{"a", "b", "c", "--caliper", "0x1p-3"},
       "option --caliper needs a positive decimal number of standard deviations, not '0x1p-3'"},
      {{"a", "b", "c", "--caliper", "inf"},
       "option --caliper needs a positive decimal number of standard deviations, not 'inf'"},
      {{"a", "b", "c", "--caliper", "1e999"},
       "option --caliper needs a positive decimal number of standard deviations, not '1e999'"},
      {{"a", "b", "c", "--placebo", "shuffle"},
       "option --placebo needs --table FILE: the placebo runs are written there"},
      {{"--table", "t", "--placebo", "shuffle", "--placebo-runs", "0"},
       "option --placebo-runs needs a whole number from 1 to 100000, not '0'"},
      {{"--table", "t", "--placebo", "shuffle", "--placebo-runs", "100001"},
       "option --placebo-runs needs a whole number from 1 to 100000, not '100001'"},
      {{"--table", "t", "--placebo", "shuffle", "--seed", "18446744073709551616"},
       "option --seed needs a whole number from 0 to 18446744073709551615, not "
       "'18446744073709551616'"},
      {{"--table", "t", "--placebo", "shuffle", "--seed", "-1"},
       "option --seed needs a whole number from 0 to 18446744073709551615, not '-1'"},
      {{"a", "b", "c", "--placebo-runs", "5"}, "option --placebo-runs needs --placebo shuffle"},
      {{"a", "b", "c", "--seed", "5"}, "option --seed needs --placebo shuffle"},
      {{"a", "b", "c", "d", "--pairs-features"}, "option --pairs-features needs --pairs FILE"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(run(c.words, &error), -1) << c.message;
    EXPECT_EQ(error, c.message);
  }
}

TEST(SetDefaultTest, GivesFreshDefaultsAndTheWindowLimits) {
  RunSettings settings;
  // Values other than the defaults are put in first, so the checks below show that setDefault
  // overwrites a used object and does not rely on a new one.
  settings.outputpath = "old/";
  settings.delta = 7;
  setDefault(settings);
  EXPECT_EQ(settings.outputpath, "");
  EXPECT_FALSE(settings.has_user_profile2);
  EXPECT_EQ(settings.delta, 100);
  // The limits are compared by position, so their order matters as well as their values.
  const int want[6] = {1, 5, 10, 24, 48, 72};
  for (int w = 0; w < 6; ++w) EXPECT_EQ(timestamps[w], want[w]);
}

}  // namespace
