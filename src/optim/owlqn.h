#ifndef INFPSM_OPTIM_OWLQN_H
#define INFPSM_OPTIM_OWLQN_H

#include <vector>

#include "optim/mathvec.h"
#include "optim/objective.h"

// Largest number of iterations of one OWL-QN run, read at every loop test.
extern int OWLQN_MAX_ITER;

// 1 for a positive value, -1 for a negative one, 0 for zero and NaN.
int sign(double x);

// Pseudo-gradient of F(x) = f(x) + C |x|_1 given the gradient of f.
Vec pseudo_gradient(const Vec& x, const Vec& grad, double C);

// F(x) = func(x) + C |x|_1; grad receives the gradient of func alone.
double regularized_func_grad(const Objective& func, double C, const Vec& x,
                             Vec& grad);

// Step-halving search that keeps every trial point in the orthant of x0
// (zero coordinates may only move along -pg). A trial point equal to x0 is
// accepted at once.
double constrained_line_search(const Objective& func, double C, const Vec& x0,
                               const Vec& pg, double f0, const Vec& dx, Vec& x,
                               Vec& grad1);

// Minimises func(x) + C |x|_1 from x0; returns the last accepted point.
// Stops like lbfgs_minimize, on the norm of the pseudo-gradient.
std::vector<double> owlqn_minimize(const Objective& func,
                                   const std::vector<double>& x0, double C);

#endif
