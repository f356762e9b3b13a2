// What vecmath.cc decides with, open to the tests: the paths this CPU can
// run, each path on its own, and the self-check against given reference
// functions (the library's, or a test's deliberately different ones).
#pragma once

#include <cstddef>
#include <vector>

#include "vecmath/vecmath.h"

namespace vecmath {
namespace internal {

using Scalar = double (*)(double);

// Whether this CPU (and build) can run path; kLibrary always.
bool Supported(Path path);
// The fastest supported path, before any check.
Path Fastest();

// Exp and Log on path, whatever ActivePath() says (path must be supported).
void ExpOn(Path path, const double* x, double* y, std::size_t n);
void LogOn(Path path, const double* x, double* y, std::size_t n);

// The self-check's fixed arguments: the ranges the fit uses and every
// branch of the library's functions.
std::vector<double> CheckArgumentsExp();
std::vector<double> CheckArgumentsLog();

// Whether path gives, bit for bit, exp_ref and log_ref on those arguments.
bool Agrees(Path path, Scalar exp_ref, Scalar log_ref);
// Fastest() when it agrees with the references, kLibrary otherwise.
Path Choose(Scalar exp_ref, Scalar log_ref);

}  // namespace internal
}  // namespace vecmath
