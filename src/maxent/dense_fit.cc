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
template <int kF>
inline double score(const double* w, const double* row, int f) {
  const int count = kF >= 0 ? kF : f;
  double s = 0;
  for (int j = 0; j < count; ++j) s += w[j] * row[j];
  return s;
}

// One pass over the rows at weights w: P(class 0 | row) into p0, the
// unnormalised model expectations into m (zeroed by the caller), and the
// summed log-likelihood returned. kF is the feature count when it is known
// at compile time (the run's six), -1 otherwise; both give the same sums.
// Rows are taken in blocks, in steps that each keep one kind of work: the
// scores (no calls), the probabilities (independent exp calls), the log
// terms, then the block's sums in row order with the running sums held in
// registers, which no call in between would spill. Each row's own arithmetic
// and every sum's order are those of a row-by-row pass.
constexpr std::size_t kBlock = 64;

template <int kF>
inline void accumulate2(const double* block, std::size_t len, int count, const double* q0,
                        const double* q1, double* sums) {
  for (std::size_t i = 0; i < len; ++i) {
    const double* row = block + i * static_cast<std::size_t>(count);
    for (int j = 0; j < count; ++j) {
      sums[j] += q0[i] * row[j];
      sums[count + j] += q1[i] * row[j];
    }
  }
}

// The run's six features: twelve sums in named registers.
template <>
inline void accumulate2<6>(const double* block, std::size_t len, int, const double* q0,
                           const double* q1, double* sums) {
  double a0 = sums[0], a1 = sums[1], a2 = sums[2], a3 = sums[3], a4 = sums[4], a5 = sums[5];
  double b0 = sums[6], b1 = sums[7], b2 = sums[8], b3 = sums[9], b4 = sums[10], b5 = sums[11];
  for (std::size_t i = 0; i < len; ++i) {
    const double* row = block + i * 6;
    const double c = q0[i];
    const double d = q1[i];
    a0 += c * row[0];
    b0 += d * row[0];
    a1 += c * row[1];
    b1 += d * row[1];
    a2 += c * row[2];
    b2 += d * row[2];
    a3 += c * row[3];
    b3 += d * row[3];
    a4 += c * row[4];
    b4 += d * row[4];
    a5 += c * row[5];
    b5 += d * row[5];
  }
  sums[0] = a0, sums[1] = a1, sums[2] = a2, sums[3] = a3, sums[4] = a4, sums[5] = a5;
  sums[6] = b0, sums[7] = b1, sums[8] = b2, sums[9] = b3, sums[10] = b4, sums[11] = b5;
}

template <int kF>
double pass2(const double* x, std::size_t n, int f, const std::uint8_t* label, const double* w,
             double* m, double* p0) {
  const int count = kF >= 0 ? kF : f;
  const double* w1 = w + count;
  double logl = 0;
  double s0[kBlock], s1[kBlock], q1[kBlock], lq[kBlock];
  for (std::size_t b = 0; b < n; b += kBlock) {
    const std::size_t len = std::min(kBlock, n - b);
    const double* block = x + b * static_cast<std::size_t>(count);
    double* q0 = p0 + b;
    for (std::size_t i = 0; i < len; ++i) {
      const double* row = block + i * static_cast<std::size_t>(count);
      s0[i] = score<kF>(w, row, count);
      s1[i] = score<kF>(w1, row, count);
    }
    for (std::size_t i = 0; i < len; ++i) normalize2(s0[i], s1[i], q0[i], q1[i]);
    for (std::size_t i = 0; i < len; ++i) lq[i] = log(label[b + i] == 0 ? q0[i] : q1[i]);
    for (std::size_t i = 0; i < len; ++i) logl += lq[i];
    accumulate2<kF>(block, len, count, q0, q1, m);
  }
  return logl;
}

template <int kF>
double pass1(const double* x, std::size_t n, int f, const double* w, double* m, double* p0) {
  const int count = kF >= 0 ? kF : f;
  double logl = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double* row = x + i * static_cast<std::size_t>(count);
    const double q0 = normalize1(score<kF>(w, row, count));
    logl += log(q0);
    for (int j = 0; j < count; ++j) m[j] += q0 * row[j];
    p0[i] = q0;
  }
  return logl;
}

template <int kF>
void scores_at(const double* x, std::size_t n, int f, int classes, const double* w,
               double* out) {
  const int count = kF >= 0 ? kF : f;
  for (std::size_t i = 0; i < n; ++i) {
    const double* row = x + i * static_cast<std::size_t>(count);
    if (classes == 2) {
      double q0, q1;
      normalize2(score<kF>(w, row, count), score<kF>(w + count, row, count), q0, q1);
      out[i] = q0;
    } else {
      out[i] = normalize1(score<kF>(w, row, count));
    }
  }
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
  // Without features there is nothing to sum (and no element to point at).
  for (std::size_t i = 0; i < n && f > 0; ++i) {
    const double* row = x + i * static_cast<std::size_t>(f);
    double* e = empirical_.data() + static_cast<std::size_t>(label_[i]) * static_cast<std::size_t>(f);
    for (int j = 0; j < f; ++j) e[j] += row[j];
  }
  for (std::size_t k = 0; k < dim; ++k) empirical_[k] /= static_cast<int>(n);
  model_.resize(dim);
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
  double logl;
  if (classes_ == 2) {
    logl = f == 6 ? pass2<6>(x_, n, f, label_.data(), wv, m, p0)
                  : pass2<-1>(x_, n, f, label_.data(), wv, m, p0);
  } else {
    logl = f == 6 ? pass1<6>(x_, n, f, wv, m, p0) : pass1<-1>(x_, n, f, wv, m, p0);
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
  // Every evaluation leaves its probabilities in scores. The optimiser
  // returns the point it evaluated last, so they are then the scores; any
  // other point is scored afresh.
  weights_ = lbfgs_minimize(
      [this, scores](const std::vector<double>& w, std::vector<double>& grad) {
        ++evaluations_;
        last_w_.assign(w.begin(), w.end());
        return evaluate(w, grad, scores);
      },
      x0);
  if (weights_.size() == last_w_.size() &&
      (dim == 0 || std::memcmp(weights_.data(), last_w_.data(), dim * sizeof(double)) == 0)) {
    return;
  }
  if (f == 6) {
    scores_at<6>(x, n, f, classes_, weights_.data(), scores);
  } else {
    scores_at<-1>(x, n, f, classes_, weights_.data(), scores);
  }
}
