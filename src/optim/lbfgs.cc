#include "optim/lbfgs.h"

#include <algorithm>
#include <cmath>

int LBFGS_MAX_ITER = 300;

// Two-loop recursion (Nocedal & Wright, Numerical Optimization, Algorithm
// 7.4), with the initial matrix H0 = (s.y)/(y.y) I of the newest pair:
//   q = g
//   for i = newest..oldest:  a_i = rho_i s_i.q ;  q -= a_i y_i
//   q *= (s.y)/(y.y)
//   for i = oldest..newest:  b = rho_i y_i.q ;   q += s_i (a_i - b)
// where rho_i = z[slot] = 1/(y_i.s_i).
Vec approximate_Hg(int iter, const Vec& grad, const Vec s[], const Vec y[],
                   const double z[]) {
  int offset, bound;
  if (iter <= LBFGS_HISTORY) {
    offset = 0;
    bound = iter;
  } else {
    offset = iter - LBFGS_HISTORY;
    bound = LBFGS_HISTORY;
  }

  Vec q = grad;
  double alpha[LBFGS_HISTORY];
  for (int i = bound - 1; i >= 0; i--) {
    const int j = (i + offset) % LBFGS_HISTORY;
    alpha[i] = z[j] * dot_product(s[j], q);
    q += -alpha[i] * y[j];
  }
  if (iter > 0) {
    const int j = (iter - 1) % LBFGS_HISTORY;
    const double gamma = ((1.0 / z[j]) / dot_product(y[j], y[j]));
    q *= gamma;
  }
  for (int i = 0; i <= bound - 1; i++) {
    const int j = (i + offset) % LBFGS_HISTORY;
    const double beta = z[j] * dot_product(y[j], q);
    q += s[j] * (alpha[i] - beta);
  }
  return q;
}

bool keep_pair(int k, const Vec& x1, const Vec& grad1, Vec& x, Vec& grad, Vec s[], Vec y[],
               double z[]) {
  const int j = k % LBFGS_HISTORY;
  s[j] = x1 - x;
  y[j] = grad1 - grad;
  z[j] = 1.0 / dot_product(y[j], s[j]);
  x = x1;
  grad = grad1;
  return !std::isinf(z[j]);
}

bool same_point(const Vec& a, const Vec& b) {
  for (size_t i = 0; i < a.Size(); i++) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

HalvingSearch::HalvingSearch(const Vec& x0, const Vec& grad0, double f0, const Vec& dx, Vec& x)
    : x0_(x0), grad0_(grad0), dx_(dx), f0_(f0) {
  x = x0 + t_ * dx;
}

bool HalvingSearch::accepts(double f, Vec& x) {
  // Once the step no longer moves x, every further halving evaluates the
  // same point again (up to a thousand times before t reaches 0) and ends
  // with this very point, so accept it now.
  if (same_point(x, x0_)) return true;
  if (!(f > f0_ + t_ * 0.1 * dot_product(dx_, grad0_))) return true;
  t_ *= 0.5;
  x = x0_ + t_ * dx_;
  return false;
}

double backtracking_line_search(const Objective& func, const Vec& x0,
                                const Vec& grad0, double f0, const Vec& dx,
                                Vec& x, Vec& grad1) {
  HalvingSearch search(x0, grad0, f0, dx, x);
  double f;
  do {
    f = func(x.STLVec(), grad1.STLVec());
  } while (!search.accepts(f, x));
  return f;
}

std::vector<double> lbfgs_minimize(const Objective& func,
                                   const std::vector<double>& x0) {
  LbfgsSearch search(x0);
  double f;
  do {
    f = func(search.point(), search.gradient());
  } while (search.tell(f));
  return search.result();
}

LbfgsSearch::LbfgsSearch(const std::vector<double>& x0)
    : x_(x0), grad_(x0.size()) {}

const std::vector<double>& LbfgsSearch::point() const {
  return step_ ? x1_.STLVec() : x_.STLVec();
}

std::vector<double>& LbfgsSearch::gradient() {
  return step_ ? grad1_.STLVec() : grad_.STLVec();
}

bool LbfgsSearch::tell(double f) {
  if (ended_) return false;
  if (!started_) {
    started_ = true;
    f_ = f;
    return begin_iteration();
  }
  if (!step_->accepts(f, x1_)) return true;
  step_.reset();
  f_ = f;
  if (!keep_pair(k_, x1_, grad1_, x_, grad_, s_, y_, z_)) {
    ended_ = true;
    return false;
  }
  ++k_;
  return begin_iteration();
}

bool LbfgsSearch::begin_iteration() {
  if (k_ >= LBFGS_MAX_ITER || sqrt(dot_product(grad_, grad_)) < 1e-4) {
    ended_ = true;
    return false;
  }
  dx_ = -1.0 * approximate_Hg(k_, grad_, s_, y_, z_);
  const size_t dim = x_.Size();
  x1_ = Vec(dim);
  grad1_ = Vec(dim);
  step_.emplace(x_, grad_, f_, dx_, x1_);
  return true;
}
