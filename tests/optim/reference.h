#ifndef INFPSM_TESTS_OPTIM_REFERENCE_H
#define INFPSM_TESTS_OPTIM_REFERENCE_H

// Plain renderings of the quasi-Newton optimisers on std::vector, written
// step by step in the stated order and sharing no optimiser code with the
// library, so a test can compare a library run with them bit for bit.

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "optim/sgd.h"

namespace ref {

using V = std::vector<double>;
using Func = std::function<double(const V&, V&)>;

inline double dot(const V& a, const V& b) {
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); i++) sum = a[i] * b[i] + sum;
  return sum;
}
inline V add(const V& a, const V& b) {
  V r(a.size());
  for (size_t i = 0; i < a.size(); i++) r[i] = a[i] + b[i];
  return r;
}
inline V sub(const V& a, const V& b) {
  V r(a.size());
  for (size_t i = 0; i < a.size(); i++) r[i] = a[i] - b[i];
  return r;
}
inline V scale(const V& a, double c) {
  V r(a.size());
  for (size_t i = 0; i < a.size(); i++) r[i] = a[i] * c;
  return r;
}

// Two-loop recursion over the min(iter, 10) newest pairs; pair i (0 =
// oldest) lives in slot (i + base) mod 10.
inline V hg(int iter, const V& g, const V s[], const V y[], const double z[]) {
  const int m = iter < 10 ? iter : 10;
  const int base = iter > 10 ? iter - 10 : 0;
  V q = g;
  double a[10];
  for (int i = m - 1; i >= 0; i--) {
    const int j = (i + base) % 10;
    a[i] = z[j] * dot(s[j], q);
    q = add(q, scale(y[j], -a[i]));
  }
  if (iter > 0) {
    const int j = (iter - 1) % 10;
    q = scale(q, (1.0 / z[j]) / dot(y[j], y[j]));
  }
  for (int i = 0; i < m; i++) {
    const int j = (i + base) % 10;
    const double b = z[j] * dot(y[j], q);
    q = add(q, scale(s[j], a[i] - b));
  }
  return q;
}

// L-BFGS with the halving line search. Beyond the stated stopping rules
// it ends, as the library does, after a step whose pair has y.s == 0: the
// next direction would be NaN.
inline V lbfgs(const Func& f, const V& x0) {
  const size_t n = x0.size();
  V x = x0, grad(n, 0.0);
  double fx = f(x, grad);
  V s[10], y[10];
  double z[10];
  for (int k = 0; k < 300; k++) {
    if (sqrt(dot(grad, grad)) < 1e-4) break;
    const V dx = scale(hg(k, grad, s, y, z), -1.0);
    V x1(n, 0.0), g1(n, 0.0);
    const double f0 = fx;
    double t = 2.0;
    do {
      t = t * 0.5;
      x1 = add(x, scale(dx, t));
      fx = f(x1, g1);
    } while (fx > f0 + (t * 0.1) * dot(dx, grad));
    const int j = k % 10;
    s[j] = sub(x1, x);
    y[j] = sub(g1, grad);
    z[j] = 1.0 / dot(y[j], s[j]);
    x = x1;
    grad = g1;
    if (std::isinf(z[j])) break;
  }
  return x;
}

inline V pseudo_gradient(const V& x, const V& g, double C) {
  V r = g;
  for (size_t i = 0; i < x.size(); i++) {
    if (x[i] != 0) {
      const int sgn = x[i] > 0 ? 1 : (x[i] < 0 ? -1 : 0);
      r[i] = g[i] + (double)sgn * C;
    } else if (g[i] - C > 0) {
      r[i] = g[i] - C;
    } else if (g[i] + C < 0) {
      r[i] = g[i] + C;
    } else {
      r[i] = 0;
    }
  }
  return r;
}

inline void project(V& x, const V& o) {
  for (size_t i = 0; i < x.size(); i++) {
    if (x[i] * o[i] <= 0) x[i] = 0;
  }
}

// OWL-QN, ending like lbfgs above.
inline V owlqn(const Func& f, const V& x0, double C) {
  auto F = [&](const V& x, V& g) {
    double v = f(x, g);
    for (size_t i = 0; i < x.size(); i++) v = fabs(x[i]) * C + v;
    return v;
  };
  const size_t n = x0.size();
  V x = x0, grad(n, 0.0);
  double fx = F(x, grad);
  V s[10], y[10];
  double z[10];
  for (int k = 0; k < 300; k++) {
    const V pg = pseudo_gradient(x, grad, C);
    if (sqrt(dot(pg, pg)) < 1e-4) break;
    V dx = scale(hg(k, pg, s, y, z), -1.0);
    if (dot(dx, pg) >= 0) project(dx, scale(pg, -1.0));
    V o = x;
    for (size_t i = 0; i < n; i++) {
      if (o[i] == 0) o[i] = -pg[i];
    }
    V x1(n, 0.0), g1(n, 0.0);
    const double f0 = fx;
    double t = 2.0;
    do {
      t = t * 0.5;
      x1 = add(x, scale(dx, t));
      project(x1, o);
      fx = F(x1, g1);
    } while (fx > f0 + 0.1 * dot(sub(x1, x), pg));
    const int j = k % 10;
    s[j] = sub(x1, x);
    y[j] = sub(g1, grad);
    z[j] = 1.0 / dot(y[j], s[j]);
    x = x1;
    grad = g1;
    if (std::isinf(z[j])) break;
  }
  return x;
}

// A smooth convex test function with a varying Hessian:
//   f(x) = sum_r log(1 + exp(a_r . x)) - b . x + 0.5 mu |x|^2
// with fixed pseudo-random a and b. It records every point it is asked for.
struct SoftplusProblem {
  int dim;
  double mu;
  std::vector<V> a;
  V b;
  std::vector<V> calls;

  SoftplusProblem(int d, int rows, double m, uint64_t seed) : dim(d), mu(m) {
    SplitMix64 g(seed);
    auto uniform = [&g]() { return (g.next() >> 11) * (1.0 / 9007199254740992.0); };
    a.assign(rows, V(d));
    for (V& row : a) {
      for (double& v : row) v = 4 * uniform() - 2;
    }
    b.resize(d);
    for (double& v : b) v = 6 * uniform() - 3;
  }

  double operator()(const V& x, V& grad) {
    calls.push_back(x);
    double f = 0;
    for (int i = 0; i < dim; i++) grad[i] = mu * x[i] - b[i];
    for (int i = 0; i < dim; i++) f += 0.5 * mu * x[i] * x[i] - b[i] * x[i];
    for (const V& row : a) {
      double z = 0;
      for (int i = 0; i < dim; i++) z += row[i] * x[i];
      f += log1p(exp(z));
      const double p = 1 / (1 + exp(-z));
      for (int i = 0; i < dim; i++) grad[i] += p * row[i];
    }
    return f;
  }
};

}  // namespace ref

#endif
