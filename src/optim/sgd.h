#ifndef INFPSM_OPTIM_SGD_H
#define INFPSM_OPTIM_SGD_H

#include <cstdint>
#include <vector>

#include "util/splitmix64.h"

// Cumulative L1 penalty (Tsuruoka, Tsujii & Ananiadou, "Stochastic gradient
// descent training for L1-regularized log-linear models with cumulative
// penalty", ACL 2009). u is the total penalty per weight built up so far,
// q[i] the penalty weight i has actually received:
//   w_i > 0:  w_i = max(0, w_i - (u + q_i))
//   w_i < 0:  w_i = min(0, w_i + (u - q_i))
//   q_i += (new w_i - old w_i)
// A weight that is exactly 0 is left alone; the clip never crosses zero.
void apply_l1_penalty(int i, double u, std::vector<double>& weights,
                      std::vector<double>& q);

// Sum of absolute values, added in index order.
double l1norm(const std::vector<double>& v);


// Seed of the generator at the start of every SGD run.
const uint64_t SGD_SHUFFLE_SEED = 20120101;

// Reshuffles order: for p = 1..n-1, swaps order[p] with order[r mod (p+1)].
void shuffle_order(std::vector<int>& order, SplitMix64& rng);

#endif
