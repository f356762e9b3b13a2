/*
 * Computes exp and log over arrays through one of three interchangeable loops: scalar library
 * calls, four lanes of AVX2 or eight lanes of AVX-512. Exp and Log ask ActivePath for the loop on
 * every call and hand the arrays to ExpOn or LogOn. Unless the library is forced, the answer is a
 * cached one: the widest path the CPU supports, kept only if it reproduces the library's bits over
 * fixed argument sets. The shared state is that cached path and the forcing flag.
 */
#include "vecmath/vecmath.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "util/splitmix64.h"
#include "vecmath/internal.h"
#include "vecmath/kernels_x86.h"

namespace vecmath {
namespace {

// std::exp is overloaded, so this wrapper gives Choose a single double function to call as its
// reference.
double LibraryExp(double x) { return std::exp(x); }
double LibraryLog(double x) { return std::log(x); }

void ExpLibrary(const double* x, double* y, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) y[i] = std::exp(x[i]);
}

void LogLibrary(const double* x, double* y, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) y[i] = std::log(x[i]);
}

#if INFPSM_VECMATH_X86

// The last partial register goes through a copy padded with an argument
// the kernel computes itself (0 for exp, 1 for log), so no lane past the
// end reaches the library or its error reporting.
inline void Pad(double* in, const double* x, std::size_t n, std::size_t lanes, double pad) {
  // x is read only for i < n: with n = 3 and lanes = 8, in[0..2] come from x and in[3..7] hold
  // pad.
  for (std::size_t i = 0; i < lanes; ++i) in[i] = i < n ? x[i] : pad;
}

INFPSM_TARGET_AVX512 void ExpAvx512(const double* x, double* y, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) _mm512_storeu_pd(y + i, x86::Exp8(_mm512_loadu_pd(x + i)));
  // For n = 11 the loop handles elements 0 to 7 and leaves i = 8. The last three go through the
  // buffers, and only three results are copied back, so y is never written past n.
  if (i < n) {
    // The aligned load and store below fault on an address that is not a multiple of 64.
    alignas(64) double in[8], out[8];
    Pad(in, x + i, n - i, 8, 0.0);
    _mm512_store_pd(out, x86::Exp8(_mm512_load_pd(in)));
    std::memcpy(y + i, out, (n - i) * sizeof(double));
  }
}

INFPSM_TARGET_AVX512 void LogAvx512(const double* x, double* y, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) _mm512_storeu_pd(y + i, x86::Log8(_mm512_loadu_pd(x + i)));
  if (i < n) {
    alignas(64) double in[8], out[8];
    Pad(in, x + i, n - i, 8, 1.0);
    _mm512_store_pd(out, x86::Log8(_mm512_load_pd(in)));
    std::memcpy(y + i, out, (n - i) * sizeof(double));
  }
}

INFPSM_TARGET_AVX2 void ExpAvx2(const double* x, double* y, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) _mm256_storeu_pd(y + i, x86::Exp4(_mm256_loadu_pd(x + i)));
  // At most three values remain here: n = 11 takes two full registers and leaves i = 8.
  if (i < n) {
    alignas(64) double in[4], out[4];
    Pad(in, x + i, n - i, 4, 0.0);
    _mm256_store_pd(out, x86::Exp4(_mm256_load_pd(in)));
    std::memcpy(y + i, out, (n - i) * sizeof(double));
  }
}

INFPSM_TARGET_AVX2 void LogAvx2(const double* x, double* y, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) _mm256_storeu_pd(y + i, x86::Log4(_mm256_loadu_pd(x + i)));
  if (i < n) {
    alignas(64) double in[4], out[4];
    Pad(in, x + i, n - i, 4, 1.0);
    _mm256_store_pd(out, x86::Log4(_mm256_load_pd(in)));
    std::memcpy(y + i, out, (n - i) * sizeof(double));
  }
}

#endif

double FromBits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Comparing these integers tells 0.0 from -0.0 and lets a NaN equal a NaN with the same bits,
// neither of which == on doubles does.
std::uint64_t Bits(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// A uniform double in [0, 1) from 53 random bits.
double Unit(SplitMix64& random) { return static_cast<double>(random.next() >> 11) * 0x1p-53; }

// Each value, its neighbours one ulp either side, and its negation.
void AddAround(std::vector<double>& out, std::initializer_list<double> values) {
  const double inf = std::numeric_limits<double>::infinity();
  // Six entries per value. At the extremes the neighbours leave the finite non-zero range: below
  // denorm_min comes 0, above max comes infinity.
  for (const double v : values) {
    for (const double s : {v, -v}) {
      out.push_back(s);
      out.push_back(std::nextafter(s, -inf));
      out.push_back(std::nextafter(s, inf));
    }
  }
}

void AddNonNumbers(std::vector<double>& out) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const double v : {0.0, -0.0, inf, -inf, nan, -nan, FromBits(0x7ff0000000000001)}) {
    out.push_back(v);
  }
}

// A one-time choice about the machine (UseLibrary), made before any worker
// starts; nothing of a run's state lives here.
std::atomic<bool> library_forced{false};

Path Chosen() {
  // The static is initialised once, on the first call, which therefore pays for the self-check;
  // threads arriving meanwhile wait for it.
  static const Path path = internal::Choose(LibraryExp, LibraryLog);
  return path;
}

}  // namespace

