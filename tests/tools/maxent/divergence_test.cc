#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maxent_command.h"

// The objective is the trainer's own: with an L1 penalty its term can
// overflow although every weight is finite, which no small sample file
// reaches through training.
TEST(Divergence, NamesTheTrainerAndWhatIsNotFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string advice = "; scale the feature values, for example to [-1, 1]";
  struct Case {
    const char* trainer;
    const char* name;
    double l1;
    std::vector<double> weights;
    double logl;
    std::string why;  // "" when nothing diverged
  } cases[] = {
      {"lbfgs", "L-BFGS", 0, {0.5, -2}, -0.3, ""},
      {"lbfgs", "L-BFGS", 0, {0.5, nan}, -0.3, " (a weight is not finite)"},
      {"owlqn", "OWL-QN", 0.1, {-inf, 1}, -0.3, " (a weight is not finite)"},
      {"sgd", "SGD", 0, {1e9, -1e9}, -inf, " (the objective is not finite)"},
      {"gis", "GIS", 0, {1, 2}, nan, " (the objective is not finite)"},
      // |w| sums past the largest double: only the L1 term is infinite.
      {"owlqn", "OWL-QN", 1, {1e308, 1e308}, -0.3, " (the objective is not finite)"},
      {"sgd", "SGD", 1e-300, {1e308, 1e308}, -0.3, " (the objective is not finite)"},
      {"sgd", "SGD", 0, {1e308, 1e308}, -0.3, ""},
      {"lbfgs", "L-BFGS", 0, {}, 0, ""},
  };
  for (const Case& c : cases) {
    MaxentOptions o;
    o.trainer = c.trainer;
    o.l1 = c.l1;
    o.sample_path = "s.txt";
    const std::string expected =
        c.why.empty() ? "" : std::string(c.name) + " diverged on s.txt" + c.why + advice;
    EXPECT_EQ(divergence(o, c.weights, c.logl), expected) << c.trainer << " l1 " << c.l1;
  }
}
