/*
 * Fits the maximum-entropy weights to the encoded samples. train() runs prepare_training, then
 * hands over to SGD or to a quasi-Newton minimiser. The minimiser calls back through
 * model_objective into FunctionGradient, which stores the tried point in _weights and has
 * update_model_expectation walk the flattened rows for the likelihood and the model expectations.
 * The gradient is the gap between those and the empirical expectations, which prepare_training
 * computes beforehand. The rows are a copy of _training_samples, so code that reorders or replaces
 * samples must clear _rows_valid.
 */
#include <cmath>
#include <cstdio>
#include <numeric>

#include "maxent/maxent.h"
#include "optim/lbfgs.h"
#include "optim/owlqn.h"

// Sorts indices first and moves the samples once at the end, so the merge passes copy only
// integers. Equivalent samples keep their relative order.
void ME_Model::sort_training_samples() {
  // Without indicator features every pair of samples is equivalent, and a
  // stable sort leaves them as they are.
  bool any = false;
  for (size_t i = 0; i < _training_samples.size() && !any; i++) {
    any = !_training_samples[i].indicator_features.empty();
  }
  if (!any) return;

  // Bottom-up merge sort of indices. Every loop is bounded by run limits,
  // so it stays within the array whatever the comparison answers, and it
  // takes from the right run only when that sample orders strictly first.
  const size_t n = _training_samples.size();
  std::vector<size_t> idx(n), tmp(n);
  std::iota(idx.begin(), idx.end(), 0);
  // Runs of width indices are already merged; each pass doubles them. With n = 5 and width = 2,
  // the last run starts at lo = 4, where mid and hi are both cut to 5, so the right run is empty
  // and index 4 is simply copied.
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(lo + width, n);
      const size_t hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, o = lo;
      while (i < mid && j < hi) {
        if (_training_samples[idx[j]] < _training_samples[idx[i]]) {
          tmp[o++] = idx[j++];
        } else {
          tmp[o++] = idx[i++];
        }
      }
      while (i < mid) tmp[o++] = idx[i++];
      while (j < hi) tmp[o++] = idx[j++];
    }
    idx.swap(tmp);
  }
  // Each index occurs once in idx, so no sample is moved from twice.
  std::vector<Sample> sorted;
  sorted.reserve(n);
  for (size_t i = 0; i < n; i++) {
    sorted.push_back(std::move(_training_samples[idx[i]]));
  }
  _training_samples.swap(sorted);
  // The number of samples is unchanged, so ensure_rows could not notice the new order by its size
  // check.
  _rows_valid = false;
}

// Flattens the samples into contiguous arrays and records the class count and reference state that
// ensure_rows later compares.
void ME_Model::build_rows() {
  const size_t n = _training_samples.size();
  size_t total = 0;
  for (size_t i = 0; i < n; i++) {
    total += _training_samples[i].indicator_features.size() +
             _training_samples[i].real_features.size();
  }
  // Row i covers entries _row_begin[i] up to, not including, _row_begin[i + 1]. Samples with 2, 0
  // and 3 features give 0, 2, 2, 5; the leading 0 and the extra last entry spare the loops a
  // special case.
  _row_begin.assign(1, 0);
  _row_begin.reserve(n + 1);
  _row_feature.clear();
  _row_feature.reserve(total);
  _row_value.clear();
  _row_value.reserve(total);
  _row_label.resize(n);
  _row_ref.clear();
  const bool with_ref = _reference_model != nullptr;
  if (with_ref) _row_ref.reserve(n * (size_t)std::max(_num_classes, 0));
  for (size_t i = 0; i < n; i++) {
    const Sample& s = _training_samples[i];
    // An indicator feature is a value of 1.0: w * 1.0 == w exactly, so the
    // sums are those of the sample's own two lists.
    for (size_t j = 0; j < s.indicator_features.size(); j++) {
      _row_feature.push_back(s.indicator_features[j]);
      _row_value.push_back(1.0);
    }
    for (size_t j = 0; j < s.real_features.size(); j++) {
      _row_feature.push_back(s.real_features[j].first);
      _row_value.push_back(s.real_features[j].second);
    }
    _row_begin.push_back(_row_feature.size());
    _row_label[i] = s.label;
    if (with_ref) {
      for (int l = 0; l < _num_classes; l++) {
        // Every row must hold exactly _num_classes entries, because readers find it at i *
        // _num_classes. A class past the end of ref_dist gets 1.0, a factor that leaves its score
        // as it is.
        _row_ref.push_back((size_t)l < s.ref_dist.size() ? s.ref_dist[l] : 1.0);
      }
    }
  }
  _membp.assign(std::max(_num_classes, 0), 0.0);
  _rows_num_classes = _num_classes;
  _rows_with_ref = with_ref;
  _rows_valid = true;
}

