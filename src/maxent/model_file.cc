#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "maxent/maxent.h"
#include "util/errors.h"

namespace {

// Parses the whole text as a double (surrounding blanks allowed): a float
// would drop digits that the file holds.
bool parse_weight(const std::string& text, double* value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = strtod(begin, &end);
  if (end == begin) return false;
  if (errno == ERANGE && (v == HUGE_VAL || v == -HUGE_VAL)) return false;
  for (const char* p = end; *p != '\0'; p++) {
    if (*p != ' ' && *p != '\t' && *p != '\r') return false;
  }
  *value = v;
  return true;
}

// The parts of a model that a file or table replaces, built aside and
// swapped in only when the whole input is good.
struct LoadedModel {
  ME_Model::StringBag labels;
  ME_Model::MiniStringBag names;
  ME_Model::ME_FeatureBag fb;
  std::vector<double> weights;
  std::vector<long> origin;  // line or row that defined each ME feature

  // Returns "" or what is wrong with the entry.
  std::string add(const std::string& label, const std::string& feature,
                  double weight, long where, const char* where_name) {
    if (labels.Id(label) < 0 && labels.Size() > MAX_LABEL_TYPES) {
      return "more than " + std::to_string(MAX_LABEL_TYPES + 1) + " labels (at label '" +
             EscapedText(label) + "')";
    }
    if (names.Id(feature) < 0 && names.Size() > MAX_FEATURE_ID) {
      return "more than " + std::to_string(MAX_FEATURE_ID + 1) +
             " feature names";
    }
    const int l = labels.Put(label);
    const int f = names.Put(feature);
    const ME_Model::ME_Feature mef(l, f);
    const int existing = fb.Id(mef);
    if (existing >= 0) {
      return "label '" + EscapedText(label) + "' with feature '" + EscapedText(feature) +
             "' repeats the pair of " + where_name + " " + std::to_string(origin[existing]);
    }
    fb.Put(mef);
    weights.push_back(weight);
    origin.push_back(where);
    return "";
  }
};

}  // namespace

void ME_Model::install(StringBag& labels, MiniStringBag& names, ME_FeatureBag& fb,
                       std::vector<double>& weights) {
  _weights.swap(weights);
  _class_labels = labels;
  _feature_names = names;
  _fb = fb;
  _num_classes = _class_labels.Size();
  init_feature2mef();
}

bool ME_Model::save_to_file(const std::string& path,
                            const double threshold) const {
  FILE* fp = fopen(path.c_str(), "w");
  if (fp == nullptr) return false;
  bool ok = true;
  for (MiniStringBag::map_type_const_iter i = _feature_names.begin();
       i != _feature_names.end(); i++) {
    if (i->second > MAX_FEATURE_ID) continue;  // never an ME feature
    for (int j = 0; j < _class_labels.Size(); j++) {
      const int id = _fb.Id(ME_Feature(j, i->second));
      if (id < 0 || (size_t)id >= _weights.size()) continue;
      if (_weights[id] == 0) continue;
      if (fabs(_weights[id]) < threshold) continue;
      const std::string label = _class_labels.Str(j);
      if (fprintf(fp, "%s\t%s\t%f\n", label.c_str(), i->first.c_str(),
                  _weights[id]) < 0) {
        ok = false;
      }
    }
  }
  // A failed write (full disk, quota) must not pass for a saved model: the
  // caller would keep a truncated file believing it complete. It shows up at
  // the latest when the buffer is flushed.
  if (CloseWrittenFile(fp) != 0) ok = false;
  return ok;
}

bool ME_Model::load_lines(const std::string& path, std::string& error,
                          bool* opened) {
  std::ifstream in(path.c_str(), std::ios::in | std::ios::binary);
  *opened = in.is_open();
  if (!*opened) {
    error = CannotOpen(path, errno);
    return false;
  }
  LoadedModel m;
  std::string line;
  long line_no = 0;
  // Whole lines, however long: cutting a long feature name into fixed-size
  // pieces would turn each piece into a line of its own and load names and
  // weights that the file does not hold.
  while (std::getline(in, line)) {
    line_no++;
    const std::string where = AtLine(path, line_no);
    const size_t t1 = line.find('\t');
    const size_t t2 = line.rfind('\t');
    if (t1 == std::string::npos || t1 == t2) {
      error = where + "expected LABEL<tab>FEATURE<tab>WEIGHT";
      return false;
    }
    const std::string label = line.substr(0, t1);
    const std::string feature = line.substr(t1 + 1, t2 - t1 - 1);
    const std::string weight_text = line.substr(t2 + 1);
    double weight = 0;
    if (!parse_weight(weight_text, &weight)) {
      error = where + "the weight '" + EscapedText(weight_text) + "' is not a number";
      return false;
    }
    const std::string wrong = m.add(label, feature, weight, line_no, "line");
    if (!wrong.empty()) {
      error = where + wrong;
      return false;
    }
  }
  if (in.bad()) {
    error = path + ": read error";
    return false;
  }

  install(m.labels, m.names, m.fb, m.weights);
  return true;
}

bool ME_Model::load_from_file(const std::string& path, std::string& error) {
  bool opened = false;
  return load_lines(path, error, &opened);
}

bool ME_Model::load_from_file(const std::string& path) {
  std::string error;
  bool opened = false;
  if (load_lines(path, error, &opened)) return true;
  // A file that cannot be opened is reported to the caller by the result
  // alone.
  if (opened) fprintf(stderr, "ME_Model: %s\n", error.c_str());
  return false;
}

bool ME_Model::load_from_array(const ME_Model_Data data[]) {
  LoadedModel m;
  for (long i = 0;; i++) {
    if (data[i].label == nullptr) {
      fprintf(stderr, "ME_Model: table row %ld: no label text\n", i);
      return false;
    }
    if (strcmp(data[i].label, "///") == 0) break;
    if (data[i].feature == nullptr) {
      fprintf(stderr, "ME_Model: table row %ld: no feature text\n", i);
      return false;
    }
    const std::string wrong =
        m.add(data[i].label, data[i].feature, data[i].weight, i, "row");
    if (!wrong.empty()) {
      fprintf(stderr, "ME_Model: table row %ld: %s\n", i, wrong.c_str());
      return false;
    }
  }
  install(m.labels, m.names, m.fb, m.weights);
  return true;
}

void ME_Model::get_features(
    std::list<std::pair<std::pair<std::string, std::string>, double>>& fl) {
  fl.clear();
  for (MiniStringBag::map_type_const_iter i = _feature_names.begin();
       i != _feature_names.end(); i++) {
    if (i->second > MAX_FEATURE_ID) continue;
    for (int j = 0; j < _class_labels.Size(); j++) {
      const int id = _fb.Id(ME_Feature(j, i->second));
      if (id < 0 || (size_t)id >= _weights.size()) continue;
      fl.push_back(std::make_pair(
          std::make_pair(_class_labels.Str(j), i->first), _weights[id]));
    }
  }
}
