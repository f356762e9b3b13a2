#include <cmath>
#include <cstdio>

#include "maxent/maxent.h"

// Generalised iterative scaling (Darroch & Ratcliff, 1972):
//   w_j += log(E~[f_j] / E_w[f_j]) / C
// A step that lowers the log-likelihood is undone and retried with C + 1;
// C falls back by one at every tenth accepted iteration.
int ME_Model::perform_GIS(int) {
  const size_t d = static_cast<size_t>(_fb.Size());
  if (_training_samples.empty() || _num_classes <= 0 || _weights.size() != d ||
      _empirical_expectation.size() != d) {
    fprintf(stderr, "ME_Model: perform_GIS needs a model prepared for training\n");
    return 0;
  }
  int C = 1;
  std::vector<double> pre_v;
  double pre_logl = -999999;
  // The first evaluation is always accepted: before it there are no
  // previous weights to go back to.
  bool have_previous = false;
  for (int iter = 0; iter < _gis_iterations; iter++) {
    const double logl = update_model_expectation();
    fprintf(stderr, "iter = %2d  C = %d  f = %10.7f  train_err = %7.5f", iter,
            C, logl, _train_error_rate);
    if (!_heldout_samples.empty()) {
      const double hlogl = heldout_likelihood();
      fprintf(stderr, "  heldout_logl(err) = %f (%6.4f)", hlogl,
              _heldout_error_rate);
    }

    if (have_previous && logl < pre_logl) {
      C += 1;
      _weights = pre_v;
      iter--;
      continue;
    }
    if (C > 1 && iter % 10 == 0) C--;

    pre_logl = logl;
    pre_v = _weights;
    have_previous = true;
    for (size_t i = 0; i < d; i++) {
      const double coef = _empirical_expectation[i] / _model_expectation[i];
      _weights[i] += log(coef) / (double)C;
    }
  }
  return 0;
}
