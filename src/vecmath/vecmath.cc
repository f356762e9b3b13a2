#include "vecmath/vecmath.h"

#include <cmath>

namespace vecmath {

void Exp(const double* x, double* y, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) y[i] = std::exp(x[i]);
}

void Log(const double* x, double* y, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) y[i] = std::log(x[i]);
}

Path ActivePath() { return Path::kLibrary; }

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

void UseLibrary() {}

}  // namespace vecmath
