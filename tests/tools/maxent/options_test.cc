/*
 * Feeds command lines to the option parser in process and compares the resulting settings or the
 * exact error text. Each line is split into words, parsed and, unless it asks for help, validated;
 * an empty error stands for acceptance. Parsing covers spelling and the form of values, validation
 * the ranges and which option goes with which command or trainer. The messages are compared
 * without the program name and hint that the command puts around them.
 */
#include "options.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Splits at white space only, without any quoting, so a test line cannot hold an empty argument or
// one with a space. An empty line gives no words at all, which is the case of a missing command.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// Returns the error, or "" if the line is accepted. Validation runs only after successful parsing,
// so the first failure is the one reported, and it is skipped for --help, which needs no file
// names.
std::string check(const std::string& command_line, MaxentOptions* o) {
  std::string error;
  const bool ok = parse_maxent_options(words(command_line), o, error) &&
                  (o->help || validate_maxent_options(*o, error));
  // A failure always says why, and only a failure does.
  EXPECT_EQ(ok, error.empty()) << command_line;
  return error;
}

}  // namespace

TEST(MaxentOptions, Defaults) {
  MaxentOptions o;
  ASSERT_EQ(check("train in.txt out.model", &o), "");
  EXPECT_EQ(o.trainer, "lbfgs");
  EXPECT_EQ(o.l2, 1.0);
  EXPECT_EQ(o.l1, 0.0);
  EXPECT_EQ(o.epochs, 30);
  EXPECT_EQ(o.eta0, 1.0);
  EXPECT_EQ(o.alpha, 0.85);
  EXPECT_EQ(o.iterations, 200);
  EXPECT_EQ(o.heldout, 0);
  EXPECT_EQ(o.threshold, 0.0);
  EXPECT_EQ(o.sample_path, "in.txt");
  EXPECT_EQ(o.model_path, "out.model");
  // The two commands take their files in opposite order: train names the samples first and
  // classify the model.
  MaxentOptions c;
  ASSERT_EQ(check("classify m.model s.txt", &c), "");
  EXPECT_EQ(c.model_path, "m.model");
  EXPECT_EQ(c.sample_path, "s.txt");
}

TEST(MaxentOptions, ValuesInBothSpellingsAndAnywhere) {
  MaxentOptions o;
  ASSERT_EQ(check("train --trainer=sgd in.txt --epochs 7 --eta0=0.5 out --alpha 1 --l1 0.01 "
                  "--heldout=3 --threshold 1e-3",
                  &o),
            "");
  EXPECT_EQ(o.trainer, "sgd");
  EXPECT_EQ(o.epochs, 7);
  EXPECT_EQ(o.eta0, 0.5);
  // 1 is the upper end of the permitted range and is itself allowed; 1.5 and 0 are refused further
  // down.
  EXPECT_EQ(o.alpha, 1.0);
  EXPECT_EQ(o.l1, 0.01);
  EXPECT_EQ(o.heldout, 3);
  // 1e-3 and 0.001 are read as the same double, so an exact comparison is right here.
  EXPECT_EQ(o.threshold, 0.001);
  EXPECT_EQ(o.sample_path, "in.txt");
  EXPECT_EQ(o.model_path, "out");
  // After a bare -- words that begin with a dash are file names and no longer options.
  MaxentOptions dash;
  ASSERT_EQ(check("train -- -in- -out-", &dash), "");
  EXPECT_EQ(dash.sample_path, "-in-");
}

