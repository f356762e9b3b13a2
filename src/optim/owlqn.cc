#include "optim/owlqn.h"

#include <cmath>

#include "optim/lbfgs.h"

int OWLQN_MAX_ITER = 300;

// Orthant-wise limited-memory quasi-Newton (Andrew & Gao, "Scalable training
// of L1-regularized log-linear models", ICML 2007). F(x) = f(x) + C |x|_1 is
// minimised by L-BFGS steered by the pseudo-gradient
//   pg_i = g_i + C sign(x_i)            if x_i != 0
//        = g_i - C  if g_i - C > 0,  g_i + C  if g_i + C < 0,  0 otherwise
// with every trial point projected onto the orthant of the current point.
// The correction pairs use the gradients of f, never pseudo-gradients.

int sign(double x) {
  if (x > 0) return 1;
  if (x < 0) return -1;
  return 0;
}

Vec pseudo_gradient(const Vec& x, const Vec& grad, double C) {
  Vec r = grad;
  for (size_t i = 0; i < x.Size(); i++) {
    if (x[i] != 0) {
      r[i] = grad[i] + sign(x[i]) * C;
      continue;
    }
    const double gm = grad[i] - C;
    if (gm > 0) {
      r[i] = gm;
      continue;
    }
    const double gp = grad[i] + C;
    if (gp < 0) {
      r[i] = gp;
      continue;
    }
    r[i] = 0;
  }
  return r;
}

double regularized_func_grad(const Objective& func, double C, const Vec& x,
                             Vec& grad) {
  double f = func(x.STLVec(), grad.STLVec());
  for (size_t i = 0; i < x.Size(); i++) f += fabs(x[i]) * C;
  return f;
}

double constrained_line_search(const Objective& func, double C, const Vec& x0,
                               const Vec& pg, double f0, const Vec& dx, Vec& x,
                               Vec& grad1) {
  Vec orthant = x0;
  for (size_t i = 0; i < orthant.Size(); i++) {
    if (orthant[i] == 0) orthant[i] = -pg[i];
  }

  double t = 2.0;
  double f;
  do {
    t *= 0.5;
    x = x0 + t * dx;
    x.Project(orthant);
    f = regularized_func_grad(func, C, x, grad1);
    if (same_point(x, x0)) break;  // as in backtracking_line_search
  } while (f > f0 + 0.1 * dot_product(x - x0, pg));
  return f;
}

std::vector<double> owlqn_minimize(const Objective& func,
                                   const std::vector<double>& x0, double C) {
  const size_t dim = x0.size();
  Vec x(x0);
  Vec grad(dim), dx(dim);
  double f = regularized_func_grad(func, C, x, grad);

  Vec s[LBFGS_HISTORY], y[LBFGS_HISTORY];
  double z[LBFGS_HISTORY];

  for (int k = 0; k < OWLQN_MAX_ITER; k++) {
    Vec pg = pseudo_gradient(x, grad, C);
    if (sqrt(dot_product(pg, pg)) < 1e-4) break;

    dx = -1.0 * approximate_Hg(k, pg, s, y, z);
    if (dot_product(dx, pg) >= 0) dx.Project(-1.0 * pg);

    Vec x1(dim), grad1(dim);
    f = constrained_line_search(func, C, x, pg, f, dx, x1, grad1);

    if (!keep_pair(k, x1, grad1, x, grad, s, y, z)) break;
  }
  return x.STLVec();
}
