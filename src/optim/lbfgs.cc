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

bool same_point(const Vec& a, const Vec& b) {
  for (size_t i = 0; i < a.Size(); i++) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

double backtracking_line_search(const Objective& func, const Vec& x0,
                                const Vec& grad0, double f0, const Vec& dx,
                                Vec& x, Vec& grad1) {
  double t = 2.0;
  double f;
  do {
    t *= 0.5;
    x = x0 + t * dx;
    f = func(x.STLVec(), grad1.STLVec());
    // Once the step no longer moves x, every further halving evaluates the
    // same point again (up to a thousand times before t reaches 0) and ends
    // with this very point, so accept it now.
    if (same_point(x, x0)) break;
  } while (f > f0 + t * 0.1 * dot_product(dx, grad0));
  return f;
}

std::vector<double> lbfgs_minimize(const Objective& func,
                                   const std::vector<double>& x0) {
  const size_t dim = x0.size();
  Vec x(x0);
  Vec grad(dim), dx(dim);
  double f = func(x.STLVec(), grad.STLVec());

  Vec s[LBFGS_HISTORY], y[LBFGS_HISTORY];
  double z[LBFGS_HISTORY];

  for (int k = 0; k < LBFGS_MAX_ITER; k++) {
    if (sqrt(dot_product(grad, grad)) < 1e-4) break;

    dx = -1.0 * approximate_Hg(k, grad, s, y, z);

    Vec x1(dim), grad1(dim);
    f = backtracking_line_search(func, x, grad, f, dx, x1, grad1);

    const int j = k % LBFGS_HISTORY;
    s[j] = x1 - x;
    y[j] = grad1 - grad;
    z[j] = 1.0 / dot_product(y[j], s[j]);
    x = x1;
    grad = grad1;
    // y.s == 0 (a step that did not move, or no change of gradient): the
    // infinite reciprocal would turn every later direction into NaN and the
    // run would return NaN weights. The accepted point is the best we have.
    if (std::isinf(z[j])) break;
  }
  return x.STLVec();
}
