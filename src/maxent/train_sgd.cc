#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "maxent/maxent.h"
#include "optim/sgd.h"

// Stochastic gradient ascent on the log-likelihood, one sample at a time,
// with learning rate eta_k = eta0 * alpha^(k/N) and the cumulative L1
// penalty of apply_l1_penalty: after each weight update the weight is
// clipped toward 0 by the penalty u = C * sum_k eta_k it has not yet had.
int ME_Model::perform_SGD() {
  if (_l2_coef > 0) {
    fprintf(stderr, "error: L2 regularization is currently not supported in SGD mode.\n");
    exit(1);
  }
  fprintf(stderr, "performing SGD\n");

  ensure_rows();
  const double l1param = _l1_coef;
  const int d = _fb.Size();
  const int n = static_cast<int>(_training_samples.size());
  _weights.resize(d, 0.0);

  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  // 64-bit: epochs * N may exceed the int range on large data sets.
  long long iter_sample = 0;
  double u = 0;
  std::vector<double> q(d, 0.0);
  fprintf(stderr, "eta0 = %g alpha = %g\n", _sgd_eta0, _sgd_alpha);

  const int num_features = static_cast<int>(_f2m_begin.size()) - 1;
  double* membp = _membp.data();
  SplitMix64 rng(SGD_SHUFFLE_SEED);
  for (int epoch = 0; epoch < _sgd_epochs; epoch++) {
    shuffle_order(order, rng);
    double logl = 0;
    int ncorrect = 0, ntotal = 0;
    for (int j = 0; j < n; j++) {
      const int i = order[j];
      const int max_label = row_probabilities(i, membp);
      const size_t begin = _row_begin[i];
      const size_t count = _row_begin[i + 1] - begin;
      const int label = _row_label[i];

      const double eta = _sgd_eta0 * pow(_sgd_alpha, (double)iter_sample / n);
      u = eta * l1param + u;

      logl += log(membp[label]);
      if (max_label == label) ncorrect++;

      for (size_t p = begin; p < begin + count; p++) {
        const int f = _row_feature[p];
        if (f < 0 || f >= num_features) continue;
        const double v = _row_value[p];
        for (int r = _f2m_begin[f]; r < _f2m_begin[f + 1]; r++) {
          const int k = _f2m_ids[r];
          const int l = _mef_class[k];
          const double t = (l == label) ? 1.0 : 0.0;
          const double g = (membp[l] - t) * v;
          _weights[k] -= eta * g;
          apply_l1_penalty(k, u, _weights, q);
        }
      }
      ntotal++;
      iter_sample++;
    }

    double obj = logl / n;
    if (l1param > 0) obj -= l1param * l1norm(_weights);
    const double err = 1 - (double)ncorrect / ntotal;
    fprintf(stderr, "%3d  obj(err) = %f (%6.4f)", epoch + 1, obj, err);
    if (_heldout_count > 0) {
      const double heldout_logl = heldout_likelihood();
      fprintf(stderr, "  heldout_logl(err) = %f (%6.4f)", heldout_logl,
              _heldout_error_rate);
    }
    fprintf(stderr, "\n");
  }
  return 0;
}
