#include "maxent/dense_fit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "optim/lbfgs.h"
#include "util/huge_pages.h"
#include "vecmath/vecmath.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define INFPSM_X86_VECTOR 1
#include <immintrin.h>

#include "vecmath/kernels_x86.h"
#else
#define INFPSM_X86_VECTOR 0
#endif

namespace {

// P(c | x) for the two classes of one row from its scores, as the general
// model normalises: shift by max(0, largest score - 700) against overflow,
// and by the largest score only when both factors underflowed to 0 or, the
// shift having fallen short, their sum overflowed. Returns
// the best class: 1 only when its probability is strictly greater.
inline int normalize2(double s0, double s1, double& p0, double& p1) {
  const double pmax = s1 > s0 ? s1 : s0;
  double offset = std::max(0.0, pmax - 700);
  double f0 = exp(s0 - offset);
  double f1 = exp(s1 - offset);
  double sum = 0 + f0 + f1;
  if ((sum == 0 || std::isinf(sum)) && offset != pmax) {
    offset = pmax;
    f0 = exp(s0 - offset);
    f1 = exp(s1 - offset);
    sum = 0 + f0 + f1;
  }
  p0 = f0 / sum;
  p1 = f1 / sum;
  return p1 > p0 ? 1 : 0;
}

inline double normalize1(double s0) {
  const double pmax = s0;
  double offset = std::max(0.0, pmax - 700);
  double f0 = exp(s0 - offset);
  double sum = 0 + f0;
  if ((sum == 0 || std::isinf(sum)) && offset != pmax) {
    offset = pmax;
    f0 = exp(s0 - offset);
    sum = 0 + f0;
  }
  return f0 / sum;
}

// sum_f w[f] * row[f], added in feature order from 0.
template <int kF>
inline double score(const double* w, const double* row, int f) {
  const int count = kF >= 0 ? kF : f;
  double s = 0;
  for (int j = 0; j < count; ++j) s += w[j] * row[j];
  return s;
}

// One pass over rows begin..n-1 at weights w: P(class 0 | row) into p0, the
// unnormalised model expectations added to m and the log terms to logl,
// which is returned: a pass over the rows piece by piece gives the bits of
// one pass over them all. kF is the feature count when it is known
// at compile time (the run's six), -1 otherwise; both give the same sums.
// Rows are taken in blocks, in steps that each keep one kind of work: the
// scores (no calls), the probabilities (independent exp calls), the log
// terms, then the block's sums in row order with the running sums held in
// registers, which no call in between would spill. Each row's own arithmetic
// and every sum's order are those of a row-by-row pass.
constexpr std::size_t kBlock = 64;

// The rows of one piece when fits share their passes (FitTogether): with the
// blocks about 200 KB, which a core's cache keeps while every fit takes the
// piece. A multiple of every pass's step (64 rows here, 128 for the vector
// passes), so that a piece ends where a step of the whole pass would.
constexpr std::size_t kTogetherRows = 2048;
static_assert(kTogetherRows % 128 == 0, "a piece is whole steps of every pass");

template <int kF>
inline void accumulate2(const double* block, std::size_t len, int count, const double* q0,
                        const double* q1, double* sums) {
  for (std::size_t i = 0; i < len; ++i) {
    const double* row = block + i * static_cast<std::size_t>(count);
    for (int j = 0; j < count; ++j) {
      sums[j] += q0[i] * row[j];
      sums[count + j] += q1[i] * row[j];
    }
  }
}

// The run's six features: twelve sums in named registers.
template <>
inline void accumulate2<6>(const double* block, std::size_t len, int, const double* q0,
                           const double* q1, double* sums) {
  double a0 = sums[0], a1 = sums[1], a2 = sums[2], a3 = sums[3], a4 = sums[4], a5 = sums[5];
  double b0 = sums[6], b1 = sums[7], b2 = sums[8], b3 = sums[9], b4 = sums[10], b5 = sums[11];
  for (std::size_t i = 0; i < len; ++i) {
    const double* row = block + i * 6;
    const double c = q0[i];
    const double d = q1[i];
    a0 += c * row[0];
    b0 += d * row[0];
    a1 += c * row[1];
    b1 += d * row[1];
    a2 += c * row[2];
    b2 += d * row[2];
    a3 += c * row[3];
    b3 += d * row[3];
    a4 += c * row[4];
    b4 += d * row[4];
    a5 += c * row[5];
    b5 += d * row[5];
  }
  sums[0] = a0, sums[1] = a1, sums[2] = a2, sums[3] = a3, sums[4] = a4, sums[5] = a5;
  sums[6] = b0, sums[7] = b1, sums[8] = b2, sums[9] = b3, sums[10] = b4, sums[11] = b5;
}

template <int kF>
double pass2(const double* x, std::size_t begin, std::size_t n, int f, const std::uint8_t* label,
             const double* w, double logl, double* m, double* p0) {
  const int count = kF >= 0 ? kF : f;
  const double* w1 = w + count;
  double s0[kBlock], s1[kBlock], q1[kBlock], lq[kBlock];
  for (std::size_t b = begin; b < n; b += kBlock) {
    const std::size_t len = std::min(kBlock, n - b);
    const double* block = x + b * static_cast<std::size_t>(count);
    double* q0 = p0 + b;
    for (std::size_t i = 0; i < len; ++i) {
      const double* row = block + i * static_cast<std::size_t>(count);
      s0[i] = score<kF>(w, row, count);
      s1[i] = score<kF>(w1, row, count);
    }
    for (std::size_t i = 0; i < len; ++i) normalize2(s0[i], s1[i], q0[i], q1[i]);
    for (std::size_t i = 0; i < len; ++i) lq[i] = log(label[b + i] == 0 ? q0[i] : q1[i]);
    for (std::size_t i = 0; i < len; ++i) logl += lq[i];
    accumulate2<kF>(block, len, count, q0, q1, m);
  }
  return logl;
}

template <int kF>
double pass1(const double* x, std::size_t begin, std::size_t n, int f, const double* w,
             double logl, double* m, double* p0) {
  const int count = kF >= 0 ? kF : f;
  for (std::size_t i = begin; i < n; ++i) {
    const double* row = x + i * static_cast<std::size_t>(count);
    const double q0 = normalize1(score<kF>(w, row, count));
    logl += log(q0);
    for (int j = 0; j < count; ++j) m[j] += q0 * row[j];
    p0[i] = q0;
  }
  return logl;
}

#if INFPSM_X86_VECTOR

// The vector passes of the run's fit (two classes, six features): the same
// arithmetic as pass2<6>, lane by lane, on a group of 8 rows (4 with AVX2)
// at once. The scores are summed feature by feature from 0 (0 + w0 x0 +
// w1 x1 ...), the shift and the probabilities are the scalar code's
// operations in its order, exp and log give the library's bits (Math), and
// a row whose two factors both underflowed (or whose sum overflowed) is
// redone by normalize2 itself.
// The twelve sums and the log-likelihood then take the rows one by one, in
// row order, the sums held across features in two registers: vectorised
// across features, never across rows. Multiplies and adds stay separate
// operations: the build never contracts them. A group's score columns come
// from the caller's blocks when it laid them out, else from the group's rows
// by a few permutes (slower per row, and no memory).
constexpr std::size_t kGroupValues = 48;  // 8 rows x 6 features of one group

// The values of the group of `size` rows from row `first`: in place when the
// group is whole, else the rows there are copied into tail and followed by
// zero rows (whose results are never read), so that no load passes the
// table's end.
inline const double* padded_group(const double* x, std::size_t first, std::size_t rows,
                                  std::size_t size, double* tail) {
  const double* g = x + first * 6;
  if (rows == size) return g;
  std::memcpy(tail, g, rows * 6 * sizeof(double));
  std::memset(tail + rows * 6, 0, (size - rows) * 6 * sizeof(double));
  return tail;
}

#define INFPSM_AVX512 __attribute__((target("avx512f")))
#define INFPSM_AVX2 __attribute__((target("avx2,fma")))

// exp and log of a register through vecmath's array calls: the library's
// bits whichever path vecmath runs.
struct ArrayMath512 {
  INFPSM_AVX512 static __m512d exp(__m512d x) {
    alignas(64) double in[8], out[8];
    _mm512_store_pd(in, x);
    vecmath::Exp(in, out, 8);
    return _mm512_load_pd(out);
  }
  INFPSM_AVX512 static __m512d log(__m512d x) {
    alignas(64) double in[8], out[8];
    _mm512_store_pd(in, x);
    vecmath::Log(in, out, 8);
    return _mm512_load_pd(out);
  }
};

struct ArrayMath256 {
  INFPSM_AVX2 static __m256d exp(__m256d x) {
    alignas(32) double in[4], out[4];
    _mm256_store_pd(in, x);
    vecmath::Exp(in, out, 4);
    return _mm256_load_pd(out);
  }
  INFPSM_AVX2 static __m256d log(__m256d x) {
    alignas(32) double in[4], out[4];
    _mm256_store_pd(in, x);
    vecmath::Log(in, out, 4);
    return _mm256_load_pd(out);
  }
};

// exp and log of a register by vecmath's own kernels, inlined into the pass:
// only once vecmath's self-check has passed that path.
// Inlined like the kernels themselves (see kernels_x86.h): a call clobbers
// every vector register the pass holds.
struct KernelMath512 {
  INFPSM_KERNEL_AVX512 static __m512d exp(__m512d x) { return vecmath::x86::Exp8(x); }
  INFPSM_KERNEL_AVX512 static __m512d log(__m512d x) { return vecmath::x86::Log8(x); }
};

struct KernelMath256 {
  INFPSM_KERNEL_AVX2 static __m256d exp(__m256d x) { return vecmath::x86::Exp4(x); }
  INFPSM_KERNEL_AVX2 static __m256d log(__m256d x) { return vecmath::x86::Log4(x); }
};

// Features 2p and 2p + 1 of a group of 8 rows as two columns, from the
// group's values as the table holds them (row after row, 48 doubles): lane
// k of even (odd) is feature 2p (2p + 1) of row k. A row's two features sit
// side by side, so four 16-byte loads gather them for rows 0..3, four more
// for rows 4..7, and one permute per column splits the pairs.
INFPSM_AVX512 inline void column_pair8(const double* g, int p, __m512d& even, __m512d& odd) {
  __m512d half[2];
  for (int h = 0; h < 2; ++h) {
    const double* v = g + 24 * h + 2 * p;
    __m512 r = _mm512_maskz_broadcast_f32x4(0xFFFF, _mm_castpd_ps(_mm_loadu_pd(v)));
    r = _mm512_mask_broadcast_f32x4(r, 0x00F0, _mm_castpd_ps(_mm_loadu_pd(v + 6)));
    r = _mm512_mask_broadcast_f32x4(r, 0x0F00, _mm_castpd_ps(_mm_loadu_pd(v + 12)));
    r = _mm512_mask_broadcast_f32x4(r, 0xF000, _mm_castpd_ps(_mm_loadu_pd(v + 18)));
    half[h] = _mm512_castps_pd(r);
  }
  even = _mm512_permutex2var_pd(half[0], _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), half[1]);
  odd = _mm512_permutex2var_pd(half[0], _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), half[1]);
}

