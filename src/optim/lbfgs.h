#ifndef INFPSM_OPTIM_LBFGS_H
#define INFPSM_OPTIM_LBFGS_H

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

#endif