bool ME_Model::prepare_training() {
  if (_l1_coef > 0 && _l2_coef > 0) return false;
  if (_training_samples.empty()) return false;
  // At least one sample must remain after the held-out split, since the sums below are divided by
  // the number left.
  if (_heldout_count >= (int)_training_samples.size()) return false;

  if (_reference_model != nullptr) {
    const ME_Model& ref = *_reference_model;
    const int ref_classes = std::min(ref.num_classes(), ref._class_labels.Size());
    // Counts the union of both label sets before anything is added, so a refusal leaves the labels
    // untouched. With 250 own labels and 10 reference labels of which 4 are shared, the total is
    // 256 and still fits.
    int total = _class_labels.Size();
    for (int i = 0; i < ref_classes; i++) {
      if (_class_labels.Id(ref.get_class_label(i)) < 0) total++;
    }
    if (total > MAX_LABEL_TYPES + 1) {
      fprintf(stderr,
              "ME_Model: the reference model brings the labels to %d; at most "
              "%d are possible\n",
              total, MAX_LABEL_TYPES + 1);
      return false;
    }
  }
  if (_feature_names.Size() > MAX_FEATURE_ID + 1) {
    fprintf(stderr,
            "ME_Model: %d feature names; at most %d are possible\n",
            _feature_names.Size(), MAX_FEATURE_ID + 1);
    return false;
  }

  // Class ids start at 0, so the count is the largest id plus one. This runs before the split, so
  // classes found only in samples about to be held out are counted too.
  int max_label = 0;
  for (size_t i = 0; i < _training_samples.size(); i++) {
    max_label = std::max(max_label, _training_samples[i].label);
  }
  _num_classes = max_label + 1;

  if (_reference_model != nullptr) {
    const ME_Model& ref = *_reference_model;
    const int ref_classes = std::min(ref.num_classes(), ref._class_labels.Size());
    // Put keeps the ids of known labels and appends new ones, so the ids already stored in the
    // samples stay valid.
    for (int i = 0; i < ref_classes; i++) {
      _class_labels.Put(ref.get_class_label(i));
    }
    _num_classes = _class_labels.Size();
    // Done before the split so that held-out samples carry a reference distribution as well.
    for (size_t i = 0; i < _training_samples.size(); i++) {
      set_ref_dist(_training_samples[i]);
    }
  }

  // Takes samples from the end of the list in the order they were added. After the sort, the end
  // would hold samples picked by their indicator ids instead.
  for (int i = 0; i < _heldout_count; i++) {
    _heldout_samples.push_back(_training_samples.back());
    _training_samples.pop_back();
  }

  sort_training_samples();

  const int n = static_cast<int>(_training_samples.size());
  // The objective is a mean over the samples, so the penalty is scaled to match: a coefficient of
  // 1.0 with 200 remaining samples becomes 0.005.
  _l2_coef /= n;

  make_feature_bag(0);
  // Rebuilt unconditionally, because ensure_rows does not compare the contents of ref_dist.
  build_rows();

  _empirical_expectation.assign(_fb.Size(), 0.0);
  const int num_features = static_cast<int>(_f2m_begin.size()) - 1;
  for (int i = 0; i < n; i++) {
    const int label = _row_label[i];
    for (size_t p = _row_begin[i]; p < _row_begin[i + 1]; p++) {
      const int f = _row_feature[p];
      if (f < 0 || f >= num_features) continue;
      for (int q = _f2m_begin[f]; q < _f2m_begin[f + 1]; q++) {
        const int k = _f2m_ids[q];
        // Only the ME feature of the sample's own class is credited. A value of 2.0 in one of 4
        // samples contributes 2.0 / 4 = 0.5 to the mean.
        if (_mef_class[k] == label) _empirical_expectation[k] += _row_value[p];
      }
    }
  }
  for (size_t k = 0; k < _empirical_expectation.size(); k++) {
    _empirical_expectation[k] /= n;
  }

  _weights.assign(_fb.Size(), 0.0);
  return true;
}

