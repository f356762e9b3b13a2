/*
 * Clips one weight toward 0 by the L1 penalty it still owes, sums absolute values, and shuffles
 * indices in place with the caller's generator.
 */
#include "optim/sgd.h"

#include <algorithm>
#include <cmath>
#include <utility>

void apply_l1_penalty(int i, double u, std::vector<double>& weights,
                      std::vector<double>& q) {
  const double z = weights[i];
  if (weights[i] > 0) {
    // With u = 0.5, q[i] = -0.2 and a weight of 1.0, 0.3 is still owed: the weight becomes 0.7 and
    // q[i] -0.5.
    weights[i] = std::max(0.0, weights[i] - (u + q[i]));
  } else if (weights[i] < 0) {
    weights[i] = std::min(0.0, weights[i] + (u - q[i]));
  }
  q[i] += weights[i] - z;
}

double l1norm(const std::vector<double>& v) {
  double sum = 0;
  for (size_t i = 0; i < v.size(); i++) sum += fabs(v[i]);
  return sum;
}

void shuffle_order(std::vector<int>& order, SplitMix64& rng) {
  for (size_t p = 1; p < order.size(); p++) {
    const size_t r = static_cast<size_t>(rng.next() % (p + 1));
    std::swap(order[p], order[r]);
  }
}