// The same for a group of 4 rows (24 doubles): lane k of cols[j] is feature
// j of row k. Each 128-bit half of a register pairs rows 0 and 2 (or 1 and
// 3) of the same two features; unpacking the two registers interleaves them
// into row order.
INFPSM_AVX2 inline void group_columns4(const double* g, __m256d cols[6]) {
  const __m256d r0 = _mm256_loadu_pd(g), r1 = _mm256_loadu_pd(g + 4);
  const __m256d r2 = _mm256_loadu_pd(g + 8), r3 = _mm256_loadu_pd(g + 12);
  const __m256d r4 = _mm256_loadu_pd(g + 16), r5 = _mm256_loadu_pd(g + 20);
  const __m256d even[3] = {_mm256_permute2f128_pd(r0, r3, 0x20),
                           _mm256_permute2f128_pd(r0, r3, 0x31),
                           _mm256_permute2f128_pd(r1, r4, 0x20)};
  const __m256d odd[3] = {_mm256_permute2f128_pd(r1, r4, 0x31),
                          _mm256_permute2f128_pd(r2, r5, 0x20),
                          _mm256_permute2f128_pd(r2, r5, 0x31)};
  for (int p = 0; p < 3; ++p) {
    cols[2 * p] = _mm256_unpacklo_pd(even[p], odd[p]);
    cols[2 * p + 1] = _mm256_unpackhi_pd(even[p], odd[p]);
  }
}

