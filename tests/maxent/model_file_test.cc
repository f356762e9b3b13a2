/*
 * Checks how an ME_Model takes its weights from text files and in-memory tables, and how it writes
 * them back out. A typical case fills a model with load_from_array, train or load_from_file, then
 * compares the bytes of a saved file, the list from features_of, or the result of classify. File
 * and table rows alike carry a label, a feature text and a weight, and a table ends at a row
 * labelled "///". Cases that feed in bad input load a small model first, so that they can show a
 * refused load leaves it as it was.
 */
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maxent/maxent.h"
#include "problems.h"
#include "support/test_files.h"

namespace {

// Each entry is ((label, feature), weight). Comparing two lists also compares their order, so the
// expected lists below must follow the order in which get_features returns entries.
typedef std::list<std::pair<std::pair<std::string, std::string>, double>> FeatureList;

// ctest runs the cases as parallel processes (and other checkouts may run
// them too): every process has its own directory, removed when it ends, and
// every case its own files in it.
std::string temp_path(const std::string& name) {
  // Being a function-local static, the directory is made on the first call and shared by later
  // calls in the process.
  static const TempDir dir;
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  // There is a current test only while one runs, so this must be called from inside a test body.
  // The same name within one case gives the same path, which lets a loop overwrite its file on
  // each round.
  return dir.file(std::string(info->test_suite_name()) + "_" + info->name() + "_" + name);
}

FeatureList features_of(ME_Model& m) {
  FeatureList fl;
  m.get_features(fl);
  return fl;
}

}  // namespace

TEST(SaveToFile, WritesNonZeroWeightsAtOrAboveTheThreshold) {
  ME_Model m;
  const ME_Model_Data table[] = {{"treated", "1", 0.25}, {"untreated", "1", 0}, {"///", "", 0}};
  ASSERT_TRUE(m.load_from_array(table));
  const std::string path = temp_path("threshold");
  ASSERT_TRUE(m.save_to_file(path));
  EXPECT_EQ(read_file(path), "treated\t1\t0.250000\n");
  // The only nonzero weight, 0.25, lies below 0.3, so the save succeeds with no rows and must also
  // clear what the first save left at this path.
  ASSERT_TRUE(m.save_to_file(path, 0.3));
  EXPECT_EQ(read_file(path), "");
  // get_features lists the zero weight that the file leaves out.
  EXPECT_EQ(features_of(m), (FeatureList{{{"treated", "1"}, 0.25}, {{"untreated", "1"}, 0.0}}));
}

TEST(SaveToFile, OrdersByFeatureNameThenClass) {
  ME_Model m;
  // Feature texts sort by byte value, so "Beta" comes before "alpha". Rows that share a feature
  // follow class id, not label text: b appears first in the table and gets the lower id, hence b
  // before a under "zeta".
  const ME_Model_Data table[] = {{"b", "zeta", 1}, {"a", "zeta", 2}, {"a", "alpha", -3},
                                 {"b", "Beta", 4}, {"///", "", 0}};
  ASSERT_TRUE(m.load_from_array(table));
  const std::string path = temp_path("order");
  ASSERT_TRUE(m.save_to_file(path));
  EXPECT_EQ(read_file(path),
            "b\tBeta\t4.000000\n"
            "a\talpha\t-3.000000\n"
            "b\tzeta\t1.000000\n"
            "a\tzeta\t2.000000\n");
}

TEST(SaveToFile, ReportsAFileThatCannotBeWritten) {
  ME_Model m;
  const ME_Model_Data table[] = {{"a", "x", 1}, {"///", "", 0}};
  ASSERT_TRUE(m.load_from_array(table));
  EXPECT_FALSE(m.save_to_file("/nonexistent-dir/model.txt"));
}

TEST(SaveToFile, ReportsAFullDisk) {
  // On Linux this device opens normally but fails writes for lack of space. With buffered output
  // and a file this small, the error may show up only at the flush or close, so save_to_file has
  // to check those too.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ME_Model m;
  const ME_Model_Data table[] = {{"a", "x", 1}, {"///", "", 0}};
  ASSERT_TRUE(m.load_from_array(table));
  EXPECT_FALSE(m.save_to_file("/dev/full")) << "a full disk is a failure";
}

