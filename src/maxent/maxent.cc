/*
 * Implements the sample handling, feature indexing and scoring of a maximum entropy classifier.
 * Training samples turn label and feature names into integer ids, and each class and feature pair
 * that is kept becomes one ME feature with its own weight. A flat index from feature id to ME
 * feature ids then lets scoring walk only the weights a sample touches. Classification sums those
 * weights per class, then exponentiates and normalizes them, optionally multiplied by a reference
 * model's distribution. The index has to be rebuilt whenever the feature bag or the number of
 * classes changes, since scoring trusts it without checking.
 */
#include "maxent/maxent.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

ME_Model::ME_Model()
    : _optimizer(0),
      _sgd_epochs(30),
      _sgd_eta0(1.0),
      _sgd_alpha(0.85),
      _l1_coef(0.0),
      _l2_coef(0.0),
      _num_classes(0),
      _train_error_rate(0),
      _heldout_error_rate(0),
      _heldout_count(0),
      _reference_model(nullptr),
      _gis_iterations(200) {}

void ME_Model::clear() {
  _weights.clear();
  _class_labels.Clear();
  _feature_names.Clear();
  _fb.Clear();
  _feature2mef.clear();
  _empirical_expectation.clear();
  _model_expectation.clear();
  _training_samples.clear();
  _heldout_samples.clear();
  // One zero entry means an index of no features: scoring takes the size less 1 as the feature
  // count, so the vector must not be left empty.
  _f2m_begin.assign(1, 0);
  _f2m_ids.clear();
  _mef_class.clear();
  _rows_valid = false;
}

void ME_Model::add_training_sample(const ME_Sample& mes) {
  Sample s;
  s.label = _class_labels.Put(mes.label);
  // An id equal to MAX_LABEL_TYPES is still accepted, which is why normalize() sizes its array
  // MAX_LABEL_TYPES + 1.
  if (s.label > MAX_LABEL_TYPES) {
    exit(1);
  }
  s.indicator_features.reserve(mes.indicator_features.size());
  for (size_t i = 0; i < mes.indicator_features.size(); i++) {
    s.indicator_features.push_back(_feature_names.Put(mes.indicator_features[i]));
  }
  s.real_features.reserve(mes.real_features.size());
  for (size_t i = 0; i < mes.real_features.size(); i++) {
    const int id = _feature_names.Put(mes.real_features[i].first);
    s.real_features.push_back(std::make_pair(id, mes.real_features[i].second));
  }
  if (_reference_model != nullptr) {
    // classify() writes the predicted label into its argument, so it gets a copy and the caller's
    // const sample keeps its true label. The distribution stored here is still in the reference
    // model's class order; set_ref_dist() is what reorders one.
    ME_Sample copy = mes;
    s.ref_dist = _reference_model->classify(copy);
  }
  _training_samples.push_back(std::move(s));
  _rows_valid = false;
}

// Counts are per pair of class and feature, not per feature, and a pair must occur more than
// cutoff times to stay: with cutoff 1, a pair seen once is dropped and one seen twice is kept. A
// cutoff of 0 or less skips the counting and keeps every pair. The result is the largest number of
// indicator features in one sample, counted before the cutoff and without real features.
int ME_Model::make_feature_bag(const int cutoff) {
  std::map<unsigned int, int> count;
  if (cutoff > 0) {
    for (size_t i = 0; i < _training_samples.size(); i++) {
      const Sample& s = _training_samples[i];
      for (size_t j = 0; j < s.indicator_features.size(); j++) {
        count[ME_Feature(s.label, s.indicator_features[j]).body()]++;
      }
      for (size_t j = 0; j < s.real_features.size(); j++) {
        count[ME_Feature(s.label, s.real_features[j].first).body()]++;
      }
    }
  }

  int max_num_features = 0;
  for (size_t i = 0; i < _training_samples.size(); i++) {
    const Sample& s = _training_samples[i];
    if (max_num_features < (int)s.indicator_features.size()) {
      max_num_features = static_cast<int>(s.indicator_features.size());
    }
    for (size_t j = 0; j < s.indicator_features.size(); j++) {
      const ME_Feature feature(s.label, s.indicator_features[j]);
      if (cutoff > 0 && count[feature.body()] <= cutoff) continue;
      _fb.Put(feature);
    }
    for (size_t j = 0; j < s.real_features.size(); j++) {
      const ME_Feature feature(s.label, s.real_features[j].first);
      if (cutoff > 0 && count[feature.body()] <= cutoff) continue;
      _fb.Put(feature);
    }
  }
  count.clear();
  init_feature2mef();
  return max_num_features;
}