// GCC 12's unmasked forms of some AVX-512 intrinsics start from an
// "undefined" vector that -Wuninitialized reports; the forms with every lane
// selected are the same instructions without it.
constexpr __mmask8 kAll = 0xFF;

// The AVX-512 pass takes the rows in spans of 128 (16 groups), in three
// loops that each keep one kind of work, so that the CPU overlaps the
// groups of a loop instead of waiting on one group's long chain of exp,
// division and log: the probabilities, then the log terms, then the sums.
constexpr std::size_t kSpan = 128;

template <class Math>
INFPSM_AVX512 double pass2_avx512(const double* x, const double* columns,
                                  const std::uint8_t* class1, std::size_t begin, std::size_t n,
                                  const double* w, double logl, double* m, double* p0) {
  __m512d w0[6], w1[6];
  for (int j = 0; j < 6; ++j) {
    w0[j] = _mm512_set1_pd(w[j]);
    w1[j] = _mm512_set1_pd(w[6 + j]);
  }
  const __m512d zero = _mm512_setzero_pd();
  const __m512d limit = _mm512_set1_pd(700);
  const __m512d infinity = _mm512_set1_pd(HUGE_VAL);
  alignas(64) double q0[kSpan], q1[kSpan], lq[kSpan], redo[16];
  // The last group's rows, padded with zero rows to a whole group.
  double tail[kGroupValues];
  // The twelve sums and the log-likelihood: lanes (a0 a1 a2 a3 b0 b1 b2 b3)
  // and (a4 a5 L a5 b4 b5 b4 b5), a the class-0 sums, b the class-1 sums, L
  // the log-likelihood; the second copies of a5 b4 b5 take the same terms as
  // the first and are never read. L is added in the same register as the
  // sums, one log term per row, in row order: the same additions as a
  // scalar running sum from 0.
  __m512d sum4 = _mm512_setr_pd(m[0], m[1], m[2], m[3], m[6], m[7], m[8], m[9]);
  __m512d sum2 = _mm512_setr_pd(m[4], m[5], logl, m[5], m[10], m[11], m[10], m[11]);
  for (std::size_t first = begin; first < n; first += kSpan) {
    const std::size_t rows = std::min(kSpan, n - first);
    const std::size_t groups = (rows + 7) / 8;
    for (std::size_t g = 0; g < groups; ++g) {
      const std::size_t at = first + 8 * g;
      __m512d s0 = zero, s1 = zero;
      if (columns != nullptr) {
        const double* c = columns + at * 6;
        for (int j = 0; j < 6; ++j) {
          const __m512d xj = _mm512_loadu_pd(c + 8 * j);
          s0 = _mm512_add_pd(s0, _mm512_mul_pd(w0[j], xj));
          s1 = _mm512_add_pd(s1, _mm512_mul_pd(w1[j], xj));
        }
      } else {
        const double* v = padded_group(x, at, std::min<std::size_t>(8, n - at), 8, tail);
        for (int p = 0; p < 3; ++p) {
          __m512d xa, xb;
          column_pair8(v, p, xa, xb);
          s0 = _mm512_add_pd(s0, _mm512_mul_pd(w0[2 * p], xa));
          s1 = _mm512_add_pd(s1, _mm512_mul_pd(w1[2 * p], xa));
          s0 = _mm512_add_pd(s0, _mm512_mul_pd(w0[2 * p + 1], xb));
          s1 = _mm512_add_pd(s1, _mm512_mul_pd(w1[2 * p + 1], xb));
        }
      }
      // max(s1, s0) is s1 > s0 ? s1 : s0, and max(v, 0) is 0 < v ? v : 0,
      // as the scalar code picks (a NaN included).
      const __m512d pmax = _mm512_maskz_max_pd(kAll, s1, s0);
      const __m512d offset = _mm512_maskz_max_pd(kAll, _mm512_sub_pd(pmax, limit), zero);
      const __m512d f0 = Math::exp(_mm512_sub_pd(s0, offset));
      const __m512d f1 = Math::exp(_mm512_sub_pd(s1, offset));
      const __m512d sum = _mm512_add_pd(_mm512_add_pd(zero, f0), f1);
      _mm512_store_pd(q0 + 8 * g, _mm512_div_pd(f0, sum));
      _mm512_store_pd(q1 + 8 * g, _mm512_div_pd(f1, sum));
      // Lanes whose factors all underflowed, or whose sum overflowed: the
      // scalar code redoes them with the other shift.
      const unsigned under = _mm512_cmp_pd_mask(sum, zero, _CMP_EQ_OQ) |
                             _mm512_cmp_pd_mask(sum, infinity, _CMP_EQ_OQ);
      if (under != 0) {
        _mm512_store_pd(redo, s0);
        _mm512_store_pd(redo + 8, s1);
        for (int lane = 0; lane < 8; ++lane) {
          if (under >> lane & 1u) {
            normalize2(redo[lane], redo[8 + lane], q0[8 * g + lane], q1[8 * g + lane]);
          }
        }
      }
    }
    const std::uint8_t* bits = class1 + first / 8;
    for (std::size_t g = 0; g < groups; ++g) {
      const __m512d chosen = _mm512_mask_blend_pd(static_cast<__mmask8>(bits[g]),
                                                  _mm512_load_pd(q0 + 8 * g),
                                                  _mm512_load_pd(q1 + 8 * g));
      _mm512_store_pd(lq + 8 * g, Math::log(chosen));
    }
    std::memcpy(p0 + first, q0, rows * sizeof(double));
    const double* row = x + first * 6;
    for (std::size_t i = 0; i < rows; ++i, row += 6) {
      // (q0 x 4, q1 x 4), and the same with the log term in lane 2, which
      // the multiply passes through unchanged.
      const __m512d q =
          _mm512_mask_broadcastsd_pd(_mm512_set1_pd(q0[i]), 0xF0, _mm_load_sd(q1 + i));
      const __m512d ql = _mm512_mask_broadcastsd_pd(q, 0x04, _mm_load_sd(lq + i));
      const __m512d x4 = _mm512_maskz_broadcast_f64x4(kAll, _mm256_loadu_pd(row));
      const __m512d x2 = _mm512_castps_pd(
          _mm512_maskz_broadcast_f32x4(0xFFFF, _mm_castpd_ps(_mm_loadu_pd(row + 4))));
      sum4 = _mm512_add_pd(sum4, _mm512_mul_pd(q, x4));
      sum2 = _mm512_add_pd(sum2, _mm512_mask_mul_pd(ql, 0xFB, ql, x2));
    }
  }
  alignas(64) double last[8];
  _mm512_store_pd(last, sum2);
  _mm256_storeu_pd(m, _mm512_maskz_extractf64x4_pd(kAll, sum4, 0));
  _mm256_storeu_pd(m + 6, _mm512_maskz_extractf64x4_pd(kAll, sum4, 1));
  m[4] = last[0];
  m[5] = last[1];
  m[10] = last[4];
  m[11] = last[5];
  return last[2];
}

