#include "maxent/dense_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "optim/lbfgs.h"

namespace {

// P(c | x) for the two classes of one row from its scores, as the general
// model normalises: shift by max(0, largest score - 700) against overflow,
// and by the largest score only when both factors underflowed to 0. Returns
// the best class: 1 only when its probability is strictly greater.
inline int normalize2(double s0, double s1, double& p0, double& p1) {
  const double pmax = s1 > s0 ? s1 : s0;
  double offset = std::max(0.0, pmax - 700);
  double f0 = exp(s0 - offset);
  double f1 = exp(s1 - offset);
  double sum = 0 + f0 + f1;
  if (sum == 0 && offset != pmax) {
    offset = pmax;
    f0 = exp(s0 - offset);
    f1 = exp(s1 - offset);
    sum = 0 + f0 + f1;
  }
  p0 = f0 / sum;
  p1 = f1 / sum;
  return p1 > p0 ? 1 : 0;
}

inline double normalize1(double s0) {
  const double pmax = s0;
  double offset = std::max(0.0, pmax - 700);
  double f0 = exp(s0 - offset);
  double sum = 0 + f0;
  if (sum == 0 && offset != pmax) {
    offset = pmax;
    f0 = exp(s0 - offset);
    sum = 0 + f0;
  }
  return f0 / sum;
}

// sum_f w[f] * row[f], added in feature order from 0.
inline double score(const double* w, const double* row, int f) {
  double s = 0;
  for (int j = 0; j < f; ++j) s += w[j] * row[j];
  return s;
}

}  // namespace

void DenseFit::prepare(const double* x, std::size_t n, int f, const std::uint8_t* group) {
  x_ = x;
  n_ = n;
  f_ = f;
  label_.resize(n);
  int max_label = 0;
  for (std::size_t i = 0; i < n; ++i) {
    label_[i] = group[i] != group[0] ? 1 : 0;
    max_label = std::max<int>(max_label, label_[i]);
  }
  classes_ = max_label + 1;
  l2_ = 1.0;
  l2_ /= static_cast<int>(n);
  const std::size_t dim = static_cast<std::size_t>(classes_) * static_cast<std::size_t>(f);
  empirical_.assign(dim, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double* row = x + i * static_cast<std::size_t>(f);
    double* e = &empirical_[static_cast<std::size_t>(label_[i]) * static_cast<std::size_t>(f)];
    for (int j = 0; j < f; ++j) e[j] += row[j];
  }
  for (std::size_t k = 0; k < dim; ++k) empirical_[k] /= static_cast<int>(n);
  model_.resize(dim);
  last_p0_.resize(n);
  last_w_.clear();
  evaluations_ = 0;
}

// The mean log-likelihood minus the L2 term and the model expectations, as
// the general model computes them:
//   L(w) = (1/N) sum_i log P(y_i | x_i) - lambda sum_j w_j^2,
//   E_w[f_j] = (1/N) sum_i P(c_j | x_i) f_j(x_i),
// returning f(w) = -L(w) with df/dw_j = -(E~[f_j] - E_w[f_j] - 2 lambda w_j).
// Every sum runs over the rows in order; nothing is reassociated.
double DenseFit::evaluate(const std::vector<double>& w, std::vector<double>& grad, double* p0) {
  const int f = f_;
  const std::size_t n = n_;
  const std::size_t dim = w.size();
  std::fill(model_.begin(), model_.end(), 0.0);
  double* m = model_.data();
  const double* wv = w.data();
  double logl = 0;
  if (classes_ == 2) {
    double* m1 = m + f;
    const double* w1 = wv + f;
    for (std::size_t i = 0; i < n; ++i) {
      const double* row = x_ + i * static_cast<std::size_t>(f);
      double q0, q1;
      normalize2(score(wv, row, f), score(w1, row, f), q0, q1);
      logl += log(label_[i] == 0 ? q0 : q1);
      for (int j = 0; j < f; ++j) {
        m[j] += q0 * row[j];
        m1[j] += q1 * row[j];
      }
      p0[i] = q0;
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const double* row = x_ + i * static_cast<std::size_t>(f);
      const double q0 = normalize1(score(wv, row, f));
      logl += log(q0);
      for (int j = 0; j < f; ++j) m[j] += q0 * row[j];
      p0[i] = q0;
    }
  }
  const int rows = static_cast<int>(n);
  for (std::size_t k = 0; k < dim; ++k) m[k] /= rows;
  logl /= rows;
  if (l2_ > 0) {
    for (std::size_t j = 0; j < dim; ++j) logl -= wv[j] * wv[j] * l2_;
  }
  if (l2_ != 0) {
    const double c = 2 * l2_;
    for (std::size_t j = 0; j < dim; ++j) grad[j] = -(empirical_[j] - m[j] - c * wv[j]);
  } else {
    for (std::size_t j = 0; j < dim; ++j) grad[j] = -(empirical_[j] - m[j]);
  }
  return -logl;
}

void DenseFit::fit(const double* x, std::size_t n, int f, const std::uint8_t* group,
                   double* scores) {
  prepare(x, n, f, group);
  const std::size_t dim = static_cast<std::size_t>(classes_) * static_cast<std::size_t>(f);
  const std::vector<double> x0(dim, 0.0);
  weights_ = lbfgs_minimize(
      [this](const std::vector<double>& w, std::vector<double>& grad) {
        ++evaluations_;
        last_w_.assign(w.begin(), w.end());
        return evaluate(w, grad, last_p0_.data());
      },
      x0);
  // The optimiser returns the point it evaluated last, whose probabilities
  // are at hand; any other point is scored afresh.
  if (weights_.size() == last_w_.size() &&
      (dim == 0 || std::memcmp(weights_.data(), last_w_.data(), dim * sizeof(double)) == 0)) {
    std::copy(last_p0_.begin(), last_p0_.end(), scores);
    return;
  }
  const double* w = weights_.data();
  for (std::size_t i = 0; i < n; ++i) {
    const double* row = x + i * static_cast<std::size_t>(f);
    if (classes_ == 2) {
      double q0, q1;
      normalize2(score(w, row, f), score(w + f, row, f), q0, q1);
      scores[i] = q0;
    } else {
      scores[i] = normalize1(score(w, row, f));
    }
  }
}
