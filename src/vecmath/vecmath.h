// exp and log over arrays, with results identical bit for bit to the C
// library's own exp and log on this machine. The vector paths (AVX-512,
// AVX2) are chosen at start-up from the CPU's features and trusted only after
// a self-check against the library; otherwise every call is the library's.
#pragma once

#include <cstddef>

namespace vecmath {

enum class Path { kLibrary, kAvx2, kAvx512 };

// y[i] = exp(x[i]) for i < n, exactly as ::exp would return it.
void Exp(const double* x, double* y, std::size_t n);
// y[i] = log(x[i]) for i < n, exactly as ::log would return it.
void Log(const double* x, double* y, std::size_t n);

// The path Exp and Log use now.
Path ActivePath();
// "library", "avx2" or "avx512".
const char* PathName(Path path);
// From now on Exp and Log call the library (a user's switch, or the
// self-check's verdict).
void UseLibrary();

}  // namespace vecmath