// The same with 4 lanes, in the same spans and loops: each group of 8 rows
// in two halves.
template <class Math>
INFPSM_AVX2 double pass2_avx2(const double* x, const double* columns, const std::uint8_t* class1,
                              std::size_t begin, std::size_t n, const double* w, double logl,
                              double* m, double* p0) {
  __m256d w0[6], w1[6];
  for (int j = 0; j < 6; ++j) {
    w0[j] = _mm256_set1_pd(w[j]);
    w1[j] = _mm256_set1_pd(w[6 + j]);
  }
  const __m256d zero = _mm256_setzero_pd();
  const __m256d limit = _mm256_set1_pd(700);
  const __m256d infinity = _mm256_set1_pd(HUGE_VAL);
  const __m256i lane_bits = _mm256_setr_epi64x(1, 2, 4, 8);
  alignas(32) double q0[kSpan], q1[kSpan], lq[kSpan], redo[8];
  // The last group's rows, padded with zero rows to a whole group.
  double tail[kGroupValues / 2];
  __m256d suma = _mm256_loadu_pd(m);      // a0 a1 a2 a3
  __m256d sumb = _mm256_loadu_pd(m + 6);  // b0 b1 b2 b3
  __m256d sum2 = _mm256_set_m128d(_mm_loadu_pd(m + 10), _mm_loadu_pd(m + 4));  // a4 a5 b4 b5
  for (std::size_t first = begin; first < n; first += kSpan) {
    const std::size_t rows = std::min(kSpan, n - first);
    const std::size_t quarters = (rows + 3) / 4;
    for (std::size_t h = 0; h < quarters; ++h) {
      const std::size_t i = first + 4 * h;
      __m256d xc[6];
      if (columns != nullptr) {
        const double* c = columns + i / 8 * kGroupValues + i % 8;
        for (int j = 0; j < 6; ++j) xc[j] = _mm256_loadu_pd(c + 8 * j);
      } else {
        group_columns4(padded_group(x, i, std::min<std::size_t>(4, n - i), 4, tail), xc);
      }
      __m256d s0 = zero, s1 = zero;
      for (int j = 0; j < 6; ++j) {
        s0 = _mm256_add_pd(s0, _mm256_mul_pd(w0[j], xc[j]));
        s1 = _mm256_add_pd(s1, _mm256_mul_pd(w1[j], xc[j]));
      }
      const __m256d pmax = _mm256_max_pd(s1, s0);
      const __m256d offset = _mm256_max_pd(_mm256_sub_pd(pmax, limit), zero);
      const __m256d f0 = Math::exp(_mm256_sub_pd(s0, offset));
      const __m256d f1 = Math::exp(_mm256_sub_pd(s1, offset));
      const __m256d sum = _mm256_add_pd(_mm256_add_pd(zero, f0), f1);
      _mm256_store_pd(q0 + 4 * h, _mm256_div_pd(f0, sum));
      _mm256_store_pd(q1 + 4 * h, _mm256_div_pd(f1, sum));
      const unsigned under = static_cast<unsigned>(_mm256_movemask_pd(_mm256_or_pd(
          _mm256_cmp_pd(sum, zero, _CMP_EQ_OQ), _mm256_cmp_pd(sum, infinity, _CMP_EQ_OQ))));
      if (under != 0) {
        _mm256_store_pd(redo, s0);
        _mm256_store_pd(redo + 4, s1);
        for (int lane = 0; lane < 4; ++lane) {
          if (under >> lane & 1u) {
            normalize2(redo[lane], redo[4 + lane], q0[4 * h + lane], q1[4 * h + lane]);
          }
        }
      }
    }
    for (std::size_t h = 0; h < quarters; ++h) {
      const std::size_t i = first + 4 * h;
      const unsigned bits = (class1[i / 8] >> (i % 8)) & 15u;
      const __m256d take1 = _mm256_castsi256_pd(_mm256_cmpeq_epi64(
          _mm256_and_si256(_mm256_set1_epi64x(bits), lane_bits), lane_bits));
      const __m256d chosen =
          _mm256_blendv_pd(_mm256_load_pd(q0 + 4 * h), _mm256_load_pd(q1 + 4 * h), take1);
      _mm256_store_pd(lq + 4 * h, Math::log(chosen));
    }
    std::memcpy(p0 + first, q0, rows * sizeof(double));
    const double* row = x + first * 6;
    for (std::size_t k = 0; k < rows; ++k, row += 6) {
      logl += lq[k];
      const __m256d cc = _mm256_broadcast_sd(q0 + k);
      const __m256d dd = _mm256_broadcast_sd(q1 + k);
      const __m256d x4 = _mm256_loadu_pd(row);
      suma = _mm256_add_pd(suma, _mm256_mul_pd(cc, x4));
      sumb = _mm256_add_pd(sumb, _mm256_mul_pd(dd, x4));
      const __m256d x2 = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(row + 4));
      sum2 = _mm256_add_pd(sum2, _mm256_mul_pd(_mm256_blend_pd(cc, dd, 0xC), x2));
    }
  }
  _mm256_storeu_pd(m, suma);
  _mm256_storeu_pd(m + 6, sumb);
  _mm_storeu_pd(m + 4, _mm256_castpd256_pd128(sum2));
  _mm_storeu_pd(m + 10, _mm256_extractf128_pd(sum2, 1));
  return logl;
}

