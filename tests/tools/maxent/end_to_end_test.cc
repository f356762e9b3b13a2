// Runs the built infpsm-maxent and compares what it writes with what the
// library gives in process for the same samples and settings.
#include <sys/wait.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maxent/maxent.h"
#include "optim/sgd.h"
#include "sample_file.h"
#include "support/command.h"
#include "support/test_files.h"

namespace {

// Six significant digits, the form in which classify prints probabilities; 0.12345678 becomes
// 0.123457. Both sides of a comparison have to round alike, so a change of the command's output
// format has to be made here too.
std::string g6(double v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// infpsm-maxent with ARGS (see run_program).
CommandResult run(const std::string& args, const std::string& stdout_path = "") {
  // The arguments travel as one string, so callers put each path through q() and leave option
  // words bare.
  return run_program(INFPSM_MAXENT_BIN, args, stdout_path);
}

// Labels "yes"/"no" from a logistic model of f0 and f1; f2..f4 are noise;
// "flag" is an indicator feature on about a third of the lines.
std::string sample_text(int rows, uint64_t seed) {
  // The text depends on rows and seed alone, so a test can count on the same samples in every run.
  // Adding, dropping or reordering a draw below changes all the samples after it.
  SplitMix64 g(seed);
  // The top 53 bits of the draw are scaled by 2^-53 (9007199254740992 is 2^53), which gives a
  // double from 0 up to but not including 1 without rounding.
  auto uniform = [&g]() { return (g.next() >> 11) * (1.0 / 9007199254740992.0); };
  std::string text;
  for (int i = 0; i < rows; i++) {
    double x[5];
    for (double& v : x) v = uniform();
    // With x[0] = 1 and x[1] = 0 the exponent term is 3.5 and p is about 0.97; with the two
    // swapped it is -3.5 and p about 0.03. In between the labels overlap, so no model can get
    // every line right.
    const double p = 1 / (1 + exp(-(4 * x[0] - 3 * x[1] - 0.5)));
    std::string line = uniform() < p ? "yes" : "no";
    char buf[32];
    for (int j = 0; j < 5; j++) {
      // Four decimals are written, while the label was drawn from the unrounded value. The command
      // and the library both start from this rounded text, so the rounding cannot make them
      // differ.
      snprintf(buf, sizeof buf, " f%d:%.4f", j, x[j]);
      line += buf;
    }
    if (uniform() < 0.33) line += " flag";
    text += line + "\n";
  }
  return text;
}

// Reads a labelled file with read_sample_file, giving the library side its samples.
std::vector<ME_Sample> samples_of(const std::string& path) {
  std::vector<ME_Sample> samples;
  std::vector<long> lines;
  std::string error;
  // EXPECT rather than ASSERT, because an ASSERT returns without a value and so cannot stand in a
  // function that returns one. After a failed read the caller goes on with whatever was collected.
  EXPECT_TRUE(read_sample_file(path, true, &samples, &lines, &error)) << error;
  return samples;
}

// GoogleTest builds a new fixture for each test, so the two sample files are written afresh every
// time and no test sees another's changes. The tests call temp() again with the same name to get
// the same path back.
class MaxentCommand : public testing::Test {
 protected:
  void SetUp() override {
    train_path = temp("train.txt");
    test_path = temp("test.txt");
    // The 300 lines matter beyond the training itself: a refusal test passes --heldout 300 and
    // expects this count in the message. The seeds differ so that the test samples are not a copy
    // of training samples.
    write_file(train_path, sample_text(300, 1));
    write_file(test_path, sample_text(80, 2));
  }
  // Samples and a reference model that the classifier refuses together:
  // 100 labels of its own and 200 from the reference exceed 256.
  void write_refused_pair() {
    // Each file stays within the limit of 256 labels when taken alone, so reading them succeeds.
    // The label names start with l and r and never coincide, so only the combination reaches 300
    // and is refused.
    std::string samples, reference;
    for (int i = 0; i < 100; i++) samples += "l" + std::to_string(i) + " x:1\n";
    for (int i = 0; i < 200; i++) reference += "r" + std::to_string(i) + "\tx\t1.000000\n";
    refused_samples = temp("refused-samples.txt");
    refused_reference = temp("refused-reference.txt");
    write_file(refused_samples, samples);
    write_file(refused_reference, reference);
  }
  // The two refused paths stay empty until write_refused_pair() is called, so a test has to call
  // it before it builds its argument strings.
  std::string train_path, test_path, refused_samples, refused_reference;
};

}  // namespace

// For each case the command trains once as a process and the library once in process, and the two
// model files must be equal byte for byte. That holds only while options and configure describe
// the same settings, defaults included.
TEST_F(MaxentCommand, EveryTrainerWritesTheModelTheLibraryTrains) {
  struct Case {
    const char* options;
    std::function<void(ME_Model&)> configure;
    const char* trainer;
    double threshold;
    // Whether the penalty or the threshold is expected to drop some of the twelve weights.
    bool sparse;
  } cases[] = {
      {"", [](ME_Model& m) { m.use_l2_regularizer(1.0); }, "lbfgs", 0, false},
      {"--l2 0.1 --heldout 30", [](ME_Model& m) { m.use_l2_regularizer(0.1); m.set_heldout(30); },
       "lbfgs", 0, false},
      {"--trainer owlqn --l1 0.02", [](ME_Model& m) { m.use_l1_regularizer(0.02); }, "owlqn", 0,
       true},
      {"--trainer=sgd --epochs 8 --l1 0.01", [](ME_Model& m) { m.use_SGD(8); m.use_l1_regularizer(0.01); },
       "sgd", 0, true},
      {"--trainer sgd --eta0 0.5 --alpha 0.9 --heldout 20",
       [](ME_Model& m) { m.use_SGD(30, 0.5, 0.9); m.set_heldout(20); }, "sgd", 0, false},
      {"--trainer gis --iterations 25", [](ME_Model& m) { m.set_GIS_iterations(25); }, "gis", 0,
       false},
      {"--threshold 0.5", [](ME_Model& m) { m.use_l2_regularizer(1.0); }, "lbfgs", 0.5, true},
  };
  for (const Case& c : cases) {
    const std::string model_path = temp("model.txt");
    const CommandResult r = run(std::string("train ") + c.options + " " + q(train_path) + " " + q(model_path));
    ASSERT_EQ(r.status, 0) << c.options << "\n" << r.err;
    const std::string from_command = read_file(model_path);

    ME_Model m;
    for (const ME_Sample& s : samples_of(train_path)) m.add_training_sample(s);
    // The settings are applied after the samples are added and before prepare_training(), so that
    // regularizer, held-out count and trainer are in place when training is prepared.
    c.configure(m);
    // The capture starts before prepare_training() because the text is later searched for as one
    // unbroken piece in the command's standard error. Whatever the preparation prints belongs to
    // that piece.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(m.prepare_training());
    // The trainer is started by its own method here. lbfgs and owlqn share the quasi-Newton call;
    // which of them runs follows from the regularizer that configure chose.
    if (std::string(c.trainer) == "sgd") {
      m.perform_SGD();
    } else if (std::string(c.trainer) == "gis") {
      m.perform_GIS(0);
    } else {
      m.perform_QUASI_NEWTON();
    }
    const std::string progress = testing::internal::GetCapturedStderr();
    const std::string library_path = temp("library-model.txt");
    // The threshold plays no part in the training above; it is applied when the model is saved.
    // The case with 0.5 therefore trains exactly like the first one and differs in the file alone.
    ASSERT_TRUE(m.save_to_file(library_path, c.threshold));
    EXPECT_EQ(from_command, read_file(library_path)) << c.options;
    // The trainers' own progress reaches the user unchanged.
    EXPECT_NE(r.err.find(progress), std::string::npos) << c.options;

    // A model file holds one weight per line, so the number of lines is the count that the summary
    // has to report.
    const std::vector<std::string> model_lines = lines_of(from_command);
    EXPECT_NE(r.out.find("trainer: " + std::string(c.trainer) + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("model: " + model_path + " (" + std::to_string(model_lines.size()) +
                         " weights)\n"),
              std::string::npos)
        << r.out;
    // Two classes times six features.
    if (c.sparse) {
      // Both bounds are needed: twelve lines would mean that nothing was removed, and none would
      // leave a model without classes.
      EXPECT_GT(model_lines.size(), 0u) << c.options;
      EXPECT_LT(model_lines.size(), 12u) << c.options;
    } else {
      EXPECT_EQ(model_lines.size(), 12u) << c.options;
    }
  }
}

// Checks the whole classify output against the library: a header, one line per sample in file
// order, then the accuracy. The model comes from the command's own training with default settings.
TEST_F(MaxentCommand, ClassifyPrintsWhatTheLoadedModelGives) {
  const std::string model_path = temp("classify-model.txt");
  ASSERT_EQ(run("train " + q(train_path) + " " + q(model_path)).status, 0);
  const CommandResult r = run("classify " + q(model_path) + " " + q(test_path));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  ME_Model m;
  ASSERT_TRUE(m.load_from_file(model_path));
  const std::vector<ME_Sample> samples = samples_of(test_path);
  const std::vector<std::string> out = lines_of(r.out);
  // The two extra lines are the header and the accuracy, so 80 samples give 82 lines.
  ASSERT_EQ(out.size(), samples.size() + 2);
  EXPECT_EQ(out[0], "# predicted\t" + m.get_class_label(0) + "\t" + m.get_class_label(1));
  int correct = 0;
  for (size_t i = 0; i < samples.size(); i++) {
    // classify() writes the predicted label into the sample it is given. Working on a copy keeps
    // the true label in samples[i] for the count two lines below.
    ME_Sample s = samples[i];
    const std::vector<double> p = m.classify(s);
    correct += s.label == samples[i].label;
    EXPECT_EQ(out[i + 1], s.label + "\t" + g6(p[0]) + "\t" + g6(p[1]));
  }
  char accuracy[96];
  // The ratio is printed with six decimals, followed by the counts; 60 right out of 80 would give
  // "# accuracy = 0.750000 (60/80)". The cast keeps the division from being done in integers.
  snprintf(accuracy, sizeof accuracy, "# accuracy = %.6f (%d/%zu)", (double)correct / samples.size(),
           correct, samples.size());
  EXPECT_EQ(out.back(), accuracy);
  EXPECT_GT(correct, 50) << "the model learnt something";

  // Without labels every token is a feature and no accuracy is printed.
  std::string unlabelled;
  for (const std::string& line : lines_of(read_file(test_path))) {
    // Cuts the label and the space after it, so "yes f0:0.1234 ..." becomes "f0:0.1234 ...". Every
    // generated line has a space after its label.
    unlabelled += line.substr(line.find(' ') + 1) + "\n";
  }
  write_file(temp("unlabelled.txt"), unlabelled);
  const CommandResult u = run("classify --no-labels " + q(model_path) + " " + q(temp("unlabelled.txt")));
  ASSERT_EQ(u.status, 0) << u.err;
  std::vector<std::string> u_out = lines_of(u.out);
  ASSERT_EQ(u_out.size(), samples.size() + 1);
  // Predictions must not depend on the true labels, so the output equals the earlier one without
  // its last line, the accuracy.
  EXPECT_EQ(u_out, std::vector<std::string>(out.begin(), out.end() - 1));
}

// A reference model has to take effect at both stages. The trained file is compared as a whole,
// while for classification the first sample stands for the rest.
TEST_F(MaxentCommand, ReferenceModelIsUsedForTrainingAndClassifying) {
  const std::string ref_path = temp("reference.txt"), model_path = temp("with-ref.txt");
  ASSERT_EQ(run("train --l2 1 " + q(train_path) + " " + q(ref_path)).status, 0);
  // The penalty differs from the one used for the reference, so the two trainings do not run with
  // identical settings.
  const CommandResult t = run("train --reference " + q(ref_path) + " --l2 5 " + q(train_path) + " " + q(model_path));
  ASSERT_EQ(t.status, 0) << t.err;

  ME_Model ref, m;
  ASSERT_TRUE(ref.load_from_file(ref_path));
  m.set_reference_model(ref);
  for (const ME_Sample& s : samples_of(train_path)) m.add_training_sample(s);
  m.use_l2_regularizer(5);
  // train() is the single call that picks the trainer from the settings, unlike the separate steps
  // used in the trainer comparison. Both ways have to agree with the command.
  m.train();
  const std::string library_path = temp("library-with-ref.txt");
  ASSERT_TRUE(m.save_to_file(library_path));
  EXPECT_EQ(read_file(model_path), read_file(library_path));

  const CommandResult c = run("classify --reference " + q(ref_path) + " " + q(model_path) + " " + q(test_path));
  ASSERT_EQ(c.status, 0) << c.err;
  ME_Model loaded;
  ASSERT_TRUE(loaded.load_from_file(model_path));
  // The reference is handed over again after loading, just as the command line repeats --reference
  // for classify.
  loaded.set_reference_model(ref);
  ME_Sample first = samples_of(test_path)[0];
  const std::vector<double> p = loaded.classify(first);
  // Index 1 is the first sample, since index 0 holds the header.
  EXPECT_EQ(lines_of(c.out)[1], first.label + "\t" + g6(p[0]) + "\t" + g6(p[1]));
}

TEST_F(MaxentCommand, RefusalsSayWhyAndLeaveTheModelFileAlone) {
  std::string many_labels;
  for (int i = 0; i < 257; i++) many_labels += "l" + std::to_string(i) + " x:1\n";
  write_file(temp("many-labels.txt"), many_labels);
  // Blank lines are skipped, so this file can be opened and read but yields no sample.
  write_file(temp("empty.txt"), "\n\n");
  write_file(temp("bad-line.txt"), "yes f0:1\nno f0:zero\n");
  write_file(temp("bad-model.txt"), "yes\tf0\t1.0\nno f0 2\n");
  write_refused_pair();
  const std::string model = temp("kept-model.txt");
  struct Case {
    std::string args;
    // 2 stands for a command line that cannot be used and 3 for input that cannot. --heldout 300
    // counts as the former although the sample count is known only after reading the file.
    int status;
    std::string message;  // the first line on standard error
  } cases[] = {
      {"train --l1 0.5 " + q(train_path) + " " + q(model), 2,
       "infpsm-maxent: --l1 applies to the owlqn and sgd trainers only"},
      {"train --trainer owlqn --l1 0.5 --l2 1 " + q(train_path) + " " + q(model), 2,
       "infpsm-maxent: --l2 applies to the lbfgs trainer only"},
      {"train --trainer sgd --l2 1 " + q(train_path) + " " + q(model), 2,
       "infpsm-maxent: --l2 applies to the lbfgs trainer only"},
      {"train --trainer owlqn " + q(train_path) + " " + q(model), 2,
       "infpsm-maxent: the owlqn trainer needs --l1 C with C > 0"},
      {"train --heldout 300 " + q(train_path) + " " + q(model), 2,
       "infpsm-maxent: --heldout 300 must be below the number of samples (300)"},
      {"train " + q(temp("empty.txt")) + " " + q(model), 3,
       "infpsm-maxent: " + temp("empty.txt") + ": no samples"},
      {"train " + q(temp("many-labels.txt")) + " " + q(model), 3,
       "infpsm-maxent: " + temp("many-labels.txt") + ":257: more than 256 labels (at label 'l256')"},
      {"train " + q(temp("bad-line.txt")) + " " + q(model), 3,
       "infpsm-maxent: " + temp("bad-line.txt") +
           ":2: feature 'f0:zero': 'zero' is not a finite number"},
      {"train " + q(temp("missing.txt")) + " " + q(model), 3,
       "infpsm-maxent: " + temp("missing.txt") + ": cannot open: No such file or directory"},
      {"train --reference " + q(temp("bad-model.txt")) + " " + q(train_path) + " " + q(model), 3,
       "infpsm-maxent: " + temp("bad-model.txt") + ":2: expected LABEL<tab>FEATURE<tab>WEIGHT"},
      {"train --reference " + q(refused_reference) + " " + q(refused_samples) + " " + q(model), 3,
       "ME_Model: the reference model brings the labels to 300; at most 256 are possible"},
      {"train", 2, "infpsm-maxent: train needs SAMPLE_FILE MODEL_FILE"},
      {"", 2, "infpsm-maxent: no command: give train or classify"},
  };
  for (const Case& c : cases) {
    // The text is put back before each case, so a command that overwrites, truncates or removes
    // the model is caught in its own case and does not disturb the next.
    write_file(model, "sentinel\n");
    const CommandResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    // Only the first line is compared because more may follow, such as the hint after a command
    // line error. at(0) throws on an empty standard error, which fails the test instead of reading
    // past the end.
    EXPECT_EQ(lines_of(r.err).at(0), c.message) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(read_file(model), "sentinel\n") << c.args;
  }
}

// The model file is opened before training, to fail early; a file that this
// opening created goes again when training does not reach it.
TEST_F(MaxentCommand, ARefusedTrainingLeavesNoModelFile) {
  write_refused_pair();
  write_file(temp("bad-line.txt"), "yes f0:1\nno f0:zero\n");
  const std::string model = temp("never-written.txt");
  struct Case {
    std::string args;
    // In the first case the library reports its reason before the command adds this closing line,
    // so here the end of the output is checked and not its beginning.
    std::string message;  // the last line on standard error
  } cases[] = {
      {"train --reference " + q(refused_reference) + " " + q(refused_samples) + " " + q(model),
       "infpsm-maxent: the classifier refused to train on " + refused_samples},
      {"train " + q(temp("bad-line.txt")) + " " + q(model),
       "infpsm-maxent: " + temp("bad-line.txt") +
           ":2: feature 'f0:zero': 'zero' is not a finite number"},
  };
  for (const Case& c : cases) {
    // Whatever an earlier case may have left is removed first; otherwise the final access() check
    // could fail for the wrong case.
    std::remove(model.c_str());
    const CommandResult r = run(c.args);
    EXPECT_EQ(r.status, 3) << c.args;
    const std::vector<std::string> err = lines_of(r.err);
    ASSERT_FALSE(err.empty()) << c.args;
    EXPECT_EQ(err.back(), c.message) << c.args;
    EXPECT_EQ(access(model.c_str(), F_OK), -1) << c.args;
  }
}

// Separates status 4, the output cannot be opened, from status 3, the input is missing or
// malformed. A malformed model is reported with its line number, while an empty one is read
// without error and then refused for having no classes.
TEST_F(MaxentCommand, InputAndOutputFailures) {
  write_file(temp("bad-model.txt"), "yes\tf0\t1.0\nno\tf0\tlots\n");
  write_file(temp("no-classes.txt"), "");
  struct Case {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"train " + q(train_path) + " /nonexistent-dir/model.txt", 4,
       "infpsm-maxent: /nonexistent-dir/model.txt: cannot open: No such file or directory"},
      {"classify " + q(temp("bad-model.txt")) + " " + q(test_path), 3,
       "infpsm-maxent: " + temp("bad-model.txt") + ":2: the weight 'lots' is not a number"},
      {"classify " + q(temp("no-classes.txt")) + " " + q(test_path), 3,
       "infpsm-maxent: " + temp("no-classes.txt") + ": the model has no classes"},
      {"classify " + q(temp("missing-model.txt")) + " " + q(test_path), 3,
       "infpsm-maxent: " + temp("missing-model.txt") + ": cannot open: No such file or directory"},
  };
  for (const Case& c : cases) {
    const CommandResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    // The whole of standard error is compared: these failures give one line, with neither the
    // usage hint nor any training progress.
    EXPECT_EQ(r.err, c.message + "\n") << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

TEST_F(MaxentCommand, AFullDiskIsAnOutputFailure) {
  // Opening /dev/full succeeds and each write to it fails with "No space left on device". Systems
  // without the device cannot produce this failure, so the test is skipped there.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string model_path = temp("model.txt");
  ASSERT_EQ(run("train " + q(train_path) + " " + q(model_path)).status, 0);
  // The newline is part of the text because it is compared both with the complete standard error
  // and, further down, with its tail.
  const std::string lost_stdout = "infpsm-maxent: standard output: cannot write: No space left on device\n";
  struct Case {
    std::string args;
    std::string stdout_path;  // empty: a file
    std::string err;
  } cases[] = {
      {"train " + q(train_path) + " /dev/full", "",
       "infpsm-maxent: /dev/full: cannot write the model\n"},
      {"classify " + q(model_path) + " " + q(test_path), "/dev/full", lost_stdout},
      {"--help", "/dev/full", lost_stdout},
  };
  for (const Case& c : cases) {
    const CommandResult r = run(c.args, c.stdout_path);
    EXPECT_EQ(r.status, 4) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  // The model reached its file before the summary was lost.
  const std::string kept = read_file(model_path);
  // Same samples and settings as the first training, so the model must come out byte for byte the
  // same although the summary cannot be written.
  const CommandResult t = run("train " + q(train_path) + " " + q(model_path), "/dev/full");
  EXPECT_EQ(t.status, 4);
  // The subtraction below is unsigned and would wrap around if standard error were shorter than
  // the message. Only the tail is compared, as the training progress comes first.
  ASSERT_GE(t.err.size(), lost_stdout.size()) << t.err;
  EXPECT_EQ(t.err.substr(t.err.size() - lost_stdout.size()), lost_stdout);
  EXPECT_EQ(read_file(model_path), kept);
}

// A bad command line, whether the reading or the rules catch it: one line
// naming what is wrong, the hint, status 2, and nothing trained or written.
TEST_F(MaxentCommand, CommandLineErrors) {
  const std::string model = temp("never.model");
  // An option that takes a value consumes the next word whatever it is: in the case of --l2
  // without a number, the path of the training file is read as C and reported as invalid.
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {"", "no command: give train or classify"},
      {"fit a b", "unknown command 'fit': give train or classify"},
      {"train " + q(train_path), "train needs SAMPLE_FILE MODEL_FILE"},
      {"train --bogus " + q(train_path) + " " + q(model), "unknown option '--bogus'"},
      {"train --l2 " + q(train_path) + " " + q(model), "--l2: '" + train_path + "' is not a valid C"},
      {"train --l2 1 --l2 2 " + q(train_path) + " " + q(model), "--l2 is given twice"},
      {"train --trainer nope " + q(train_path) + " " + q(model),
       "--trainer: NAME is lbfgs, owlqn, sgd or gis (got 'nope')"},
      {"train --trainer owlqn " + q(train_path) + " " + q(model),
       "the owlqn trainer needs --l1 C with C > 0"},
  };
  for (const Case& c : cases) {
    const CommandResult r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.err, "infpsm-maxent: " + c.message + "\nTry 'infpsm-maxent --help'.\n") << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    // No case creates this file, so it must be absent after each of them and needs no removal in
    // between.
    EXPECT_NE(access(model.c_str(), F_OK), 0) << c.args;
  }
}

TEST_F(MaxentCommand, HelpGoesToStandardOutput) {
  const CommandResult r = run("--help");
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 can match at the very start only, which makes it a test for a prefix.
  EXPECT_EQ(r.out.rfind("Usage: infpsm-maxent train", 0), 0u);
  EXPECT_EQ(r.err, "");
}

// Feature values far out of scale, a single label, a penalty or threshold
// that removes every weight: the training runs, but its model would give NaN
// probabilities or could not be loaded, so the command refuses to write it.
// Values of 1e10 are no longer out of scale for L-BFGS and OWL-QN: their
// scores pass 2^60, where the shift against overflow falls short and is
// redone; the model is written.
TEST_F(MaxentCommand, TrainingRefusesAModelThatCannotClassify) {
  using namespace std::string_literals;
  // One value towers over the others, which lie between 0 and 1. The indicator x appears under
  // both labels, so the samples have more than one feature.
  const std::string huge = "yes age:1e10 x\nno age:0.5\nyes age:0.3\nno age:0.1 x\n";
  const std::string huger = "yes age:1e200 x\nno age:0.5\nyes age:0.3\nno age:0.1 x\n";
  const std::string mild = "yes a:0.1 b\nno a:0.9\nyes a:0.2\nno a:0.8 b\n";
  // The expected messages are put together from these shared endings, so a change of wording in
  // the command is followed in one place.
  const std::string advice = "; scale the feature values, for example to [-1, 1]";
  const std::string every0 = "every weight is 0 after training";
  const std::string no_classes = "; the model would have no classes";
  write_file(temp("nan-reference.txt"), "yes\tb\t1.000000\nno\tb\tnan\n");
  write_file(temp("reference.txt"), "yes\tb\t1.000000\nno\tb\t-1.000000\n");
  struct Case {
    std::string options;
    // A std::string and not a C string: some texts contain a NUL, and with the s suffix the bytes
    // after it are kept.
    std::string samples;  // the sample file's text
    int status;
    std::string message;  // the last line on standard error, SAMPLES for the file's path
    bool model_written;
  } cases[] = {
      {"", huger, 3, "L-BFGS diverged on SAMPLES (a weight is not finite)" + advice, false},
      {"--trainer owlqn --l1 0.1", huger, 3, "OWL-QN diverged on SAMPLES (a weight is not finite)" + advice,
       false},
      {"", huge, 0, "", true},
      {"--trainer owlqn --l1 0.1", huge, 0, "", true},
      // SGD's weights stay finite, but a training sample gets probability 0.
      {"--trainer sgd", huge, 3, "SGD diverged on SAMPLES (the objective is not finite)" + advice, false},
      {"--trainer gis", huge, 3, "GIS diverged on SAMPLES (the objective is not finite)" + advice, false},
      // GIS takes the log of a zero expectation.
      {"--trainer gis", "yes a:0 b\nno b\n", 3, "GIS diverged on SAMPLES (a weight is not finite)" + advice,
       false},
      {"", "yes a:1\nyes b:2\n", 3, "SAMPLES: every training sample has the label 'yes'" + no_classes,
       false},
      // With a reference model the other class comes from there.
      {"--reference " + q(temp("reference.txt")), "yes a:1\nyes b:2\n", 0, "", true},
      {"", "yes a\nno a\n", 3, "SAMPLES: " + every0 + no_classes, false},
      {"--trainer owlqn --l1 100", mild, 3, "SAMPLES: " + every0 + " (a smaller --l1 keeps some)" + no_classes,
       false},
      {"--trainer sgd --l1 100", mild, 3, "SAMPLES: " + every0 + " (a smaller --l1 keeps some)" + no_classes,
       false},
      {"--threshold 100", mild, 3, "SAMPLES: every weight is below --threshold 100" + no_classes, false},
      {"--threshold 0.01", mild, 0, "", true},
      {"--reference " + q(temp("nan-reference.txt")), mild, 3,
       temp("nan-reference.txt") + ":2: the weight 'nan' is not finite", false},
      // Malformed sample files, refused before any training.
      {"", "yes a:1\ny\0es a:2\n"s, 3, "SAMPLES:2: NUL byte", false},
      {"", "yes a:1\nno a\0b:2\n"s, 3, "SAMPLES:2: NUL byte", false},
      {"", "yes a:1\nno a:0.5\0x\n"s, 3, "SAMPLES:2: NUL byte", false},
      {"", "yes a:1\nno fl\0ag\n"s, 3, "SAMPLES:2: NUL byte", false},
      {"", "yes a:0x1p3\nno a:1\n", 3, "SAMPLES:1: feature 'a:0x1p3': '0x1p3' is not a decimal number",
       false},
      {"", "yes a:1\nno a:1e400\n", 3, "SAMPLES:2: feature 'a:1e400': '1e400' is not a finite number",
       false},
      {"", "yes a:1e-400 b\nno a:-1e-400\nyes a:4.9e-324\n", 0, "", true},
  };
  const std::string model = temp("model.txt");
  // The index gives each case its own sample file and appears in the failure messages, because
  // several cases have the same options.
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    const Case& c = cases[i];
    const std::string samples = temp("samples" + std::to_string(i) + ".txt");
    write_file(samples, c.samples);
    std::string message = c.message;
    // Puts the real path in place of each SAMPLES, which is 7 characters long. The path is not
    // known when the table is written. The loop ends because the inserted file name is in lower
    // case and does not bring the word back.
    for (size_t p; (p = message.find("SAMPLES")) != std::string::npos;) {
      message.replace(p, 7, samples);
    }
    const std::string args = "train " + c.options + " " + q(samples) + " " + q(model);
    // Once with no model file and once over an existing one: a refusal
    // creates none and leaves the existing one as it was.
    for (bool existing : {false, true}) {
      // Both rounds start without a model, so what the first round wrote cannot be taken for the
      // result of the second.
      std::remove(model.c_str());
      if (existing) write_file(model, "sentinel\n");
      const CommandResult r = run(args);
      EXPECT_EQ(r.status, c.status) << i << ": " << args << "\n" << r.err;
      const std::string written = read_file(model);
      if (!c.model_written) {
        // access() gives 0 for a file that is there and -1 for one that is not. After a refusal
        // the answer must be the same as before the command ran.
        EXPECT_EQ(access(model.c_str(), F_OK), existing ? 0 : -1) << i << ": " << args;
        EXPECT_EQ(written, existing ? "sentinel\n" : "") << i << ": " << args;
      } else {
        // Being written is not enough: the file must also load and bring at least one class, or
        // classify could not use it.
        ME_Model m;
        EXPECT_TRUE(m.load_from_file(model)) << i << ": " << args;
        EXPECT_GT(m.num_classes(), 0) << i << ": " << args;
      }
      if (c.message.empty()) {
        EXPECT_EQ(r.err.find("infpsm-maxent"), std::string::npos) << i << ": " << r.err;
        // A successful training prints its summary on standard output, so the checks below, which
        // expect that to be empty, are for refusals only.
        continue;
      }
      const std::vector<std::string> err = lines_of(r.err);
      ASSERT_FALSE(err.empty()) << i << ": " << args;
      EXPECT_EQ(err.back(), "infpsm-maxent: " + message) << i << ": " << args;
      // One line of the command's own; the others are the trainers' progress.
      for (size_t l = 0; l + 1 < err.size(); l++) {
        EXPECT_NE(err[l].rfind("infpsm-maxent", 0), 0u) << i << ": " << err[l];
      }
      EXPECT_EQ(r.out, "") << i << ": " << args;
    }
  }
}

// The library loads NaN and infinite weights (an earlier infpsm-maxent wrote
// "-nan" itself); the command refuses them wherever it loads a model.
TEST_F(MaxentCommand, ModelsWithNonFiniteWeightsAreRefused) {
  using namespace std::string_literals;
  // A properly trained model, so that when it is used next to a bad reference or bad samples the
  // failure can come only from the other file.
  const std::string good = temp("good-model.txt");
  ASSERT_EQ(run("train " + q(train_path) + " " + q(good)).status, 0);
  write_file(temp("nul-samples.txt"), "yes f0:0.5\nno f0:0.5\0\n"s);
  struct Case {
    // The weight is quoted in the message without trailing blanks or carriage return: "inf "
    // before the line end is reported as 'inf'. The check ignores case and sign, as -nan and
    // -Infinity show.
    std::string model;  // the model file's text
    std::string line;   // where and why; "" when it loads
  } cases[] = {
      {"yes\tf0\tnan\n", ":1: the weight 'nan' is not finite"},
      {"yes\tf0\t-0.5\nno\tf0\t-nan\n", ":2: the weight '-nan' is not finite"},
      {"yes\tf0\t1\nno\tf0\t0.5\nyes\tf1\tinf \r\n", ":3: the weight 'inf' is not finite"},
      {"yes\tf0\t1\nno\tf1\t-Infinity\n", ":2: the weight '-Infinity' is not finite"},
      // The library's own refusals come first and stay as they were.
      {"yes\tf0\tinf\x1b[2J\n", ":1: the weight 'inf\\x1b[2J' is not a number"},
      {"yes\tf0\tnan\nno f0 2\n", ":2: expected LABEL<tab>FEATURE<tab>WEIGHT"},
      {"yes\tf0\t1e308\nno\tf0\t-1e308\n", ""},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    const Case& c = cases[i];
    const std::string model = temp("model" + std::to_string(i) + ".txt");
    write_file(model, c.model);
    // One text serves all three uses of the model below, so the refusal must read the same whether
    // the file is the model or the reference.
    const std::string message = "infpsm-maxent: " + model + c.line + "\n";
    const CommandResult classify = run("classify " + q(model) + " " + q(test_path));
    const CommandResult reference = run("classify --reference " + q(model) + " " + q(good) + " " +
                                        q(test_path));
    const std::string trained = temp("trained.txt");
    // Removed for every case, so that the last check of the loop shows what this training did and
    // not an earlier one.
    std::remove(trained.c_str());
    const CommandResult train =
        run("train --reference " + q(model) + " " + q(train_path) + " " + q(trained));
    // Weights of 1e308 are close to the largest double but finite, so both classifications have to
    // succeed. The outcome of the training is not judged for this case.
    if (c.line.empty()) {
      EXPECT_EQ(classify.status, 0) << i << ": " << classify.err;
      EXPECT_EQ(reference.status, 0) << i << ": " << reference.err;
      continue;
    }
    for (const CommandResult* r : {&classify, &reference, &train}) {
      EXPECT_EQ(r->status, 3) << i;
      EXPECT_EQ(r->err, message) << i;
      EXPECT_EQ(r->out, "") << i;
    }
    EXPECT_EQ(access(trained.c_str(), F_OK), -1) << i;
  }
  // Here the model is good and the NUL stands at the end of the second sample line, so the message
  // names the sample file.
  const CommandResult nul = run("classify " + q(good) + " " + q(temp("nul-samples.txt")));
  EXPECT_EQ(nul.status, 3);
  EXPECT_EQ(nul.err, "infpsm-maxent: " + temp("nul-samples.txt") + ":2: NUL byte\n");
  EXPECT_EQ(nul.out, "");
}
