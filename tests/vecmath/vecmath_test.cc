#include "vecmath/vecmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/sanitizer.h"
#include "util/splitmix64.h"
#include "vecmath/internal.h"

namespace {

using vecmath::Path;

std::uint64_t Bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

double FromBits(std::uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

std::vector<Path> VectorPaths() {
  std::vector<Path> paths;
  for (const Path p : {Path::kAvx512, Path::kAvx2}) {
    if (vecmath::internal::Supported(p)) paths.push_back(p);
  }
  return paths;
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kMin = std::numeric_limits<double>::min();
const double kTrue = std::numeric_limits<double>::denorm_min();
const double kMax = std::numeric_limits<double>::max();

// Compares path's function with the library's on x, bit for bit, and names
// the first argument that differs.
void ExpectLibraryBits(Path path, bool is_exp, const std::vector<double>& x) {
  std::vector<double> y(x.size());
  (is_exp ? vecmath::internal::ExpOn : vecmath::internal::LogOn)(path, x.data(), y.data(),
                                                                 x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double want = is_exp ? std::exp(x[i]) : std::log(x[i]);
    if (Bits(y[i]) != Bits(want)) {
      ADD_FAILURE() << vecmath::PathName(path) << (is_exp ? " exp(" : " log(") << std::hexfloat
                    << x[i] << ") = " << y[i] << ", the library gives " << want;
      return;
    }
  }
}

// Uniform on [0, 1) from 53 random bits.
double Unit(SplitMix64& random) { return static_cast<double>(random.next() >> 11) * 0x1p-53; }

// 10^8 random arguments of each function over the ranges the fit uses: exp
// on [-750, 710]; log on (0, 1], half uniform and half with a uniform binary
// exponent down to the subnormals. A tenth of that under the sanitizers,
// whose instrumented loop runs several times slower.
TEST(VecmathTest, VectorPathsGiveTheLibrarysBitsOnRandomArguments) {
  const std::size_t total = kSanitized ? 10000000 : 100000000;
  const std::size_t chunk = 1 << 16;
  std::vector<double> x(chunk), want(chunk), got(chunk);
  for (const bool is_exp : {true, false}) {
    SplitMix64 random(is_exp ? 1 : 2);
    for (std::size_t done = 0; done < total; done += chunk) {
      for (std::size_t i = 0; i < chunk; ++i) {
        if (is_exp) {
          x[i] = -750 + 1460 * Unit(random);
        } else if (i % 2 == 0) {
          x[i] = 1 - Unit(random);
        } else {
          // A random mantissa under a binary exponent from 2^-1075 to 2^-1.
          const std::uint64_t bits = random.next();
          const std::uint64_t exponent = (bits >> 52) % 1023;
          x[i] = FromBits((exponent << 52) | (bits & 0xfffffffffffff));
          if (x[i] == 0) x[i] = kTrue;
        }
        want[i] = is_exp ? std::exp(x[i]) : std::log(x[i]);
      }
      for (const Path path : VectorPaths()) {
        (is_exp ? vecmath::internal::ExpOn : vecmath::internal::LogOn)(path, x.data(), got.data(),
                                                                       chunk);
        for (std::size_t i = 0; i < chunk; ++i) {
          if (Bits(got[i]) != Bits(want[i])) {
            FAIL() << vecmath::PathName(path) << (is_exp ? " exp(" : " log(") << std::hexfloat
                   << x[i] << ") = " << got[i] << ", the library gives " << want[i];
          }
        }
      }
    }
  }
}

// The edges of every branch: the table's range, the overflow and underflow
// thresholds, subnormal results and arguments, the polynomial near 1, zeros,
// infinities, NaNs and negative arguments; each with its neighbours one ulp
// away and negated.
TEST(VecmathTest, VectorPathsGiveTheLibrarysBitsAtEveryBoundary) {
  const std::vector<double> exp_edges = {
      0,
      0x1p-54,
      0x1p-53,
      0x1p-1022,
      kTrue,
      0.5,
      1,
      0x1p9,
      0x1p10,
      0x1p11,
      0x1.62e42fefa39efp+9,  // the largest x with a finite exp
      0x1.6232bdd7abcd2p+9,  // exp(-x) is the smallest normal number
      0x1.74385446d71c3p+9,  // exp(-x) is the smallest subnormal
      0x1.74910d52d3051p+9,  // exp(-x) rounds to 0 below this
      708,
      709,
      710,
      745,
      746,
      750,
      kMax,
      kInf,
      kNaN,
      FromBits(0x7ff0000000000001),
      FromBits(0x7ff8000000000123)};
  const std::vector<double> log_edges = {0,
                                         kTrue,
                                         2 * kTrue,
                                         kMin / 2,
                                         kMin,
                                         2 * kMin,
                                         0x1.ep-1,    // the polynomial near 1 starts here
                                         0x1.109p+0,  // and ends before this
                                         1,
                                         0.5,
                                         2,
                                         0x1.6p-1,
                                         0x1.6p+0,
                                         1e-300,
                                         1e300,
                                         kMax,
                                         kInf,
                                         kNaN,
                                         FromBits(0x7ff0000000000001),
                                         FromBits(0x7ff8000000000123)};
  for (const bool is_exp : {true, false}) {
    std::vector<double> x;
    for (const double v : is_exp ? exp_edges : log_edges) {
      for (const double s : {v, -v}) {
        x.push_back(s);
        x.push_back(std::nextafter(s, -kInf));
        x.push_back(std::nextafter(s, kInf));
      }
    }
    for (const Path path : VectorPaths()) {
      // Each alone and, shifted by one per round, in every lane of a register.
      for (std::size_t at = 0; at < 8; ++at) {
        std::vector<double> shifted(at, is_exp ? 0.25 : 0.75);
        shifted.insert(shifted.end(), x.begin(), x.end());
        ExpectLibraryBits(path, is_exp, shifted);
      }
      for (const double v : x) ExpectLibraryBits(path, is_exp, {v});
    }
  }
}

// Every length up to three registers: the partial last register is computed
// like the rest, and nothing past n is written.
TEST(VecmathTest, EveryLengthWritesExactlyItsValues) {
  for (const Path path : VectorPaths()) {
    for (std::size_t n = 0; n <= 24; ++n) {
      std::vector<double> x(n), y(n + 1, -7.0);
      for (std::size_t i = 0; i < n; ++i) x[i] = i % 3 == 0 ? -800.0 + i : 0.1 * (i + 1);
      for (const bool is_exp : {true, false}) {
        std::fill(y.begin(), y.end(), -7.0);
        (is_exp ? vecmath::internal::ExpOn : vecmath::internal::LogOn)(path, x.data(), y.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
          const double want = is_exp ? std::exp(x[i]) : std::log(x[i]);
          EXPECT_EQ(Bits(y[i]), Bits(want)) << vecmath::PathName(path) << " n=" << n << " i=" << i;
        }
        EXPECT_EQ(y[n], -7.0) << vecmath::PathName(path) << " wrote past n=" << n;
      }
    }
  }
}

// A reference that differs from the library in one last bit at one of the
// self-check's arguments.
double g_changed_at = 0;
double ExpOffByOne(double x) {
  const double y = std::exp(x);
  return x == g_changed_at ? std::nextafter(y, kInf) : y;
}
double LogOffByOne(double x) {
  const double y = std::log(x);
  return x == g_changed_at ? std::nextafter(y, -kInf) : y;
}
double LibraryExp(double x) { return std::exp(x); }
double LibraryLog(double x) { return std::log(x); }

TEST(VecmathTest, SelfCheckFallsBackToTheLibraryOnOneDifferentBit) {
  ASSERT_EQ(vecmath::internal::Choose(LibraryExp, LibraryLog), vecmath::internal::Fastest());
  const std::vector<double> exp_args = vecmath::internal::CheckArgumentsExp();
  const std::vector<double> log_args = vecmath::internal::CheckArgumentsLog();
  ASSERT_TRUE(log_args[800] >= 0x1.ep-1 && log_args[800] < 1);
  struct Case {
    const char* what;
    vecmath::internal::Scalar exp_ref, log_ref;
    double changed_at;
  } cases[] = {
      {"exp in the fit's range", ExpOffByOne, LibraryLog, exp_args[5]},
      {"exp at the last argument", ExpOffByOne, LibraryLog, exp_args[exp_args.size() - 4]},
      {"log in the fit's range", LibraryExp, LogOffByOne, log_args[3]},
      {"log near 1", LibraryExp, LogOffByOne, log_args[800]},
  };
  for (const Case& c : cases) {
    g_changed_at = c.changed_at;
    for (const Path path : VectorPaths()) {
      EXPECT_TRUE(vecmath::internal::Agrees(path, LibraryExp, LibraryLog)) << c.what;
      EXPECT_FALSE(vecmath::internal::Agrees(path, c.exp_ref, c.log_ref)) << c.what;
    }
    EXPECT_EQ(vecmath::internal::Choose(c.exp_ref, c.log_ref), Path::kLibrary) << c.what;
  }
}

TEST(VecmathTest, SelfCheckArgumentsReachEveryBranch) {
  // exp: the table, tiny arguments, [512, 1024), overflow, underflow, inf, NaN.
  const std::vector<double> e = vecmath::internal::CheckArgumentsExp();
  auto has = [](const std::vector<double>& v, auto pred) {
    return std::any_of(v.begin(), v.end(), pred);
  };
  EXPECT_TRUE(has(e, [](double x) { return std::fabs(x) < 0x1p-54; }));
  EXPECT_TRUE(has(e, [](double x) { return x >= 512 && x < 710; }));
  EXPECT_TRUE(has(e, [](double x) { return x <= -512 && std::exp(x) > 0 && std::exp(x) < kMin; }));
  EXPECT_TRUE(has(e, [](double x) { return std::isinf(std::exp(x)) && !std::isinf(x); }));
  EXPECT_TRUE(has(e, [](double x) { return std::exp(x) == 0 && !std::isinf(x); }));
  EXPECT_TRUE(has(e, [](double x) { return std::isnan(x); }));
  EXPECT_GE(std::count_if(e.begin(), e.end(), [](double x) { return x > -40 && x < 40; }), 600);
  // log: (0, 1], near 1, subnormal, zero, negative, inf, NaN.
  const std::vector<double> l = vecmath::internal::CheckArgumentsLog();
  EXPECT_GE(std::count_if(l.begin(), l.end(), [](double x) { return x > 0 && x <= 1; }), 1300);
  EXPECT_TRUE(has(l, [](double x) { return x >= 0x1.ep-1 && x < 1; }));
  EXPECT_TRUE(has(l, [](double x) { return x > 0 && x < kMin; }));
  EXPECT_TRUE(has(l, [](double x) { return x == 0; }));
  EXPECT_TRUE(has(l, [](double x) { return x < 0; }));
  EXPECT_TRUE(has(l, [](double x) { return x == kInf; }));
  EXPECT_TRUE(has(l, [](double x) { return std::isnan(x); }));
}

TEST(VecmathTest, ActivePathIsTheFastestThatPassedAndUseLibraryTurnsItOff) {
  EXPECT_EQ(vecmath::ActivePath(), vecmath::internal::Fastest());
  std::vector<double> x = {-3.5, 0.0, 700.0, -745.5}, y(4);
  vecmath::UseLibrary();
  EXPECT_EQ(vecmath::ActivePath(), Path::kLibrary);
  EXPECT_STREQ(vecmath::PathName(vecmath::ActivePath()), "library");
  vecmath::Exp(x.data(), y.data(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_EQ(Bits(y[i]), Bits(std::exp(x[i])));
}

TEST(VecmathTest, PathNames) {
  EXPECT_STREQ(vecmath::PathName(Path::kLibrary), "library");
  EXPECT_STREQ(vecmath::PathName(Path::kAvx2), "avx2");
  EXPECT_STREQ(vecmath::PathName(Path::kAvx512), "avx512");
}

}  // namespace
