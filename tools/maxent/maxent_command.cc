#include "maxent_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "maxent/maxent.h"
#include "sample_file.h"

namespace {

const char* const PROGRAM = "infpsm-maxent";

std::string format(const char* fmt, double value) {
  char buf[64];
  snprintf(buf, sizeof buf, fmt, value);
  return buf;
}

bool load_model(const std::string& path, ME_Model* model, std::ostream& err) {
  std::string error;
  if (model->load_from_file(path, &error)) return true;
  err << PROGRAM << ": " << error << "\n";
  return false;
}

// Removes the file when it goes out of scope, unless told to keep it.
class CreatedFile {
 public:
  explicit CreatedFile(std::string path) : path_(std::move(path)) {}
  ~CreatedFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  CreatedFile(const CreatedFile&) = delete;
  CreatedFile& operator=(const CreatedFile&) = delete;
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

int count_saved(ME_Model& model, double threshold) {
  std::list<std::pair<std::pair<std::string, std::string>, double>> fl;
  model.get_features(fl);
  int n = 0;
  for (const auto& f : fl) n += f.second != 0 && !(fabs(f.second) < threshold);
  return n;
}

}  // namespace

int run_train(const MaxentOptions& o, std::ostream& out, std::ostream& err) {
  std::vector<ME_Sample> samples;
  std::vector<long> lines;
  std::string error;
  if (!read_sample_file(o.sample_path, true, &samples, &lines, &error)) {
    err << PROGRAM << ": " << error << "\n";
    return EXIT_BAD_INPUT;
  }
  // train() would refuse these silently; say so instead.
  if (samples.empty()) {
    err << PROGRAM << ": " << o.sample_path << ": no samples\n";
    return EXIT_BAD_INPUT;
  }
  std::set<std::string> labels;
  for (size_t i = 0; i < samples.size(); i++) {
    labels.insert(samples[i].label);
    if ((int)labels.size() > MAX_LABEL_TYPES + 1) {
      err << PROGRAM << ": " << o.sample_path << ":" << lines[i] << ": more than "
          << MAX_LABEL_TYPES + 1 << " labels (at label '" << samples[i].label << "')\n";
      return EXIT_BAD_INPUT;
    }
  }
  if (o.heldout >= (int)samples.size()) {
    err << PROGRAM << ": --heldout " << o.heldout << " must be below the number of samples ("
        << samples.size() << ")\n";
    return EXIT_USAGE;
  }

  ME_Model reference;
  if (!o.reference.empty() && !load_model(o.reference, &reference, err)) {
    return EXIT_BAD_INPUT;
  }

  // Fail on the output before training, not after. A file the probe had to
  // create is removed again unless the model reaches it: a refused training
  // leaves no empty model behind, and a file that was there is left alone.
  int probe = open(o.model_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  const bool created = probe >= 0;
  if (!created && errno == EEXIST) probe = open(o.model_path.c_str(), O_WRONLY | O_APPEND);
  if (probe < 0) {
    err << PROGRAM << ": " << o.model_path << ": cannot open: " << strerror(errno) << "\n";
    return EXIT_BAD_OUTPUT;
  }
  close(probe);
  CreatedFile created_model(created ? o.model_path : std::string());

  ME_Model model;
  if (!o.reference.empty()) model.set_reference_model(reference);
  for (const ME_Sample& s : samples) model.add_training_sample(s);
  if (model._feature_names.Size() > MAX_FEATURE_ID + 1) {
    err << PROGRAM << ": " << o.sample_path << ": more than " << MAX_FEATURE_ID + 1
        << " feature names\n";
    return EXIT_BAD_INPUT;
  }
  model.set_heldout(o.heldout);
  if (o.trainer == "lbfgs") {
    model.use_l2_regularizer(o.l2);
  } else if (o.trainer == "owlqn") {
    model.use_l1_regularizer(o.l1);
  } else if (o.trainer == "sgd") {
    model.use_SGD(o.epochs, o.eta0, o.alpha);
    model.use_l1_regularizer(o.l1);
  } else {
    model.set_GIS_iterations(o.iterations);
  }

  if (!model.prepare_training()) {
    err << PROGRAM << ": the classifier refused to train on " << o.sample_path << "\n";
    return EXIT_BAD_INPUT;
  }
  if (o.trainer == "sgd") {
    model.perform_SGD();
  } else if (o.trainer == "gis") {
    model.perform_GIS(0);
    fprintf(stderr, "\n");  // GIS writes its status texts without line breaks
  } else {
    model.perform_QUASI_NEWTON();
  }

  model.update_model_expectation();  // training error at the final weights
  if (!model.save_to_file(o.model_path, o.threshold)) {
    err << PROGRAM << ": " << o.model_path << ": cannot write the model\n";
    return EXIT_BAD_OUTPUT;
  }

  created_model.keep();

  int nonzero = 0;
  for (double w : model._weights) nonzero += w != 0;
  out << "trainer: " << o.trainer << "\n"
      << "samples: " << model._training_samples.size() << " (held out: "
      << model._heldout_samples.size() << ")\n"
      << "classes: " << model.num_classes() << "\n"
      << "ME features: " << model._fb.Size() << " (non-zero weights: " << nonzero << ")\n"
      << "training error: " << format("%.4f", model._train_error_rate) << "\n";
  if (!model._heldout_samples.empty()) {
    const double logl = model.heldout_likelihood();
    out << "held-out error: " << format("%.4f", model._heldout_error_rate)
        << " (log-likelihood " << format("%f", logl) << ")\n";
  }
  out << "model: " << o.model_path << " (" << count_saved(model, o.threshold)
      << " weights)\n";
  return 0;
}

int run_classify(const MaxentOptions& o, std::ostream& out, std::ostream& err) {
  ME_Model model;
  if (!load_model(o.model_path, &model, err)) return EXIT_BAD_INPUT;
  if (model.num_classes() == 0) {
    err << PROGRAM << ": " << o.model_path << ": the model has no classes\n";
    return EXIT_BAD_INPUT;
  }
  ME_Model reference;
  if (!o.reference.empty()) {
    if (!load_model(o.reference, &reference, err)) return EXIT_BAD_INPUT;
    model.set_reference_model(reference);
  }
  const bool labelled = !o.no_labels;
  std::vector<ME_Sample> samples;
  std::vector<long> lines;
  std::string error;
  if (!read_sample_file(o.sample_path, labelled, &samples, &lines, &error)) {
    err << PROGRAM << ": " << error << "\n";
    return EXIT_BAD_INPUT;
  }

  out << "# predicted";
  for (int c = 0; c < model.num_classes(); c++) out << "\t" << model.get_class_label(c);
  out << "\n";
  int correct = 0;
  for (ME_Sample& s : samples) {
    const std::string truth = s.label;
    const std::vector<double> p = model.classify(s);
    out << s.label;
    for (double v : p) out << "\t" << format("%.6g", v);
    out << "\n";
    correct += labelled && s.label == truth;
  }
  if (labelled && !samples.empty()) {
    char buf[96];
    snprintf(buf, sizeof buf, "# accuracy = %.6f (%d/%zu)\n",
             (double)correct / samples.size(), correct, samples.size());
    out << buf;
  }
  return 0;
}
