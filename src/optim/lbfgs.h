#ifndef INFPSM_OPTIM_LBFGS_H
#define INFPSM_OPTIM_LBFGS_H

#include <optional>
#include <vector>

#include "optim/mathvec.h"
#include "optim/objective.h"

// Largest number of iterations of one L-BFGS run, read at every loop test.
extern int LBFGS_MAX_ITER;

// Number of correction pairs kept by L-BFGS and OWL-QN.
const int LBFGS_HISTORY = 10;

// Product of the inverse-Hessian approximation held in the last
// min(iter, 10) correction pairs with grad. Pair k lives in slot k mod 10.
Vec approximate_Hg(int iter, const Vec& grad, const Vec s[], const Vec y[],
                   const double z[]);

// The end of an iteration k of L-BFGS or OWL-QN that accepted x1 (gradient
// grad1) from x: the pair (x1 - x, grad1 - grad) and its reciprocal go to
// slot k mod 10, and x1 becomes x. False when y.s == 0 (a step that did not
// move, or no change of gradient): the infinite reciprocal would turn every
// later direction into NaN and the run would return NaN weights, so the
// run ends at the accepted point, the best it has.
bool keep_pair(int k, const Vec& x1, const Vec& grad1, Vec& x, Vec& grad, Vec s[], Vec y[],
               double z[]);

// Step-halving search along dx from x0 (value f0, gradient grad0) until
// f <= f0 + 0.1 t (dx . grad0). x and grad1 receive the accepted point and
// its gradient; returns the objective there. A trial point equal to x0 is
// accepted at once.
double backtracking_line_search(const Objective& func, const Vec& x0,
                                const Vec& grad0, double f0, const Vec& dx,
                                Vec& x, Vec& grad1);

// True when every element of a equals the one of b.
bool same_point(const Vec& a, const Vec& b);

// Minimises func from x0; returns the last accepted point. Stops when the
// gradient norm is below 1e-4, after LBFGS_MAX_ITER iterations, or when a
// step leaves y.s == 0.
std::vector<double> lbfgs_minimize(const Objective& func,
                                   const std::vector<double>& x0);

// The step-halving line search with the caller evaluating each trial point:
// the points, the test and the accepted point of backtracking_line_search.
class HalvingSearch {
 public:
  // Starts along dx from x0 (value f0, gradient grad0), all of which must
  // outlive the search; the first trial point goes to x.
  HalvingSearch(const Vec& x0, const Vec& grad0, double f0, const Vec& dx, Vec& x);
  // f is the objective at x: true when x is accepted, else x becomes the
  // next trial point.
  bool accepts(double f, Vec& x);

 private:
  const Vec& x0_;
  const Vec& grad0_;
  const Vec& dx_;
  double f0_;
  double t_ = 1.0;
};

// lbfgs_minimize with the caller evaluating each point it asks for, so that
// several minimisations can share the work of their evaluations (each pass
// over the rows serving them all). Asks for exactly the points
// lbfgs_minimize would evaluate, in the same order, and ends at its result.
//   LbfgsSearch search(x0);
//   do { f = objective(search.point(), search.gradient()); } while (search.tell(f));
//   x = search.result();
class LbfgsSearch {
 public:
  explicit LbfgsSearch(const std::vector<double>& x0);
  LbfgsSearch(const LbfgsSearch&) = delete;
  LbfgsSearch& operator=(const LbfgsSearch&) = delete;

  // The point to evaluate next, and where its gradient goes.
  const std::vector<double>& point() const;
  std::vector<double>& gradient();
  // f is the objective at point() and gradient() holds its gradient: true
  // when another point is to be evaluated, false once the search has ended.
  bool tell(double f);
  // The point the search ended at (valid once tell has returned false).
  const std::vector<double>& result() const { return x_.STLVec(); }

 private:
  // Starts iteration k_ from x_; false when the search ends there instead.
  bool begin_iteration();

  Vec x_, grad_, dx_, x1_, grad1_;
  Vec s_[LBFGS_HISTORY], y_[LBFGS_HISTORY];
  double z_[LBFGS_HISTORY] = {};
  double f_ = 0;
  int k_ = 0;
  bool started_ = false;  // x_ has been evaluated
  bool ended_ = false;
  std::optional<HalvingSearch> step_;  // the line search of iteration k_
};

#endif
