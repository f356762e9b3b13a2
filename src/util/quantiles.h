#ifndef INFPSM_UTIL_QUANTILES_H
#define INFPSM_UTIL_QUANTILES_H

#include <vector>

// The quantiles and p-values of resampled and shuffled statistics, one rule
// for every program that reports them.

// The 1-based ranks, in the ascending order of n resamples, of the interval's
// bounds: ceil(0.025 n) and ceil(0.975 n), computed in integers.
void percentile_ranks(long n, long* lo, long* hi);

// The median and the 2.5 % and 97.5 % quantiles of values (sorted in
// place), each the inverse of the empirical distribution function:
// v(ceil(q n)) of the n values sorted ascending. NaN for no values.
void placebo_quantiles(std::vector<double>& values, double* median, double* lo, double* hi);

// (1 + #{v : v >= observed}) / (1 + n) over the n values; NaN when observed
// is NaN or there are no values.
double placebo_p_value(const std::vector<double>& values, double observed);

#endif
