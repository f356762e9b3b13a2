#include "util/quantiles.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

void percentile_ranks(long n, long* lo, long* hi) {
  *lo = (25 * n + 999) / 1000;
  *hi = (975 * n + 999) / 1000;
}

void placebo_quantiles(std::vector<double>& values, double* median, double* lo, double* hi) {
  *median = *lo = *hi = NAN;
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  const long n = static_cast<long>(values.size());
  long lo_rank, hi_rank;
  percentile_ranks(n, &lo_rank, &hi_rank);
  // ceil(n / 2): the lower of the two middle values for an even n, as the
  // other two quantiles are taken, with no averaging.
  const long median_rank = (n + 1) / 2;
  *median = values[static_cast<std::size_t>(median_rank - 1)];
  *lo = values[static_cast<std::size_t>(lo_rank - 1)];
  *hi = values[static_cast<std::size_t>(hi_rank - 1)];
}

double placebo_p_value(const std::vector<double>& values, double observed) {
  if (std::isnan(observed) || values.empty()) return NAN;
  long at_least = 0;
  for (double v : values) at_least += v >= observed;
  return static_cast<double>(1 + at_least) / static_cast<double>(1 + values.size());
}