// Lays the lists of ME features end to end, with _f2m_begin marking where each starts. If feature
// 0 has ME features 0 and 2 and feature 1 has only 1, _f2m_ids is 0, 2, 1 and _f2m_begin is 0, 2,
// 3. A feature without any gets an empty range. _num_classes must already be set, as it bounds the
// search.
void ME_Model::init_feature2mef() {
  _feature2mef.clear();
  _f2m_begin.clear();
  _f2m_ids.clear();
  _f2m_begin.push_back(0);
  for (int i = 0; i < _feature_names.Size(); i++) {
    std::vector<int> vi;
    for (int k = 0; k < _num_classes; k++) {
      const int id = _fb.Id(ME_Feature(k, i));
      if (id >= 0) vi.push_back(id);
    }
    _f2m_ids.insert(_f2m_ids.end(), vi.begin(), vi.end());
    _f2m_begin.push_back(static_cast<int>(_f2m_ids.size()));
    _feature2mef.push_back(vi);
  }
  _mef_class.resize(_fb.id2mef.size());
  for (size_t k = 0; k < _fb.id2mef.size(); k++) {
    _mef_class[k] = _fb.id2mef[k].label();
  }
  _rows_valid = false;
}

// Rearranges s.ref_dist from the reference model's class ids to this model's, matching by label
// name. A class the reference model does not know gets 0.001 too. The result need not sum to 1,
// because normalize() divides by the total afterwards.
void ME_Model::set_ref_dist(Sample& s) const {
  const std::vector<double> v0 = s.ref_dist;
  std::vector<double> v(_num_classes, 0.0);
  for (int i = 0; i < _num_classes; i++) {
    v[i] = 0;
    const std::string& label = get_class_label(i);
    const int id_ref = _reference_model->get_class_id(label);
    if (id_ref != -1 && id_ref < (int)v0.size()) {
      v[i] = v0[id_ref];
    }
    if (v[i] == 0) v[i] = 0.001;  // a reference probability of 0 would veto the class
  }
  s.ref_dist = v;
}

// Adds to whatever score already holds, so the caller must have set one entry per class
// beforehand.
void ME_Model::add_scores(const int* feature, const double* value, size_t n,
                          double* score) const {
  const int num_features = static_cast<int>(_f2m_begin.size()) - 1;
  for (size_t i = 0; i < n; i++) {
    const int f = feature[i];
    // Ids given out after the last training or loading have no ME features.
    if (f < 0 || f >= num_features) continue;
    const double v = value[i];
    for (int p = _f2m_begin[f]; p < _f2m_begin[f + 1]; p++) {
      const int k = _f2m_ids[p];
      score[_mef_class[k]] += _weights[k] * v;
    }
  }
}