// The empirical sums of six-feature rows for K fits of the same rows, each
// fit's class sums in lanes 0 to 5 of a register: a row adds its values to
// its class's lanes alone (a masked add leaves the other class's sums as
// they were), so every sum takes the same additions in the same row order
// as the scalar loop, without that loop's round trip through memory for
// each value. Several fits at once load each row once, and their chains of
// additions, independent of each other, overlap. e[k] holds classes[k] * 6.
template <int K>
INFPSM_AVX512 void empirical_sums_avx512(const double* x, std::size_t n,
                                         const std::uint8_t* const* label, const int* classes,
                                         double* const* e) {
  constexpr __mmask8 kSix = 0x3F;
  __m512d a[K], b[K];
  for (int k = 0; k < K; ++k) {
    a[k] = _mm512_maskz_loadu_pd(kSix, e[k]);
    b[k] = classes[k] == 2 ? _mm512_maskz_loadu_pd(kSix, e[k] + 6) : _mm512_setzero_pd();
  }
  for (std::size_t i = 0; i < n; ++i) {
    const __m512d v = _mm512_maskz_loadu_pd(kSix, x + 6 * i);
    for (int k = 0; k < K; ++k) {
      const __mmask8 one = label[k][i] != 0 ? kSix : 0;
      a[k] = _mm512_mask_add_pd(a[k], static_cast<__mmask8>(kSix & ~one), a[k], v);
      b[k] = _mm512_mask_add_pd(b[k], one, b[k], v);
    }
  }
  for (int k = 0; k < K; ++k) {
    _mm512_mask_storeu_pd(e[k], kSix, a[k]);
    if (classes[k] == 2) _mm512_mask_storeu_pd(e[k] + 6, kSix, b[k]);
  }
}

#endif  // INFPSM_X86_VECTOR