namespace internal {

bool Supported(Path path) {
#if INFPSM_VECMATH_X86
  // Harmless when done; needed if this runs before the constructors do.
  __builtin_cpu_init();
#endif
  switch (path) {
    case Path::kLibrary:
      return true;
#if INFPSM_VECMATH_X86
    case Path::kAvx512:
      return __builtin_cpu_supports("avx512f");
    case Path::kAvx2:
      // AVX2 and FMA are separate CPU features, so one does not imply the other.
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    case Path::kAvx512:
    case Path::kAvx2:
      break;
#endif
  }
  return false;
}

Path Fastest() {
  if (Supported(Path::kAvx512)) return Path::kAvx512;
  if (Supported(Path::kAvx2)) return Path::kAvx2;
  return Path::kLibrary;
}

// Does not check that the CPU supports path; the caller must, or the vector loop may hit an
// illegal instruction. Without x86 support compiled in, every path lands in the library loop.
void ExpOn(Path path, const double* x, double* y, std::size_t n) {
  switch (path) {
#if INFPSM_VECMATH_X86
    case Path::kAvx512:
      return ExpAvx512(x, y, n);
    case Path::kAvx2:
      return ExpAvx2(x, y, n);
#endif
    default:
      return ExpLibrary(x, y, n);
  }
}

void LogOn(Path path, const double* x, double* y, std::size_t n) {
  switch (path) {
#if INFPSM_VECMATH_X86
    case Path::kAvx512:
      return LogAvx512(x, y, n);
    case Path::kAvx2:
      return LogAvx2(x, y, n);
#endif
    default:
      return LogLibrary(x, y, n);
  }
}

std::vector<double> CheckArgumentsExp() {
  std::vector<double> out;
  // The fixed seed makes every run test the same arguments, so the verdict is repeatable on a
  // given machine and library.
  SplitMix64 random(0x6578700a);
  // The fit's arguments: score differences, mostly small, and the whole
  // range from total underflow to overflow.
  for (int i = 0; i < 1000; ++i) out.push_back(-750 + 1460 * Unit(random));
  for (int i = 0; i < 600; ++i) out.push_back(-40 + 80 * Unit(random));
  for (int i = 0; i < 200; ++i) out.push_back(-1 + 2 * Unit(random));
  // Every binary exponent of |x| below 2^11, where the branches split.
  for (int e = -1074; e < 11; e += 3)
    out.push_back((random.next() & 1 ? -1 : 1) * std::ldexp(1 + Unit(random), e));
  AddAround(out, {0x1p-54, 0x1p-53, 1.0, 0x1p9, 0x1p10,
                  0x1.62e42fefa39efp+9,  // largest x with a finite exp
                  0x1.6232bdd7abcd2p+9,  // below -this, exp is subnormal
                  0x1.74910d52d3051p+9,  // below -this, exp rounds to 0
                  0x1.74385446d71c3p+9, std::numeric_limits<double>::denorm_min(),
                  std::numeric_limits<double>::min(), std::numeric_limits<double>::max()});
  AddNonNumbers(out);
  return out;
}

std::vector<double> CheckArgumentsLog() {
  std::vector<double> out;
  SplitMix64 random(0x6c6f670a);
  // The fit's arguments are probabilities: (0, 1], uniform and by exponent,
  // many close to 1; and a few beyond.
  for (int i = 0; i < 800; ++i) out.push_back(1 - Unit(random));
  // Gives values in (0.9375, 1]; the next line continues upwards over [1, 1.0703125).
  for (int i = 0; i < 500; ++i) out.push_back(1 - 0x1p-4 * Unit(random));
  for (int i = 0; i < 300; ++i) out.push_back(1 + 0x1.2p-4 * Unit(random));
  for (int e = -1074; e < 1024; e += 2) out.push_back(std::ldexp(1 + Unit(random), e));
  // The negations added here also cover negative arguments, where log returns NaN.
  AddAround(out, {1.0, detail::kLogNearLo, detail::kLogNearHi, 0x1.6p-1, 0x1.6p0, 2.0, 0.5,
                  std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
                  std::numeric_limits<double>::max()});
  AddNonNumbers(out);
  return out;
}

bool Agrees(Path path, Scalar exp_ref, Scalar log_ref) {
  for (const bool is_exp : {true, false}) {
    const std::vector<double> x = is_exp ? CheckArgumentsExp() : CheckArgumentsLog();
    std::vector<double> y(x.size());
    (is_exp ? ExpOn : LogOn)(path, x.data(), y.data(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      // One differing bit pattern in either function rejects the path for both.
      if (Bits(y[i]) != Bits((is_exp ? exp_ref : log_ref)(x[i]))) return false;
    }
  }
  return true;
}

// A failed check falls straight back to the library: if AVX-512 disagrees, AVX2 is not tried. When
// no vector path is supported, the check is skipped.
Path Choose(Scalar exp_ref, Scalar log_ref) {
  const Path fastest = Fastest();
  if (fastest == Path::kLibrary || !Agrees(fastest, exp_ref, log_ref)) return Path::kLibrary;
  return fastest;
}

}  // namespace internal

// The path is read once per call, so an array is never split between paths; a concurrent
// UseLibrary affects later calls.
void Exp(const double* x, double* y, std::size_t n) { internal::ExpOn(ActivePath(), x, y, n); }

void Log(const double* x, double* y, std::size_t n) { internal::LogOn(ActivePath(), x, y, n); }

Path ActivePath() {
  // When the flag is set Chosen is not evaluated, so forcing the library before first use also
  // avoids the self-check.
  return library_forced.load(std::memory_order_acquire) ? Path::kLibrary : Chosen();
}

const char* PathName(Path path) {
  switch (path) {
    case Path::kAvx2:
      return "avx2";
    case Path::kAvx512:
      return "avx512";
    case Path::kLibrary:
      break;
  }
  return "library";
}

// One-way: nothing here clears the flag again.
void UseLibrary() { library_forced.store(true, std::memory_order_release); }

}  // namespace vecmath