TEST(ModelFile, RoundTripKeepsTheModelWithinItsSixDecimals) {
  const std::vector<ME_Sample> samples = random_problem(200, 4, 3, 3, 17);
  ME_Model trained;
  trained.use_l2_regularizer(0.5);
  trained.train(samples);
  const std::string path = temp_path("roundtrip");
  ASSERT_TRUE(trained.save_to_file(path));
  ME_Model loaded;
  ASSERT_TRUE(loaded.load_from_file(path));
  ASSERT_EQ(loaded.num_classes(), trained.num_classes());
  const FeatureList a = features_of(trained), b = features_of(loaded);
  ASSERT_EQ(a.size(), b.size());
  for (FeatureList::const_iterator i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    EXPECT_EQ(i->first, j->first);
    // Six decimals put a written weight at most half of 0.000001 away from the original, which is
    // the 5e-7 allowed here.
    EXPECT_NEAR(i->second, j->second, 5e-7);
  }
  for (size_t i = 0; i < 20; i++) {
    // classify stores the winning label in the sample it is given, so each model gets its own copy
    // and the two labels can be compared afterwards.
    ME_Sample x = samples[i], y = samples[i];
    const std::vector<double> p = trained.classify(x);
    const std::vector<double> q = loaded.classify(y);
    ASSERT_EQ(q.size(), p.size());
    for (int c = 0; c < trained.num_classes(); c++) {
      // The loaded model numbers its classes by their order in the file, which need not match the
      // trained ids, so the probability is looked up through the label.
      EXPECT_NEAR(p[c], q[loaded.get_class_id(trained.get_class_label(c))], 1e-5);
    }
    EXPECT_EQ(x.label, y.label);
  }
  // Saving the loaded model again gives the same file.
  const std::string again = temp_path("roundtrip2");
  ASSERT_TRUE(loaded.save_to_file(again));
  // Equal bytes need more than equal weights: rows sharing a feature are ordered by class id, so
  // the ids given out on loading must lead to the same row order.
  EXPECT_EQ(read_file(again), read_file(path));
}

TEST(ModelFile, WeightsAreReadInDoublePrecision) {
  struct Case {
    double weight;
    const char* text;
    double read_back;
  } cases[] = {
      {0.1234567, "0.123457", 0.123457},  // not the float 0.12345699965953827
      {123456.789012345, "123456.789012", 123456.789012},
      {-0.0000004, "-0.000000", -0.0},
      {-2.5, "-2.500000", -2.5},
  };
  for (const Case& c : cases) {
    ME_Model m;
    const ME_Model_Data table[] = {{"a", "x", c.weight}, {"///", "", 0}};
    ASSERT_TRUE(m.load_from_array(table));
    const std::string path = temp_path("precision");
    ASSERT_TRUE(m.save_to_file(path));
    EXPECT_EQ(read_file(path), std::string("a\tx\t") + c.text + "\n");
    ME_Model loaded;
    ASSERT_TRUE(loaded.load_from_file(path));
    ASSERT_EQ(loaded._weights.size(), 1u);
    // The comparison is exact: 0.1234567 is saved as "0.123457" and must come back as the double
    // nearest to that text.
    EXPECT_EQ(loaded._weights[0], c.read_back) << c.text;
    // -0.0 equals 0.0 under ==, so the sign of the weight saved as "-0.000000" needs a check of
    // its own.
    EXPECT_EQ(std::signbit(loaded._weights[0]), std::signbit(c.read_back)) << c.text;
  }
}