// The pass at the fit's starting point w = 0, which is the same for every
// labelling of the rows: each score is 0 + 0 x0 + ... = +0, so both
// factors are exp(0) = 1, both probabilities 1 / 2, every log term log(1/2),
// and each class's sums add 0.5 x in row order, the very operations and
// order of every pass above. Writes the f sums of one class (the other's
// are the same) and the log-likelihood; false where a value is not finite,
// whose score 0 * inf is NaN instead.
template <int kF>
bool zero_point_pass(const double* x, std::size_t n, int f, double* sums, double& logl) {
  const int count = kF >= 0 ? kF : f;
  const std::size_t values = n * static_cast<std::size_t>(count);
  bool finite = true;
  for (std::size_t k = 0; k < values; ++k) finite = finite && std::isfinite(x[k]);
  if (!finite) return false;
  const double half = 0.5;
  const double term = log(half);
  // The run's six sums in registers; any other count in place.
  double six[6] = {0, 0, 0, 0, 0, 0};
  double* acc = kF == 6 ? six : sums;
  std::fill(acc, acc + count, 0.0);
  double l = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double* row = x + i * static_cast<std::size_t>(count);
    for (int j = 0; j < count; ++j) acc[j] += half * row[j];
    l += term;
  }
  std::copy(acc, acc + count, sums);
  logl = l;
  return true;
}

bool all_zero(const std::vector<double>& w) {
  return std::all_of(w.begin(), w.end(), [](double v) { return v == 0.0; });
}

template <int kF>
void scores_at(const double* x, std::size_t n, int f, int classes, const double* w,
               double* out) {
  const int count = kF >= 0 ? kF : f;
  for (std::size_t i = 0; i < n; ++i) {
    const double* row = x + i * static_cast<std::size_t>(count);
    if (classes == 2) {
      double q0, q1;
      normalize2(score<kF>(w, row, count), score<kF>(w + count, row, count), q0, q1);
      out[i] = q0;
    } else {
      out[i] = normalize1(score<kF>(w, row, count));
    }
  }
}

bool cpu_runs(DenseFit::Pass pass) {
#if INFPSM_X86_VECTOR
  switch (pass) {
    case DenseFit::Pass::kAvx512:
      return __builtin_cpu_supports("avx512f");
    case DenseFit::Pass::kAvx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case DenseFit::Pass::kScalar:
      break;
  }
  return true;
#else
  return pass == DenseFit::Pass::kScalar;
#endif
}

// A one-time choice about the machine (UseScalarPass), made before any
// worker starts; nothing of a run's state lives here.
std::atomic<bool> scalar_by_default{false};

}  // namespace

DenseFit::Pass DenseFit::BestPass() {
  static const Pass best = cpu_runs(Pass::kAvx512) ? Pass::kAvx512
                           : cpu_runs(Pass::kAvx2) ? Pass::kAvx2
                                                   : Pass::kScalar;
  return best;
}

DenseFit::Pass DenseFit::DefaultPass() {
  return scalar_by_default.load(std::memory_order_relaxed) ? Pass::kScalar : BestPass();
}

void DenseFit::UseScalarPass() { scalar_by_default.store(true, std::memory_order_relaxed); }

const char* DenseFit::PassName(Pass pass) {
  switch (pass) {
    case Pass::kAvx512:
      return "avx512";
    case Pass::kAvx2:
      return "avx2";
    case Pass::kScalar:
      break;
  }
  return "scalar";
}

void DenseFit::use_pass(Pass pass) {
  own_pass_ = true;
  chosen_pass_ = cpu_runs(pass) ? pass : BestPass();
}

DenseFit::Pass DenseFit::pass() const { return own_pass_ ? chosen_pass_ : DefaultPass(); }

void DenseFit::LayBlocks(const double* x, std::size_t n, int f, std::vector<double>& blocks) {
  blocks.clear();
  if (f != 6) return;
  const std::size_t groups = (n + 7) / 8;
  ReserveInHugePages(blocks, groups * 48);
  blocks.assign(groups * 48, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    double* c = blocks.data() + i / 8 * 48 + i % 8;
    for (int j = 0; j < 6; ++j) c[8 * j] = x[i * 6 + static_cast<std::size_t>(j)];
  }
}

std::size_t DenseFit::BlockBytes(std::size_t n, int f) {
  return f == 6 ? (n + 7) / 8 * 48 * sizeof(double) : 0;
}

std::size_t DenseFit::buffer_bytes() const {
  return label_.capacity() + class1_bits_.capacity() +
         (empirical_.capacity() + model_.capacity() + weights_.capacity() + last_w_.capacity()) *
             sizeof(double);
}

