#include "maxent_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "maxent/maxent.h"
#include "sample_file.h"
#include "util/errors.h"

namespace {

const char* const PROGRAM = "infpsm-maxent";

std::string format(const char* fmt, double value) {
  char buf[64];
  snprintf(buf, sizeof buf, fmt, value);
  return buf;
}

// The first line of a model file whose weight reads as NaN or an infinity,
// read the way the library reads it (the text after the last tab), as
// "PATH:LINE: ..."; "" when there is none.
std::string non_finite_weight(const std::string& path) {
  std::ifstream in(path.c_str(), std::ios::in | std::ios::binary);
  std::string line;
  long line_no = 0;
  while (std::getline(in, line)) {
    line_no++;
    const size_t tab = line.rfind('\t');
    if (tab == std::string::npos) continue;
    std::string text = line.substr(tab + 1);
    if (std::isfinite(strtod(text.c_str(), nullptr))) continue;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return AtLine(path, line_no) + "the weight '" + EscapedText(text) + "' is not finite";
  }
  return "";
}

// The library loads "nan" and "inf" weights (and the tool once wrote
// "-nan"); such a model gives NaN for every probability, so the command
// refuses it.
bool load_model(const std::string& path, ME_Model* model, std::ostream& err) {
  std::string error;
  if (!model->load_from_file(path, error)) {
    err << PROGRAM << ": " << error << "\n";
    return false;
  }
  for (double w : model->_weights) {
    if (std::isfinite(w)) continue;
    error = non_finite_weight(path);
    // Only a file changed since it was loaded gets here.
    if (error.empty()) error = path + ": a weight is not finite";
    err << PROGRAM << ": " << error << "\n";
    return false;
  }
  return true;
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

const char* trainer_name(const std::string& trainer) {
  if (trainer == "owlqn") return "OWL-QN";
  if (trainer == "sgd") return "SGD";
  if (trainer == "gis") return "GIS";
  return "L-BFGS";
}

// Why the model file would hold no weight, and so no class, or "": the
// classify command refuses such a file.
std::string no_weights(const MaxentOptions& o, const ME_Model& model, int saved) {
  if (saved > 0) return "";
  std::set<int> labels;
  for (const auto& s : model._training_samples) labels.insert(s.label);
  if (labels.size() == 1 && o.reference.empty()) {
    return o.sample_path + ": every training sample has the label '" +
           EscapedText(model.get_class_label(*labels.begin())) +
           "'; the model would have no classes";
  }
  int nonzero = 0;
  for (double w : model._weights) nonzero += w != 0;
  if (nonzero > 0) {
    return o.sample_path + ": every weight is below --threshold " + format("%g", o.threshold) +
           "; the model would have no classes";
  }
  return o.sample_path + ": every weight is 0 after training" +
         (o.l1 > 0 ? " (a smaller --l1 keeps some)" : "") + "; the model would have no classes";
}

}  // namespace

std::string divergence(const MaxentOptions& o, const std::vector<double>& weights, double logl) {
  const std::string diverged = std::string(trainer_name(o.trainer)) + " diverged on " +
                               o.sample_path;
  const std::string advice = "; scale the feature values, for example to [-1, 1]";
  double l1norm = 0;
  for (double w : weights) {
    if (!std::isfinite(w)) return diverged + " (a weight is not finite)" + advice;
    l1norm += fabs(w);
  }
  const double objective = o.l1 > 0 ? logl - o.l1 * l1norm : logl;
  if (!std::isfinite(objective)) return diverged + " (the objective is not finite)" + advice;
  return "";
}

int run_train(const MaxentOptions& o, std::ostream& out, std::ostream& err) {
  std::vector<ME_Sample> samples;
  std::vector<long> lines;
  std::string error;
  if (!read_sample_file(o.sample_path, true, &samples, &lines, &error)) {
    err << PROGRAM << ": " << error << "\n";
    return kExitBadInput;
  }
  // train() would refuse these silently; say so instead.
  if (samples.empty()) {
    err << PROGRAM << ": " << o.sample_path << ": no samples\n";
    return kExitBadInput;
  }
  std::set<std::string> labels;
  for (size_t i = 0; i < samples.size(); i++) {
    labels.insert(samples[i].label);
    if ((int)labels.size() > MAX_LABEL_TYPES + 1) {
      err << PROGRAM << ": " << o.sample_path << ":" << lines[i] << ": more than "
          << MAX_LABEL_TYPES + 1 << " labels (at label '" << EscapedText(samples[i].label)
          << "')\n";
      return kExitBadInput;
    }
  }
  if (o.heldout >= (int)samples.size()) {
    err << PROGRAM << ": --heldout " << o.heldout << " must be below the number of samples ("
        << samples.size() << ")\n";
    return kExitUsage;
  }

  ME_Model reference;
  if (!o.reference.empty() && !load_model(o.reference, &reference, err)) {
    return kExitBadInput;
  }

  // Fail on the output before training, not after. A file the probe had to
  // create is removed again unless the model reaches it: a refused training
  // leaves no empty model behind, and a file that was there is left alone.
  int probe = open(o.model_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  const bool created = probe >= 0;
  if (!created && errno == EEXIST) probe = open(o.model_path.c_str(), O_WRONLY | O_APPEND);
  if (probe < 0) {
    err << PROGRAM << ": " << CannotOpen(o.model_path, errno) << "\n";
    return kExitBadOutput;
  }
  close(probe);
  CreatedFile created_model(created ? o.model_path : std::string());

  ME_Model model;
  if (!o.reference.empty()) model.set_reference_model(reference);
  for (const ME_Sample& s : samples) model.add_training_sample(s);
  if (model._feature_names.Size() > MAX_FEATURE_ID + 1) {
    err << PROGRAM << ": " << o.sample_path << ": more than " << MAX_FEATURE_ID + 1
        << " feature names\n";
    return kExitBadInput;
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
    return kExitBadInput;
  }
  if (o.trainer == "sgd") {
    model.perform_SGD();
  } else if (o.trainer == "gis") {
    model.perform_GIS(0);
    fprintf(stderr, "\n");  // GIS writes its status texts without line breaks
  } else {
    model.perform_QUASI_NEWTON();
  }

  // The objective at the final weights for the checks below; this also
  // sets the training error that the summary prints.
  const double train_logl = model.update_model_expectation();
  const int saved = count_saved(model, o.threshold);
  error = divergence(o, model._weights, train_logl);
  if (error.empty()) error = no_weights(o, model, saved);
  if (!error.empty()) {
    err << PROGRAM << ": " << error << "\n";
    return kExitBadInput;
  }
  if (!model.save_to_file(o.model_path, o.threshold)) {
    err << PROGRAM << ": " << o.model_path << ": cannot write the model\n";
    return kExitBadOutput;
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
  out << "model: " << o.model_path << " (" << saved << " weights)\n";
  return 0;
}

int run_classify(const MaxentOptions& o, std::ostream& out, std::ostream& err) {
  ME_Model model;
  if (!load_model(o.model_path, &model, err)) return kExitBadInput;
  if (model.num_classes() == 0) {
    err << PROGRAM << ": " << o.model_path << ": the model has no classes\n";
    return kExitBadInput;
  }
  ME_Model reference;
  if (!o.reference.empty()) {
    if (!load_model(o.reference, &reference, err)) return kExitBadInput;
    model.set_reference_model(reference);
  }
  const bool labelled = !o.no_labels;
  std::vector<ME_Sample> samples;
  std::vector<long> lines;
  std::string error;
  if (!read_sample_file(o.sample_path, labelled, &samples, &lines, &error)) {
    err << PROGRAM << ": " << error << "\n";
    return kExitBadInput;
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