// Returns 0 both after training and when prepare_training refuses. Any _optimizer value other than
// 2 selects the quasi-Newton path.
int ME_Model::train() {
  if (!prepare_training()) return 0;
  if (_optimizer == 2) {
    perform_SGD();
  } else {
    perform_QUASI_NEWTON();
  }
  return 0;
}

int ME_Model::train(const std::vector<ME_Sample>& samples) {
  _training_samples.clear();
  // A new list of the same length would otherwise pass for the old one in ensure_rows.
  _rows_valid = false;
  for (size_t i = 0; i < samples.size(); i++) add_training_sample(samples[i]);
  return train();
}

// Mean log-likelihood of the training samples minus the L2 term,
//   L(w) = (1/N) sum_i log P(y_i | x_i) - lambda sum_j w_j^2,
// and the model expectations E_w[f_j] = (1/N) sum_i P(c_j | x_i) f_j(x_i).
int ME_Model::row_probabilities(int i, double* membp) const {
  const size_t nc = static_cast<size_t>(std::max(_num_classes, 0));
  for (size_t l = 0; l < nc; l++) membp[l] = 0;
  const size_t begin = _row_begin[i];
  const size_t count = _row_begin[i + 1] - begin;
  // A row without features has no element to point at.
  if (count > 0) add_scores(&_row_feature[begin], &_row_value[begin], count, membp);
  const double* ref = _row_ref.empty() ? nullptr : &_row_ref[i * nc];
  return normalize(membp, ref, nc);
}

// Evaluates the model at the current _weights, and also sets _model_expectation and
// _train_error_rate.
double ME_Model::update_model_expectation() {
  ensure_rows();
  const int n = static_cast<int>(_training_samples.size());
  _model_expectation.assign(_fb.Size(), 0.0);
  double logl = 0;
  int ncorrect = 0;
  const int num_features = static_cast<int>(_f2m_begin.size()) - 1;
  // Taken only after ensure_rows, which may reallocate _membp.
  double* membp = _membp.data();
  for (int i = 0; i < n; i++) {
    const int max_label = row_probabilities(i, membp);
    const size_t begin = _row_begin[i];
    const size_t count = _row_begin[i + 1] - begin;
    const int label = _row_label[i];
    logl += log(membp[label]);
    if (max_label == label) ncorrect++;
    for (size_t p = begin; p < begin + count; p++) {
      const int f = _row_feature[p];
      if (f < 0 || f >= num_features) continue;
      const double v = _row_value[p];
      for (int q = _f2m_begin[f]; q < _f2m_begin[f + 1]; q++) {
        const int k = _f2m_ids[q];
        // Unlike the empirical count, every class paired with the feature gets a share: with
        // probability 0.7 and value 2.0 it adds 1.4.
        _model_expectation[k] += membp[_mef_class[k]] * v;
      }
    }
  }
  for (size_t k = 0; k < _model_expectation.size(); k++) {
    _model_expectation[k] /= n;
  }
  _train_error_rate = 1 - (double)ncorrect / n;
  logl /= n;
  if (_l2_coef > 0) {
    for (size_t j = 0; j < _weights.size(); j++) {
      // There is no factor of one half, hence the 2 in the gradient. Weights 3 and 4 with a
      // coefficient of 0.01 cost 25 * 0.01 = 0.25.
      logl -= _weights[j] * _weights[j] * _l2_coef;
    }
  }
  return logl;
}