TEST(ModelFile, ClassIdsFollowTheFileAndOddTextsSurvive) {
  // A feature name with a tab (the label ends at the first tab, the weight
  // starts after the last), a very long name, and Windows line ends.
  const std::string long_name(3000, 'n');
  const std::string path = temp_path("texts");
  write_file(path, "second\tx\t1.5\r\nfirst\tx\t-1\nfirst\ta\tb\t2\n" + std::string("second\t") +
                      long_name + "\t0.5\n");
  ME_Model m;
  ASSERT_TRUE(m.load_from_file(path));
  EXPECT_EQ(m.get_class_label(0), "second");
  EXPECT_EQ(m.get_class_label(1), "first");
  // The order is by feature text, "a\tb", then the run of n, then "x". The two "x" entries follow
  // class id, so "second" (0) precedes "first" (1).
  EXPECT_EQ(features_of(m), (FeatureList{{{"first", "a\tb"}, 2.0},
                                         {{"second", long_name}, 0.5},
                                         {{"second", "x"}, 1.5},
                                         {{"first", "x"}, -1.0}}));
  ME_Sample s;
  s.add_feature("a\tb", 1.0);
  EXPECT_EQ(m.classify(s).size(), 2u);
  // The sample's one feature has a weight only for "first", 2.0, which lifts that class above
  // "second".
  EXPECT_EQ(s.label, "first");
}

TEST(ModelFile, MalformedFilesAreRefusedAndLeaveTheModelAlone) {
  std::string many_labels;
  for (int i = 0; i < 257; i++) many_labels += "l" + std::to_string(i) + "\tx\t1\n";
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // after "PATH:"
  } cases[] = {
      {"no tab", "a\tx\t1\njunk\n", "2: expected LABEL<tab>FEATURE<tab>WEIGHT"},
      {"one tab", "a\t1.0\n", "1: expected LABEL<tab>FEATURE<tab>WEIGHT"},
      {"empty line", "a\tx\t1\n\nb\tx\t2\n", "2: expected LABEL<tab>FEATURE<tab>WEIGHT"},
      {"not a number", "a\tx\tlots\n", "1: the weight 'lots' is not a number"},
      {"trailing junk", "a\tx\t0.5kg\n", "1: the weight '0.5kg' is not a number"},
      {"empty weight", "a\tx\t\n", "1: the weight '' is not a number"},
      {"out of range", "a\tx\t1e999\n", "1: the weight '1e999' is not a number"},
      {"a control byte", "a\tx\t1\x1b[2J\n", "1: the weight '1\\x1b[2J' is not a number"},
      {"a repeated pair with control bytes", "a\r\tx\a\t1\na\r\tx\a\t2\n",
       "2: label 'a\\r' with feature 'x\\x07' repeats the pair of line 1"},
      {"repeated pair", "a\tx\t1\nb\tx\t2\na\tx\t3\n",
       "3: label 'a' with feature 'x' repeats the pair of line 1"},
      {"257 labels", many_labels, "257: more than 256 labels (at label 'l256')"},
  };
  for (const Case& c : cases) {
    ME_Model m;
    const ME_Model_Data table[] = {{"keep", "me", 0.75}, {"///", "", 0}};
    ASSERT_TRUE(m.load_from_array(table));
    const std::string path = temp_path("bad");
    write_file(path, c.text);
    // The overload without an error argument reports to stderr with an "ME_Model: " prefix; the
    // other hands back the same text without prefix or newline. File lines count from 1, and
    // control bytes in quoted text appear escaped.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m.load_from_file(path)) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ME_Model: " + path + ":" + c.message + "\n")
        << c.name;
    std::string error;
    EXPECT_FALSE(m.load_from_file(path, error)) << c.name;
    EXPECT_EQ(error, path + ":" + c.message) << c.name;
    // Checked after both failed loads, so neither overload may have replaced or partly filled the
    // model.
    EXPECT_EQ(features_of(m), (FeatureList{{{"keep", "me"}, 0.75}})) << c.name;
    EXPECT_EQ(m.num_classes(), 1) << c.name;
  }
}

TEST(ModelFile, AFileThatCannotBeOpenedChangesNothing) {
  ME_Model m;
  const ME_Model_Data table[] = {{"keep", "me", 0.75}, {"///", "", 0}};
  ASSERT_TRUE(m.load_from_array(table));
  const std::string path = temp_path("does-not-exist");
  // Makes sure the path is absent, whatever an earlier run may have left.
  std::remove(path.c_str());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(m.load_from_file(path));
  // Unlike a malformed file, one that cannot be opened prints nothing; the reason is available
  // through the error argument.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::string error;
  EXPECT_FALSE(m.load_from_file(path, error));
  EXPECT_EQ(error, path + ": cannot open: No such file or directory");
  EXPECT_EQ(m.num_classes(), 1);
  EXPECT_EQ(m._weights, std::vector<double>{0.75});
}