void DenseFit::Prepare(DenseFit* const* fits, std::size_t count, const double* x,
                       const double* blocks, std::size_t n, int f,
                       const std::uint8_t* const* groups) {
  // The fits whose empirical sums the vector code makes, four at a time.
  std::vector<DenseFit*> vector_sums;
  for (std::size_t k = 0; k < count; ++k) {
    DenseFit& fit = *fits[k];
    const std::uint8_t* group = groups[k];
    fit.x_ = x;
    fit.columns_ = f == 6 ? blocks : nullptr;
    fit.n_ = n;
    fit.f_ = f;
    fit.label_.resize(n);
    int max_label = 0;
    for (std::size_t i = 0; i < n; ++i) {
      fit.label_[i] = group[i] != group[0] ? 1 : 0;
      max_label = std::max<int>(max_label, fit.label_[i]);
    }
    fit.classes_ = max_label + 1;
    fit.l2_ = 1.0;
    fit.l2_ /= static_cast<int>(n);
    const std::size_t dim = static_cast<std::size_t>(fit.classes_) * static_cast<std::size_t>(f);
    fit.empirical_.assign(dim, 0.0);
#if INFPSM_X86_VECTOR
    if (f == 6 && fit.pass() == Pass::kAvx512) {
      vector_sums.push_back(&fit);
      continue;
    }
#endif
    // Without features there is nothing to sum (and no element to point at).
    for (std::size_t i = 0; i < n && f > 0; ++i) {
      const double* row = x + i * static_cast<std::size_t>(f);
      double* e = fit.empirical_.data() +
                  static_cast<std::size_t>(fit.label_[i]) * static_cast<std::size_t>(f);
      for (int j = 0; j < f; ++j) e[j] += row[j];
    }
  }
#if INFPSM_X86_VECTOR
  for (std::size_t first = 0; first < vector_sums.size(); first += 4) {
    const std::uint8_t* labels[4];
    int classes[4];
    double* sums[4];
    const std::size_t together = std::min<std::size_t>(4, vector_sums.size() - first);
    for (std::size_t k = 0; k < together; ++k) {
      DenseFit& fit = *vector_sums[first + k];
      labels[k] = fit.label_.data();
      classes[k] = fit.classes_;
      sums[k] = fit.empirical_.data();
    }
    switch (together) {
      case 4: empirical_sums_avx512<4>(x, n, labels, classes, sums); break;
      case 3: empirical_sums_avx512<3>(x, n, labels, classes, sums); break;
      case 2: empirical_sums_avx512<2>(x, n, labels, classes, sums); break;
      default: empirical_sums_avx512<1>(x, n, labels, classes, sums); break;
    }
  }
#endif
  for (std::size_t k = 0; k < count; ++k) {
    DenseFit& fit = *fits[k];
    const std::size_t dim = fit.empirical_.size();
    for (std::size_t j = 0; j < dim; ++j) fit.empirical_[j] /= static_cast<int>(n);
    fit.model_.resize(dim);
    fit.prepared_pass_ = f == 6 && fit.classes_ == 2 ? fit.pass() : Pass::kScalar;
    if (fit.prepared_pass_ != Pass::kScalar) {
      // The rows' classes as bits, 8 rows to a byte, for the vector passes;
      // they read the values themselves where the caller keeps them.
      const std::size_t bytes = (n + 7) / 8;
      fit.class1_bits_.assign(bytes, 0);
      for (std::size_t i = 0; i < n; ++i) {
        fit.class1_bits_[i / 8] |= static_cast<std::uint8_t>(fit.label_[i] << (i % 8));
      }
    }
    fit.last_w_.clear();
    fit.evaluations_ = 0;
  }
}

// The mean log-likelihood minus the L2 term and the model expectations, as
// the general model computes them:
//   L(w) = (1/N) sum_i log P(y_i | x_i) - lambda sum_j w_j^2,
//   E_w[f_j] = (1/N) sum_i P(c_j | x_i) f_j(x_i),
// returning f(w) = -L(w) with df/dw_j = -(E~[f_j] - E_w[f_j] - 2 lambda w_j).
// Every sum runs over the rows in order; nothing is reassociated.
double DenseFit::evaluate(const std::vector<double>& w, std::vector<double>& grad, double* p0) {
  double logl;
  if (!at_zero_start(w, p0, logl)) {
    std::fill(model_.begin(), model_.end(), 0.0);
    logl = pass_rows(w.data(), 0, n_, 0.0, p0);
  }
  return finish_evaluation(w, grad, logl);
}

bool DenseFit::at_zero_start(const std::vector<double>& w, double* p0, double& logl) {
  if (classes_ != 2 || !all_zero(w)) return false;
  const bool passed = f_ == 6 ? zero_point_pass<6>(x_, n_, f_, model_.data(), logl)
                              : zero_point_pass<-1>(x_, n_, f_, model_.data(), logl);
  if (!passed) return false;
  std::copy(model_.begin(), model_.begin() + f_, model_.begin() + f_);
  std::fill(p0, p0 + n_, 0.5);
  return true;
}

double DenseFit::pass_rows(const double* wv, std::size_t begin, std::size_t end, double logl,
                           double* p0) {
  const int f = f_;
  double* m = model_.data();
  if (classes_ != 2) {
    return f == 6 ? pass1<6>(x_, begin, end, f, wv, logl, m, p0)
                  : pass1<-1>(x_, begin, end, f, wv, logl, m, p0);
  }
  switch (prepared_pass_) {
#if INFPSM_X86_VECTOR
    case Pass::kAvx512:
      return vecmath::ActivePath() == vecmath::Path::kAvx512
                 ? pass2_avx512<KernelMath512>(x_, columns_, class1_bits_.data(), begin, end, wv,
                                               logl, m, p0)
                 : pass2_avx512<ArrayMath512>(x_, columns_, class1_bits_.data(), begin, end, wv,
                                              logl, m, p0);
    case Pass::kAvx2:
      return vecmath::ActivePath() == vecmath::Path::kAvx2
                 ? pass2_avx2<KernelMath256>(x_, columns_, class1_bits_.data(), begin, end, wv,
                                             logl, m, p0)
                 : pass2_avx2<ArrayMath256>(x_, columns_, class1_bits_.data(), begin, end, wv,
                                            logl, m, p0);
#endif
    default:
      return f == 6 ? pass2<6>(x_, begin, end, f, label_.data(), wv, logl, m, p0)
                    : pass2<-1>(x_, begin, end, f, label_.data(), wv, logl, m, p0);
  }
}