// Turns the scores in membp into probabilities in place and returns the most probable class, the
// lowest id on a tie, or -1 without classes. Scores 710 and 700 are shifted by 10, so the largest
// exponent is 700. Scores -800 and -801 both underflow in the first pass; the second shifts by
// -800, giving factors 1 and 0.368 and probabilities of about 0.731 and 0.269.
int ME_Model::normalize(double* membp, const double* ref,
                        size_t ref_size) const {
  if (_num_classes <= 0) return -1;
  assert(_num_classes <= MAX_LABEL_TYPES + 1);
  double pmax = membp[0];
  for (int label = 1; label < _num_classes; label++) {
    if (membp[label] > pmax) pmax = membp[label];
  }
  // Shift only against overflow of exp: below a largest score of 700 the
  // scores are used as they are.
  double offset = std::max(0.0, pmax - 700);
  double factor[MAX_LABEL_TYPES + 1];
  double sum = 0;
  for (int pass = 0; pass < 2; pass++) {
    sum = 0;
    for (int label = 0; label < _num_classes; label++) {
      double prod = exp(membp[label] - offset);
      if (ref != nullptr) prod *= (size_t)label < ref_size ? ref[label] : 1.0;
      factor[label] = prod;
      sum += prod;
    }
    // Only when every factor underflowed to exactly 0 (all scores more than
    // about 745 below the shift) would the division below give 0/0 = NaN for
    // every class; then, and only then, shift by the largest score instead.
    // Any non-zero sum, even a subnormal one, is used as it stands, and a
    // class whose own factor is 0 gets probability 0. The same when the
    // shift falls short: from a largest score of 2^60 on, largest - 700 can
    // round down by up to 324, a factor can overflow to inf, and every
    // probability would be inf/inf or 0/inf.
    if ((sum != 0 && !std::isinf(sum)) || offset == pmax) break;
    // The largest score now has exponent 0 and factor 1 before the reference is applied, so the
    // sum can neither vanish through underflow of exp nor overflow.
    offset = pmax;
  }
  int max_label = -1;
  for (int label = 0; label < _num_classes; label++) {
    membp[label] = factor[label] / sum;
    if (max_label == -1 || membp[label] > membp[max_label]) max_label = label;
  }
  assert(max_label >= 0);
  return max_label;
}

// membp must already have room for _num_classes entries; it is zeroed here. An indicator feature
// counts as a real feature of value 1, and a feature listed twice adds its weight twice.
int ME_Model::conditional_probability(const Sample& s,
                                      std::vector<double>& membp) const {
  if (_num_classes <= 0) return -1;
  double* score = membp.data();
  for (int label = 0; label < _num_classes; label++) score[label] = 0;
  const int num_features = static_cast<int>(_f2m_begin.size()) - 1;
  for (size_t i = 0; i < s.indicator_features.size(); i++) {
    const int f = s.indicator_features[i];
    if (f < 0 || f >= num_features) continue;
    for (int p = _f2m_begin[f]; p < _f2m_begin[f + 1]; p++) {
      const int k = _f2m_ids[p];
      score[_mef_class[k]] += _weights[k];
    }
  }
  for (size_t i = 0; i < s.real_features.size(); i++) {
    const int f = s.real_features[i].first;
    if (f < 0 || f >= num_features) continue;
    const double v = s.real_features[i].second;
    for (int p = _f2m_begin[f]; p < _f2m_begin[f + 1]; p++) {
      const int k = _f2m_ids[p];
      score[_mef_class[k]] += _weights[k] * v;
    }
  }
  if (_reference_model != nullptr) {
    return normalize(score, s.ref_dist.data(), s.ref_dist.size());
  }
  return normalize(score, nullptr, 0);
}

int ME_Model::classify(const Sample& nbs, std::vector<double>& membp) const {
  assert(_num_classes == (int)membp.size());
  if (_num_classes <= 0) return -1;
  conditional_probability(nbs, membp);
  int max_label = 0;
  double max = 0.0;
  for (int i = 0; i < (int)membp.size(); i++) {
    if (membp[i] > max) {
      max_label = i;
      max = membp[i];
    }
  }
  return max_label;
}

// Names are looked up with Id() rather than added with Put(), so unknown features are dropped and
// the vocabulary stays as trained. Without classes the label becomes empty and so does the result.
std::vector<double> ME_Model::classify(ME_Sample& mes) const {
  if (!has_classes()) {
    mes.label = "";
    return std::vector<double>();
  }
  Sample s;
  for (size_t i = 0; i < mes.indicator_features.size(); i++) {
    const int id = _feature_names.Id(mes.indicator_features[i]);
    if (id >= 0) s.indicator_features.push_back(id);
  }
  for (size_t i = 0; i < mes.real_features.size(); i++) {
    const int id = _feature_names.Id(mes.real_features[i].first);
    if (id >= 0) {
      s.real_features.push_back(std::make_pair(id, mes.real_features[i].second));
    }
  }
  if (_reference_model != nullptr) {
    // This call also overwrites mes.label with the reference model's answer; this model's own
    // label replaces it below, so that assignment must come later.
    s.ref_dist = _reference_model->classify(mes);
    set_ref_dist(s);
  }

  std::vector<double> membp(_num_classes, 0.0);
  const int label = classify(s, membp);
  mes.label = get_class_label(label);
  return membp;
}