TEST(ModelFile, EmptyFileGivesAModelWithoutClasses) {
  const std::string path = temp_path("empty");
  write_file(path, "");
  ME_Model m;
  // An empty file is a valid model with no classes, not an error, and classify then returns no
  // probabilities.
  ASSERT_TRUE(m.load_from_file(path));
  EXPECT_EQ(m.num_classes(), 0);
  ME_Sample s;
  EXPECT_TRUE(m.classify(s).empty());
}

TEST(LoadFromArray, EndMarkerFirstLeavesNoClasses) {
  ME_Model m;
  // The end marker is recognised by its label before the feature text matters, so a null feature
  // is accepted here, while an ordinary row with one is refused.
  const ME_Model_Data table[] = {{"///", nullptr, 0}};
  ASSERT_TRUE(m.load_from_array(table));
  EXPECT_TRUE(m._weights.empty());
  EXPECT_EQ(m.num_classes(), 0);
}

TEST(LoadFromArray, ReplacesWhatATrainedModelHeld) {
  ME_Model m;
  m.train(random_problem(50, 3, 2, 3, 2));
  ASSERT_EQ(m.num_classes(), 3);
  const ME_Model_Data table[] = {{"yes", "x", 2.0}, {"no", "x", -2.0}, {"///", "", 0}};
  ASSERT_TRUE(m.load_from_array(table));
  EXPECT_EQ(m.num_classes(), 2);
  // An unknown label gives -1, which shows that the trained classes are gone.
  EXPECT_EQ(m.get_class_id("c0"), -1);
  EXPECT_EQ(features_of(m), (FeatureList{{{"yes", "x"}, 2.0}, {{"no", "x"}, -2.0}}));
  ME_Sample s;
  s.add_feature("x", 1.0);
  s.add_feature("r0", 5.0);  // a feature of the old model: unknown now
  const std::vector<double> p = m.classify(s);
  // The scores are 2 for "yes" and -2 for "no", so p is e^2 / (e^2 + e^-2) = 1 / (1 + e^-4), about
  // 0.982. The unknown "r0" adds nothing, even with value 5.
  EXPECT_DOUBLE_EQ(p[0], 1 / (1 + exp(-4.0)));
  EXPECT_EQ(s.label, "yes");
}

TEST(LoadFromArray, MalformedTablesAreRefused) {
  std::vector<std::string> names;
  for (int i = 0; i < 257; i++) names.push_back("l" + std::to_string(i));
  std::vector<ME_Model_Data> many;
  // The rows keep pointers into the strings of names, so names must be complete before this loop
  // and stay unchanged while many is in use.
  for (const std::string& n : names) many.push_back({n.c_str(), "x", 1.0});
  many.push_back({"///", "", 0});
  const ME_Model_Data repeated[] = {{"a", "x", 1}, {"a", "y", 2}, {"a", "x", 3}, {"///", "", 0}};
  const ME_Model_Data no_feature[] = {{"a", nullptr, 1}, {"///", "", 0}};
  struct Case {
    const ME_Model_Data* table;
    const char* message;
  } cases[] = {
      {repeated, "ME_Model: table row 2: label 'a' with feature 'x' repeats the pair of row 0\n"},
      {many.data(), "ME_Model: table row 256: more than 256 labels (at label 'l256')\n"},
      {no_feature, "ME_Model: table row 0: no feature text\n"},
  };
  for (const Case& c : cases) {
    ME_Model m;
    const ME_Model_Data keep[] = {{"keep", "me", 0.75}, {"///", "", 0}};
    ASSERT_TRUE(m.load_from_array(keep));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m.load_from_array(c.table));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(features_of(m), (FeatureList{{{"keep", "me"}, 0.75}}));
  }
}