TEST(MaxentOptions, RefusedCommandLines) {
  struct Case {
    // Control bytes are written as hex escapes, which end at the first character that is no hex
    // digit: "\x01gus" is the byte 1 followed by "gus". The message has to show that byte as the
    // four visible characters \x01.
    const char* line;
    const char* error;
  } cases[] = {
      {"", "no command: give train or classify"},
      {"fit a b", "unknown command 'fit': give train or classify"},
      {"f\x1b[2Jit a b", "unknown command 'f\\x1b[2Jit': give train or classify"},
      {"train --bo\x01gus 1 a b", "unknown option '--bo\\x01gus'"},
      {"train a", "train needs SAMPLE_FILE MODEL_FILE"},
      {"classify a b c", "classify needs MODEL_FILE SAMPLE_FILE"},
      {"train --bogus 1 a b", "unknown option '--bogus'"},
      {"train a b --l2", "--l2 needs a value C"},
      {"train --l2 x a b", "--l2: 'x' is not a valid C"},
      {"train --l2 nan a b", "--l2: 'nan' is not a valid C"},
      {"train --trainer sgd --epochs 2.5 a b", "--epochs: '2.5' is not an integer"},
      {"train --heldout 99999999999 a b", "--heldout: '99999999999' is not an integer"},
      {"train --l2 1 --l2 2 a b", "--l2 is given twice"},
      {"classify --no-labels=yes m s", "--no-labels takes no value"},
      {"train --trainer newton a b", "--trainer: NAME is lbfgs, owlqn, sgd or gis (got 'newton')"},
      // L1 and L2 together, and SGD with L2, are refused by the trainer table.
      {"train --l1 0.1 a b", "--l1 applies to the owlqn and sgd trainers only"},
      {"train --trainer owlqn --l1 0.1 --l2 1 a b", "--l2 applies to the lbfgs trainer only"},
      {"train --trainer sgd --l2 0.5 a b", "--l2 applies to the lbfgs trainer only"},
      {"train --trainer owlqn a b", "the owlqn trainer needs --l1 C with C > 0"},
      {"train --trainer owlqn --l1 0 a b", "--l1 must satisfy C > 0 with owlqn, C >= 0 with sgd"},
      {"train --trainer sgd --l1 -1 a b", "--l1 must satisfy C > 0 with owlqn, C >= 0 with sgd"},
      {"train --l2 -0.5 a b", "--l2 must satisfy C >= 0"},
      {"train --trainer sgd --epochs 0 a b", "--epochs must satisfy N >= 1"},
      {"train --trainer sgd --eta0 0 a b", "--eta0 must satisfy X > 0"},
      {"train --trainer sgd --alpha 1.5 a b", "--alpha must satisfy 0 < X <= 1"},
      {"train --trainer sgd --alpha 0 a b", "--alpha must satisfy 0 < X <= 1"},
      {"train --epochs 5 a b", "--epochs applies to the sgd trainer only"},
      {"train --trainer sgd --iterations 5 a b", "--iterations applies to the gis trainer only"},
      {"train --trainer gis --iterations 0 a b", "--iterations must satisfy N >= 1"},
      {"train --heldout -1 a b", "--heldout must satisfy 0 <= N < the number of samples"},
      {"train --threshold -1 a b", "--threshold must satisfy X >= 0"},
      {"train --no-labels a b", "--no-labels applies to classify only"},
      {"classify --heldout 2 m s", "--heldout applies to train only"},
      {"classify --trainer sgd m s", "--trainer applies to train only"},
  };
  for (const Case& c : cases) {
    // A new object for each line, so no value set by one case is still there for the next.
    MaxentOptions o;
    EXPECT_EQ(check(c.line, &o), c.error) << c.line;
  }
}

TEST(MaxentOptions, HelpWinsAndTheUsageShowsEveryDefault) {
  MaxentOptions o;
  // Words are read from left to right, and an unknown option ahead of --help still ends the
  // parsing with an error.
  EXPECT_EQ(check("train --bogus --help", &o), "unknown option '--bogus'");
  MaxentOptions h;
  EXPECT_EQ(check("train --help", &h), "");
  EXPECT_TRUE(h.help);
  const std::string usage = maxent_usage();
  // The defaults in this list are also checked as values in the Defaults test, so changing one
  // means changing the usage text and both tests.
  for (const char* text : {"--trainer NAME", "default: lbfgs", "--l2 C", "--l1 C", "--epochs N",
                           "default: 30", "--eta0 X", "--alpha X", "default: 0.85",
                           "--iterations N", "default: 200", "--heldout N", "--reference FILE",
                           "--threshold X", "--no-labels"}) {
    EXPECT_NE(usage.find(text), std::string::npos) << text;
  }
}
