#ifndef INFPSM_OPTIM_MATHVEC_H
#define INFPSM_OPTIM_MATHVEC_H

#include <cassert>
#include <cstddef>
#include <vector>

// Dense vector of doubles for the quasi-Newton optimisers. Every
// element-wise result is computed in increasing index order so the arithmetic
// is reproducible.
class Vec {
 public:
  // Explicit: an implicit conversion from a number would let `v += 0.5`
  // compile as `v += Vec(0)` and fail only at run time, on the size check.
  explicit Vec(size_t n = 0, double val = 0) : _v(n, val) {}
  explicit Vec(const std::vector<double>& v) : _v(v) {}
  Vec(const Vec&) = default;
  Vec& operator=(const Vec&) = default;

  size_t Size() const { return _v.size(); }
  double& operator[](int i) { return _v[i]; }
  const double& operator[](int i) const { return _v[i]; }
  std::vector<double>& STLVec() { return _v; }
  const std::vector<double>& STLVec() const { return _v; }

  Vec& operator*=(double c) {
    for (size_t i = 0; i < _v.size(); i++) _v[i] *= c;
    return *this;
  }
  Vec& operator+=(const Vec& b) {
    assert(b.Size() == _v.size());
    for (size_t i = 0; i < _v.size(); i++) _v[i] += b._v[i];
    return *this;
  }
  // Orthant projection: keep an element only where it has strictly the sign
  // of the reference; a NaN product fails the test and leaves it alone.
  void Project(const Vec& b) {
    for (size_t i = 0; i < _v.size(); i++) {
      if (_v[i] * b._v[i] <= 0) _v[i] = 0;
    }
  }

 private:
  std::vector<double> _v;
};

inline Vec operator+(const Vec& a, const Vec& b) {
  assert(a.Size() == b.Size());
  Vec r(a);
  for (size_t i = 0; i < r.Size(); i++) r[i] = a[i] + b[i];
  return r;
}

inline Vec operator-(const Vec& a, const Vec& b) {
  assert(a.Size() == b.Size());
  Vec r(a);
  for (size_t i = 0; i < r.Size(); i++) r[i] = a[i] - b[i];
  return r;
}

inline Vec operator*(const Vec& a, double c) {
  Vec r(a);
  for (size_t i = 0; i < r.Size(); i++) r[i] = a[i] * c;
  return r;
}

inline Vec operator*(double c, const Vec& a) { return a * c; }

// Sums in index order over a's length; b must be at least as long.
inline double dot_product(const Vec& a, const Vec& b) {
  double sum = 0;
  for (size_t i = 0; i < a.Size(); i++) sum = a[i] * b[i] + sum;
  return sum;
}

#endif