// Objective to minimise and its gradient:
//   f(w) = -L(w),   df/dw_j = E_w[f_j] - E~[f_j] + 2 lambda w_j
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
double ME_Model::FunctionGradient(const std::vector<double>& x,
                                  std::vector<double>& grad) {
  assert((int)_fb.Size() == x.size());
#pragma GCC diagnostic pop
  // The model keeps whichever point was evaluated last.
  _weights.assign(x.begin(), x.end());
  const double score = update_model_expectation();
  if (_l2_coef != 0) {
    const double c = 2 * _l2_coef;
    for (size_t j = 0; j < x.size(); j++) {
      // grad is written by index, so the caller must size it like x. With empirical 0.5, model
      // 0.3, weight 2 and coefficient 0.01, the entry is -(0.5 - 0.3 - 0.04) = -0.16, so a descent
      // step raises the weight.
      grad[j] = -(_empirical_expectation[j] - _model_expectation[j] -
                  c * _weights[j]);
    }
  } else {
    for (size_t j = 0; j < x.size(); j++) {
      grad[j] = -(_empirical_expectation[j] - _model_expectation[j]);
    }
  }
  return -score;
}

// Mean log-likelihood of the held-out samples, without the L2 term. They are not in the flattened
// rows, so each goes through classify with a local buffer.
double ME_Model::heldout_likelihood() {
  double logl = 0;
  int ncorrect = 0;
  std::vector<double> membp(std::max(_num_classes, 0), 0.0);
  for (size_t i = 0; i < _heldout_samples.size(); i++) {
    const Sample& s = _heldout_samples[i];
    const int l = classify(s, membp);
    // A sample held out by an earlier train() may carry a class that the
    // current training samples no longer reach (only they set _num_classes).
    // The model gives such a class no probability: log 0 and a wrong
    // prediction, without reading past membp.
    if (s.label < 0 || s.label >= _num_classes) {
      // One such sample makes the whole mean minus infinity, but the loop goes on so that the
      // error rate still covers the rest.
      logl += -HUGE_VAL;
      continue;
    }
    logl += log(membp[s.label]);
    if (l == s.label) ncorrect++;
  }
  const int h = static_cast<int>(_heldout_samples.size());
  _heldout_error_rate = 1 - (double)ncorrect / h;
  return logl / h;
}

int ME_Model::perform_QUASI_NEWTON() {
  const int dim = _fb.Size();
  std::vector<double> x0(dim, 0.0);
  for (int i = 0; i < dim && i < (int)_weights.size(); i++) x0[i] = _weights[i];
  std::vector<double> x;
  // The L1 term is not part of FunctionGradient, as it has no derivative at zero; perform_OWLQN
  // receives its coefficient separately.
  if (_l1_coef > 0) {
    x = perform_OWLQN(x0, _l1_coef);
  } else {
    x = perform_LBFGS(x0);
  }
  _weights.resize(dim);
  // Needed because the last point evaluated need not be the one the minimiser returned.
  for (int i = 0; i < dim; i++) _weights[i] = x[i];
  return 0;
}

namespace {
// The lambda holds a bare pointer, so it must not outlive the model, and each call overwrites the
// model's weights and expectations.
Objective model_objective(ME_Model* model) {
  return [model](const std::vector<double>& x, std::vector<double>& grad) {
    return model->FunctionGradient(x, grad);
  };
}
}  // namespace

std::vector<double> ME_Model::perform_LBFGS(const std::vector<double>& x0) {
  return lbfgs_minimize(model_objective(this), x0);
}

double ME_Model::backtracking_line_search(const Vec& x0, const Vec& grad0,
                                          const double f0, const Vec& dx,
                                          Vec& x, Vec& grad1) {
  // The leading :: is required: inside the class, the plain name finds this member and hides the
  // free function.
  return ::backtracking_line_search(model_objective(this), x0, grad0, f0, dx,
                                    x, grad1);
}

std::vector<double> ME_Model::perform_OWLQN(const std::vector<double>& x0,
                                            const double C) {
  return owlqn_minimize(model_objective(this), x0, C);
}

double ME_Model::regularized_func_grad(const double C, const Vec& x,
                                       Vec& grad) {
  return ::regularized_func_grad(model_objective(this), C, x, grad);
}

double ME_Model::constrained_line_search(double C, const Vec& x0,
                                         const Vec& grad0, const double f0,
                                         const Vec& dx, Vec& x, Vec& grad1) {
  return ::constrained_line_search(model_objective(this), C, x0, grad0, f0, dx,
                                   x, grad1);
}