double DenseFit::finish_evaluation(const std::vector<double>& w, std::vector<double>& grad,
                                   double logl) {
  const std::size_t dim = w.size();
  double* m = model_.data();
  const double* wv = w.data();
  const int rows = static_cast<int>(n_);
  for (std::size_t k = 0; k < dim; ++k) m[k] /= rows;
  logl /= rows;
  if (l2_ > 0) {
    for (std::size_t j = 0; j < dim; ++j) logl -= wv[j] * wv[j] * l2_;
  }
  if (l2_ != 0) {
    const double c = 2 * l2_;
    for (std::size_t j = 0; j < dim; ++j) grad[j] = -(empirical_[j] - m[j] - c * wv[j]);
  } else {
    for (std::size_t j = 0; j < dim; ++j) grad[j] = -(empirical_[j] - m[j]);
  }
  return -logl;
}

void DenseFit::fit(const double* x, std::size_t n, int f, const std::uint8_t* group,
                   double* scores) {
  fit(x, nullptr, n, f, group, scores);
}

void DenseFit::fit(const double* x, const double* blocks, std::size_t n, int f,
                   const std::uint8_t* group, double* scores) {
  DenseFit* self = this;
  FitTogether(&self, 1, x, blocks, n, f, &group, &scores);
}

void DenseFit::FitTogether(DenseFit* const* fits, std::size_t count, const double* x,
                           const double* blocks, std::size_t n, int f,
                           const std::uint8_t* const* groups, double* const* scores) {
  std::vector<std::unique_ptr<LbfgsSearch>> searches(count);
  std::vector<std::size_t> active;
  Prepare(fits, count, x, blocks, n, f, groups);
  for (std::size_t k = 0; k < count; ++k) {
    DenseFit& fit = *fits[k];
    const std::size_t dim = static_cast<std::size_t>(fit.classes_) * static_cast<std::size_t>(f);
    searches[k] = std::make_unique<LbfgsSearch>(std::vector<double>(dim, 0.0));
    active.push_back(k);
  }
  std::vector<double> logl(count);
  std::vector<std::size_t> passing;
  for (bool first = true; !active.empty(); first = false) {
    // Each fit's next evaluation, the rows a piece at a time and every fit
    // over the piece before the next: the piece stays in cache for all of
    // them, where whole passes one fit after another would each read all
    // the rows from memory. Each fit still sees its rows in order, so its
    // sums are those of its own single pass. The first, at the all-zero
    // start, needs no such pass (at_zero_start), and since what it gives
    // depends on the rows alone, the first fit of two classes to make it
    // makes it for all: the others take its sums, the same bits.
    passing.clear();
    const DenseFit* zero = nullptr;
    double zero_logl = 0.0;
    bool zero_failed = false;
    for (std::size_t k : active) {
      DenseFit& fit = *fits[k];
      const std::vector<double>& w = searches[k]->point();
      if (first && zero != nullptr && fit.classes_ == 2 && all_zero(w)) {
        std::copy(zero->model_.begin(), zero->model_.end(), fit.model_.begin());
        logl[k] = zero_logl;
        std::fill(scores[k], scores[k] + n, 0.5);
        continue;
      }
      if (first && zero == nullptr && !zero_failed && fit.classes_ == 2) {
        if (fit.at_zero_start(w, scores[k], logl[k])) {
          zero = &fit;
          zero_logl = logl[k];
          continue;
        }
        zero_failed = true;
      }
      std::fill(fit.model_.begin(), fit.model_.end(), 0.0);
      logl[k] = 0.0;
      passing.push_back(k);
    }
    const std::size_t piece = passing.size() == 1 ? n : kTogetherRows;
    for (std::size_t begin = 0; begin < n && !passing.empty(); begin += piece) {
      const std::size_t end = std::min(n, begin + piece);
      for (std::size_t k : passing) {
        logl[k] = fits[k]->pass_rows(searches[k]->point().data(), begin, end, logl[k], scores[k]);
      }
    }
    std::size_t kept = 0;
    for (std::size_t k : active) {
      DenseFit& fit = *fits[k];
      LbfgsSearch& search = *searches[k];
      ++fit.evaluations_;
      fit.last_w_.assign(search.point().begin(), search.point().end());
      if (search.tell(fit.finish_evaluation(search.point(), search.gradient(), logl[k]))) {
        active[kept++] = k;
      } else {
        fit.finish_fit(search.result(), scores[k]);
      }
    }
    active.resize(kept);
  }
}

void DenseFit::finish_fit(const std::vector<double>& w, double* scores) {
  weights_ = w;
  const std::size_t dim = weights_.size();
  // Every evaluation leaves its probabilities in scores. The optimiser
  // returns the point it evaluated last, so they are then the scores; any
  // other point is scored afresh.
  if (weights_.size() == last_w_.size() &&
      (dim == 0 || std::memcmp(weights_.data(), last_w_.data(), dim * sizeof(double)) == 0)) {
    return;
  }
  if (f_ == 6) {
    scores_at<6>(x_, n_, f_, classes_, weights_.data(), scores);
  } else {
    scores_at<-1>(x_, n_, f_, classes_, weights_.data(), scores);
  }
}
