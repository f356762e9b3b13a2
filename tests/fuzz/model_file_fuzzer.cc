// Classifier model files (LABEL<tab>FEATURE<tab>WEIGHT lines), loaded with
// ME_Model::load_from_file into a model that holds another model already. A
// file that loads must give exactly its lines' (label, feature, weight)
// triples back and classify with probabilities that sum to one; one that
// does not must leave the model as it was and say where and why. A loaded
// model saved and loaded again keeps its labels and features.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz_support.h"
#include "maxent/maxent.h"

namespace {

using Triple = std::tuple<std::string, std::string, uint64_t>;  // weight as its bits

// Every NaN alike: "%f" keeps no payload.
uint64_t bits(double w) {
  if (std::isnan(w)) return 0x7ff8000000000000ull;
  uint64_t b;
  std::memcpy(&b, &w, sizeof b);
  return b;
}

std::vector<Triple> triples_of(ME_Model& model) {
  std::list<std::pair<std::pair<std::string, std::string>, double>> fl;
  model.get_features(fl);
  std::vector<Triple> out;
  for (const auto& f : fl) out.emplace_back(f.first.first, f.first.second, bits(f.second));
  std::sort(out.begin(), out.end());
  return out;
}

// The model every input is loaded over.
const ME_Model_Data kBefore[] = {{"yes", "f1", 0.5}, {"no", "f1", -0.25}, {"yes", "f2", 2},
                                 {"///", nullptr, 0}};

// What the file holds by the format's rules, or the line that breaks them.
struct Expected {
  std::vector<Triple> triples;
  std::vector<double> weights;
  std::vector<std::string> features;
  std::set<std::string> labels;
  long bad_line = 0;
};

bool weight_of(const std::string& text, double* value) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return false;
  if (errno == ERANGE && std::isinf(v)) return false;
  // The C string ends at a NUL: what follows it is not looked at.
  for (const char* p = end; *p != '\0'; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\r') return false;
  }
  *value = v;
  return true;
}

Expected expected(const std::string& input) {
  Expected e;
  std::set<std::pair<std::string, std::string>> pairs;
  std::set<std::string> names;
  long line_no = 0;
  for (size_t at = 0; at < input.size();) {
    const size_t nl = input.find('\n', at);
    const size_t end = nl == std::string::npos ? input.size() : nl;
    const std::string line = input.substr(at, end - at);
    at = nl == std::string::npos ? input.size() : nl + 1;
    ++line_no;
    const size_t t1 = line.find('\t');
    const size_t t2 = line.rfind('\t');
    double w = 0;
    if (t1 == std::string::npos || t1 == t2 || !weight_of(line.substr(t2 + 1), &w)) {
      e.bad_line = line_no;
      return e;
    }
    const std::string label = line.substr(0, t1);
    const std::string feature = line.substr(t1 + 1, t2 - t1 - 1);
    if (!e.labels.count(label) && e.labels.size() > static_cast<size_t>(MAX_LABEL_TYPES)) {
      e.bad_line = line_no;
      return e;
    }
    if (!pairs.insert({label, feature}).second) {
      e.bad_line = line_no;
      return e;
    }
    e.labels.insert(label);
    names.insert(feature);
    e.triples.emplace_back(label, feature, bits(w));
    e.weights.push_back(w);
  }
  e.features.assign(names.begin(), names.end());
  std::sort(e.triples.begin(), e.triples.end());
  return e;
}

void check_classify(ME_Model& model, const Expected& e) {
  ME_Sample sample;
  double magnitude = 0;
  for (double w : e.weights) magnitude += std::fabs(w);
  for (size_t i = 0; i < e.features.size() && i < 8; ++i) {
    sample.indicator_features.push_back(e.features[i]);
  }
  sample.indicator_features.push_back("no such feature");
  const std::vector<double> p = model.classify(sample);
  FUZZ_CHECK(p.size() == e.labels.size(), std::to_string(p.size()) + " probabilities for " +
                                              std::to_string(e.labels.size()) + " labels");
  if (p.empty()) return;
  FUZZ_CHECK(e.labels.count(sample.label) == 1, "classified as an unknown label");
  // Scores that stay finite give a distribution, also where the shift
  // against overflow falls short (scores from 2^60 on).
  if (!(magnitude < 1e300)) return;
  double sum = 0;
  for (double x : p) {
    FUZZ_CHECK(std::isfinite(x) && x >= 0 && x <= 1, "probability " + std::to_string(x));
    sum += x;
  }
  FUZZ_CHECK(std::fabs(sum - 1) < 1e-9, "probabilities sum to " + std::to_string(sum));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::Scratch::get().file("model.txt");
  static const std::string saved = fuzz::Scratch::get().file("saved.txt");
  fuzz::Scratch::write(path, data, size);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const Expected want = expected(input);

  ME_Model model;
  FUZZ_CHECK(model.load_from_array(kBefore), "the model to load over is refused");
  const std::vector<Triple> before = triples_of(model);
  std::string error;
  const bool ok = model.load_from_file(path, error);
  if (want.bad_line != 0) {
    FUZZ_CHECK(!ok, "a file with a bad line " + std::to_string(want.bad_line) + " loaded");
    fuzz::check_message(error, path);
    const std::string at = path + ":" + std::to_string(want.bad_line) + ": ";
    FUZZ_CHECK(error.compare(0, at.size(), at) == 0,
               "failure not at line " + std::to_string(want.bad_line) + ": " + fuzz::shown(error));
    FUZZ_CHECK(triples_of(model) == before && model.num_classes() == 2,
               "a refused file changed the model");
    return 0;
  }
  FUZZ_CHECK(ok, "a good file refused: " + fuzz::shown(error));
  FUZZ_CHECK(triples_of(model) == want.triples, "the model is not the file's lines");
  FUZZ_CHECK(model.num_classes() == static_cast<int>(want.labels.size()), "class count");
  for (const std::string& label : want.labels) {
    const int id = model.get_class_id(label);
    FUZZ_CHECK(id >= 0 && id < model.num_classes() && model.get_class_label(id) == label,
               "label '" + fuzz::shown(label) + "' has no class of its own");
  }
  check_classify(model, want);

  // The writer stops at a NUL; a name holding one cannot come back.
  if (input.find('\0') != std::string::npos) return 0;
  FUZZ_CHECK(model.save_to_file(saved), "the model cannot be saved");
  ME_Model again;
  std::string error_again;
  FUZZ_CHECK(again.load_from_file(saved, error_again),
             "a saved model does not load: " + fuzz::shown(error_again));
  // Saved with "%f", and weights of 0 left out.
  std::vector<Triple> want_again;
  for (const Triple& t : want.triples) {
    double w;
    const uint64_t b = std::get<2>(t);
    std::memcpy(&w, &b, sizeof w);
    if (w == 0) continue;
    char text[512];
    std::snprintf(text, sizeof text, "%f", w);
    want_again.emplace_back(std::get<0>(t), std::get<1>(t), bits(std::strtod(text, nullptr)));
  }
  std::sort(want_again.begin(), want_again.end());
  FUZZ_CHECK(triples_of(again) == want_again, "saved and loaded, the model differs");
  return 0;
}
