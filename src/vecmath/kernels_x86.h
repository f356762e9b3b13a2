// exp and log of one vector register (8 lanes with AVX-512, 4 with AVX2 and
// FMA), bit for bit the C library's: the same table, constants, operation
// order and fused multiply-adds as its FMA variants, lane by lane. Lanes
// outside the ranges the library computes by its table (huge, tiny or
// subnormal arguments and results, zero, negative, inf, NaN) are the
// library's own calls. The functions carry their targets, so the default
// build stays portable: call them only from code of the same target, and
// only when vecmath::ActivePath() says that path has passed its self-check.
//
// The algorithms and their constants are described in tables.h. The order of
// operations and the fused multiply-adds follow the library's compiled code
// (with Debian's libc6-dbg: gdb -batch -ex 'disassemble __ieee754_exp_fma'
// on libm.so.6, likewise __ieee754_log_fma), not its C source alone: the
// compiler fused more than the source writes, e.g. exp's x/ln2 + shift and,
// near 1, log's r + 2^27 r and r + (rhi rhi) B0.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define INFPSM_VECMATH_X86 1

#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "vecmath/tables.h"

#define INFPSM_TARGET_AVX512 __attribute__((target("avx512f")))
#define INFPSM_TARGET_AVX2 __attribute__((target("avx2,fma")))
// The kernels proper are always inlined: a call clobbers every vector
// register, so the caller (the fit's pass, which holds its weights in
// them) would reload them around each call; GCC 12 stopped inlining Exp8
// once its lookups became loads, and inlining it again saved a few per cent
// of the pass.
#define INFPSM_KERNEL_AVX512 __attribute__((target("avx512f"), always_inline))
#define INFPSM_KERNEL_AVX2 __attribute__((target("avx2,fma"), always_inline))

namespace vecmath {
namespace x86 {

// GCC 12's unmasked forms of several AVX-512 intrinsics start from an
// "undefined" vector that -Wuninitialized reports; the forms with every lane
// selected are the same instructions without it.
constexpr __mmask8 kAll8 = 0xFF;

// The lanes of mask redone by f, the scalar library call.
INFPSM_TARGET_AVX512 inline __m512d Redo8(__m512d x, __m512d y, unsigned mask,
                                          double (*f)(double)) {
  alignas(64) double xs[8], ys[8];
  _mm512_store_pd(xs, x);
  _mm512_store_pd(ys, y);
  for (; mask != 0; mask &= mask - 1) {
    const int lane = __builtin_ctz(mask);
    ys[lane] = f(xs[lane]);
  }
  return _mm512_load_pd(ys);
}

INFPSM_TARGET_AVX2 inline __m256d Redo4(__m256d x, __m256d y, unsigned mask, double (*f)(double)) {
  alignas(32) double xs[4], ys[4];
  _mm256_store_pd(xs, x);
  _mm256_store_pd(ys, y);
  for (; mask != 0; mask &= mask - 1) {
    const int lane = __builtin_ctz(mask);
    ys[lane] = f(xs[lane]);
  }
  return _mm256_load_pd(ys);
}

inline double LibraryExp(double x) { return std::exp(x); }
inline double LibraryLog(double x) { return std::log(x); }

// The pairs table[2 i], table[2 i + 1] of the lanes' indices i, as two
// vectors (first and second of each pair), by sixteen-byte loads of the
// pairs put together: on an AVX-512 AMD EPYC a third faster than two
// gathers with 8 lanes, and a quarter with 4 (as measured there).
INFPSM_KERNEL_AVX2 inline __m256d TwoPairs(const double* table, std::int64_t j, std::int64_t j2) {
  return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(table + 2 * j)),
                              _mm_load_pd(table + 2 * j2), 1);
}

INFPSM_KERNEL_AVX512 inline __m512d FourPairs(const double* table, const std::int64_t* k) {
  const __m256d low = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(table + 2 * k[0])),
                                           _mm_load_pd(table + 2 * k[2]), 1);
  const __m256d high = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(table + 2 * k[4])),
                                            _mm_load_pd(table + 2 * k[6]), 1);
  return _mm512_maskz_insertf64x4(kAll8, _mm512_castpd256_pd512(low), high, 1);
}

INFPSM_KERNEL_AVX512 inline void Pairs8(const double* table, __m512i i, __m512d& first,
                                        __m512d& second) {
  alignas(64) std::int64_t k[8];
  _mm512_store_si512(reinterpret_cast<__m512i*>(k), i);
  // The pairs of lanes 0 2 4 6 and of lanes 1 3 5 7, which the 128-bit
  // unpacks then interleave.
  const __m512d even = FourPairs(table, k);
  const __m512d odd = FourPairs(table, k + 1);
  first = _mm512_maskz_unpacklo_pd(kAll8, even, odd);
  second = _mm512_maskz_unpackhi_pd(kAll8, even, odd);
}

INFPSM_KERNEL_AVX2 inline void Pairs4(const double* table, __m256i i, __m256d& first,
                                      __m256d& second) {
  alignas(32) std::int64_t k[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(k), i);
  const __m256d a = TwoPairs(table, k[0], k[2]);
  const __m256d b = TwoPairs(table, k[1], k[3]);
  first = _mm256_unpacklo_pd(a, b);
  second = _mm256_unpackhi_pd(a, b);
}

inline const double* ExpPairs() { return reinterpret_cast<const double*>(detail::kExpTable); }

// ---- AVX-512 ----

INFPSM_KERNEL_AVX512 inline __m512d Exp8(__m512d x) {
  const __m512d ax = _mm512_abs_pd(x);
  const __mmask8 table = _mm512_cmp_pd_mask(ax, _mm512_set1_pd(detail::kExpTiny), _CMP_GE_OQ) &
                         _mm512_cmp_pd_mask(ax, _mm512_set1_pd(detail::kExpLarge), _CMP_LT_OQ);
  const __mmask8 tiny = _mm512_cmp_pd_mask(ax, _mm512_set1_pd(detail::kExpTiny), _CMP_LT_OQ);
  const __m512d shift = _mm512_set1_pd(detail::kExpShift);
  __m512d kd = _mm512_fmadd_pd(x, _mm512_set1_pd(detail::kInvLn2N), shift);
  const __m512i ki = _mm512_castpd_si512(kd);
  kd = _mm512_sub_pd(kd, shift);
  __m512d r = _mm512_fmadd_pd(kd, _mm512_set1_pd(detail::kNegLn2HiN), x);
  r = _mm512_fmadd_pd(kd, _mm512_set1_pd(detail::kNegLn2LoN), r);
  const __m512i idx = _mm512_and_si512(ki, _mm512_set1_epi64(127));
  const __m512i top = _mm512_maskz_slli_epi64(kAll8, ki, 45);
  __m512d tail, scale_less;
  Pairs8(ExpPairs(), idx, tail, scale_less);
  const __m512i sbits = _mm512_add_epi64(_mm512_castpd_si512(scale_less), top);
  const __m512d p23 =
      _mm512_fmadd_pd(r, _mm512_set1_pd(detail::kExpC3), _mm512_set1_pd(detail::kExpC2));
  const __m512d t = _mm512_add_pd(r, tail);
  const __m512d r2 = _mm512_mul_pd(r, r);
  const __m512d p45 =
      _mm512_fmadd_pd(r, _mm512_set1_pd(detail::kExpC5), _mm512_set1_pd(detail::kExpC4));
  const __m512d q = _mm512_fmadd_pd(p23, r2, t);
  const __m512d r4 = _mm512_mul_pd(r2, r2);
  const __m512d tmp = _mm512_fmadd_pd(r4, p45, q);
  const __m512d scale = _mm512_castsi512_pd(sbits);
  __m512d y = _mm512_fmadd_pd(scale, tmp, scale);
  y = _mm512_mask_blend_pd(tiny, y, _mm512_add_pd(_mm512_set1_pd(1.0), x));
  const unsigned other = static_cast<unsigned>(static_cast<__mmask8>(~(table | tiny)));
  if (other != 0) y = Redo8(x, y, other, LibraryExp);
  return y;
}

// log near 1: the polynomial in r = x - 1, with r split into halves of 27
// bits so that its square's leading part is exact.
INFPSM_KERNEL_AVX512 inline __m512d LogNear8(__m512d x) {
  const __m512d r = _mm512_sub_pd(x, _mm512_set1_pd(1.0));
  __m512d b12 = _mm512_fmadd_pd(r, _mm512_set1_pd(detail::kLogB2), _mm512_set1_pd(detail::kLogB1));
  __m512d b45 = _mm512_fmadd_pd(r, _mm512_set1_pd(detail::kLogB5), _mm512_set1_pd(detail::kLogB4));
  const __m512d r2 = _mm512_mul_pd(r, r);
  __m512d b78 = _mm512_fmadd_pd(r, _mm512_set1_pd(detail::kLogB8), _mm512_set1_pd(detail::kLogB7));
  b12 = _mm512_fmadd_pd(r2, _mm512_set1_pd(detail::kLogB3), b12);
  b45 = _mm512_fmadd_pd(r2, _mm512_set1_pd(detail::kLogB6), b45);
  const __m512d r3 = _mm512_mul_pd(r, r2);
  b78 = _mm512_fmadd_pd(r2, _mm512_set1_pd(detail::kLogB9), b78);
  b78 = _mm512_fmadd_pd(r3, _mm512_set1_pd(detail::kLogB10), b78);
  __m512d p = _mm512_fmadd_pd(b78, r3, b45);
  p = _mm512_fmadd_pd(p, r3, b12);
  const __m512d split = _mm512_set1_pd(0x1p27);
  const __m512d rw = _mm512_fmadd_pd(r, split, r);
  const __m512d rhi = _mm512_fnmadd_pd(split, r, rw);
  const __m512d rhi2 = _mm512_mul_pd(rhi, rhi);
  const __m512d rlo = _mm512_sub_pd(r, rhi);
  const __m512d b0 = _mm512_set1_pd(detail::kLogB0);
  const __m512d hi = _mm512_fmadd_pd(rhi2, b0, r);
  __m512d lo = _mm512_fmadd_pd(rhi2, b0, _mm512_sub_pd(r, hi));
  lo = _mm512_fmadd_pd(_mm512_mul_pd(b0, rlo), _mm512_add_pd(r, rhi), lo);
  const __m512d y = _mm512_fmadd_pd(p, r3, lo);
  return _mm512_add_pd(hi, y);
}

// log of a positive normal x by the table.
INFPSM_KERNEL_AVX512 inline __m512d LogTable8(__m512d x) {
  const __m512i ix = _mm512_castpd_si512(x);
  const __m512i tmp =
      _mm512_sub_epi64(ix, _mm512_set1_epi64(static_cast<long long>(detail::kLogOff)));
  const __m512i i =
      _mm512_and_si512(_mm512_maskz_srli_epi64(kAll8, tmp, 45), _mm512_set1_epi64(127));
  const __m512i iz = _mm512_sub_epi64(
      ix, _mm512_and_si512(tmp, _mm512_set1_epi64(static_cast<long long>(0xfff0000000000000))));
  __m512d invc, logc;
  Pairs8(detail::kLogTable, i, invc, logc);
  // k = tmp >> 52 as a signed number, made exact as a double without a
  // 64-bit conversion: 2^52 + (k + 2048) in the bits, less 2^52 + 2048.
  const __m512i biased = _mm512_maskz_srli_epi64(
      kAll8, _mm512_xor_si512(tmp, _mm512_set1_epi64(static_cast<long long>(0x8000000000000000))),
      52);
  const __m512d kd = _mm512_sub_pd(
      _mm512_castsi512_pd(_mm512_or_si512(biased, _mm512_set1_epi64(0x4330000000000000))),
      _mm512_set1_pd(0x1p52 + 2048));
  const __m512d z = _mm512_castsi512_pd(iz);
  const __m512d w = _mm512_fmadd_pd(kd, _mm512_set1_pd(detail::kLn2Hi), logc);
  const __m512d r = _mm512_fmadd_pd(z, invc, _mm512_set1_pd(-1.0));
  const __m512d a12 =
      _mm512_fmadd_pd(r, _mm512_set1_pd(detail::kLogA2), _mm512_set1_pd(detail::kLogA1));
  const __m512d hi = _mm512_add_pd(r, w);
  const __m512d r2 = _mm512_mul_pd(r, r);
  __m512d lo = _mm512_add_pd(_mm512_sub_pd(w, hi), r);
  lo = _mm512_fmadd_pd(kd, _mm512_set1_pd(detail::kLn2Lo), lo);
  const __m512d r3 = _mm512_mul_pd(r, r2);
  const __m512d a34 =
      _mm512_fmadd_pd(r, _mm512_set1_pd(detail::kLogA4), _mm512_set1_pd(detail::kLogA3));
  lo = _mm512_fmadd_pd(r2, _mm512_set1_pd(detail::kLogA0), lo);
  const __m512d p = _mm512_fmadd_pd(a34, r2, a12);
  const __m512d y = _mm512_fmadd_pd(r3, p, lo);
  return _mm512_add_pd(y, hi);
}

INFPSM_KERNEL_AVX512 inline __m512d Log8(__m512d x) {
  const __mmask8 near = _mm512_cmp_pd_mask(x, _mm512_set1_pd(detail::kLogNearLo), _CMP_GE_OQ) &
                        _mm512_cmp_pd_mask(x, _mm512_set1_pd(detail::kLogNearHi), _CMP_LT_OQ);
  const __mmask8 normal =
      _mm512_cmp_pd_mask(x, _mm512_set1_pd(0x1p-1022), _CMP_GE_OQ) &
      _mm512_cmp_pd_mask(x, _mm512_set1_pd(0x1.fffffffffffffp+1023), _CMP_LE_OQ);
  const __mmask8 table = static_cast<__mmask8>(normal & ~near);
  __m512d y = _mm512_setzero_pd();
  if (table != 0) y = LogTable8(x);
  if (near != 0) {
    y = _mm512_mask_blend_pd(near, y, LogNear8(x));
    // log(1) is +0 in every rounding mode.
    const __mmask8 one = _mm512_cmp_pd_mask(x, _mm512_set1_pd(1.0), _CMP_EQ_OQ);
    y = _mm512_mask_blend_pd(one, y, _mm512_setzero_pd());
  }
  const unsigned other = static_cast<unsigned>(static_cast<__mmask8>(~normal));
  if (other != 0) y = Redo8(x, y, other, LibraryLog);
  return y;
}

// ---- AVX2 and FMA ----

INFPSM_KERNEL_AVX2 inline __m256d Abs4(__m256d x) {
  return _mm256_castsi256_pd(
      _mm256_and_si256(_mm256_castpd_si256(x), _mm256_set1_epi64x(0x7fffffffffffffff)));
}

INFPSM_KERNEL_AVX2 inline __m256d Exp4(__m256d x) {
  const __m256d ax = Abs4(x);
  const __m256d tiny = _mm256_cmp_pd(ax, _mm256_set1_pd(detail::kExpTiny), _CMP_LT_OQ);
  const __m256d table =
      _mm256_and_pd(_mm256_cmp_pd(ax, _mm256_set1_pd(detail::kExpTiny), _CMP_GE_OQ),
                    _mm256_cmp_pd(ax, _mm256_set1_pd(detail::kExpLarge), _CMP_LT_OQ));
  const __m256d shift = _mm256_set1_pd(detail::kExpShift);
  __m256d kd = _mm256_fmadd_pd(x, _mm256_set1_pd(detail::kInvLn2N), shift);
  const __m256i ki = _mm256_castpd_si256(kd);
  kd = _mm256_sub_pd(kd, shift);
  __m256d r = _mm256_fmadd_pd(kd, _mm256_set1_pd(detail::kNegLn2HiN), x);
  r = _mm256_fmadd_pd(kd, _mm256_set1_pd(detail::kNegLn2LoN), r);
  const __m256i idx = _mm256_and_si256(ki, _mm256_set1_epi64x(127));
  const __m256i top = _mm256_slli_epi64(ki, 45);
  __m256d tail, scale_less;
  Pairs4(ExpPairs(), idx, tail, scale_less);
  const __m256i sbits = _mm256_add_epi64(_mm256_castpd_si256(scale_less), top);
  const __m256d p23 =
      _mm256_fmadd_pd(r, _mm256_set1_pd(detail::kExpC3), _mm256_set1_pd(detail::kExpC2));
  const __m256d t = _mm256_add_pd(r, tail);
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d p45 =
      _mm256_fmadd_pd(r, _mm256_set1_pd(detail::kExpC5), _mm256_set1_pd(detail::kExpC4));
  const __m256d q = _mm256_fmadd_pd(p23, r2, t);
  const __m256d r4 = _mm256_mul_pd(r2, r2);
  const __m256d tmp = _mm256_fmadd_pd(r4, p45, q);
  const __m256d scale = _mm256_castsi256_pd(sbits);
  __m256d y = _mm256_fmadd_pd(scale, tmp, scale);
  y = _mm256_blendv_pd(y, _mm256_add_pd(_mm256_set1_pd(1.0), x), tiny);
  const unsigned other =
      static_cast<unsigned>(~_mm256_movemask_pd(_mm256_or_pd(table, tiny))) & 15u;
  if (other != 0) y = Redo4(x, y, other, LibraryExp);
  return y;
}

INFPSM_KERNEL_AVX2 inline __m256d LogNear4(__m256d x) {
  const __m256d r = _mm256_sub_pd(x, _mm256_set1_pd(1.0));
  __m256d b12 = _mm256_fmadd_pd(r, _mm256_set1_pd(detail::kLogB2), _mm256_set1_pd(detail::kLogB1));
  __m256d b45 = _mm256_fmadd_pd(r, _mm256_set1_pd(detail::kLogB5), _mm256_set1_pd(detail::kLogB4));
  const __m256d r2 = _mm256_mul_pd(r, r);
  __m256d b78 = _mm256_fmadd_pd(r, _mm256_set1_pd(detail::kLogB8), _mm256_set1_pd(detail::kLogB7));
  b12 = _mm256_fmadd_pd(r2, _mm256_set1_pd(detail::kLogB3), b12);
  b45 = _mm256_fmadd_pd(r2, _mm256_set1_pd(detail::kLogB6), b45);
  const __m256d r3 = _mm256_mul_pd(r, r2);
  b78 = _mm256_fmadd_pd(r2, _mm256_set1_pd(detail::kLogB9), b78);
  b78 = _mm256_fmadd_pd(r3, _mm256_set1_pd(detail::kLogB10), b78);
  __m256d p = _mm256_fmadd_pd(b78, r3, b45);
  p = _mm256_fmadd_pd(p, r3, b12);
  const __m256d split = _mm256_set1_pd(0x1p27);
  const __m256d rw = _mm256_fmadd_pd(r, split, r);
  const __m256d rhi = _mm256_fnmadd_pd(split, r, rw);
  const __m256d rhi2 = _mm256_mul_pd(rhi, rhi);
  const __m256d rlo = _mm256_sub_pd(r, rhi);
  const __m256d b0 = _mm256_set1_pd(detail::kLogB0);
  const __m256d hi = _mm256_fmadd_pd(rhi2, b0, r);
  __m256d lo = _mm256_fmadd_pd(rhi2, b0, _mm256_sub_pd(r, hi));
  lo = _mm256_fmadd_pd(_mm256_mul_pd(b0, rlo), _mm256_add_pd(r, rhi), lo);
  const __m256d y = _mm256_fmadd_pd(p, r3, lo);
  return _mm256_add_pd(hi, y);
}

INFPSM_KERNEL_AVX2 inline __m256d LogTable4(__m256d x) {
  const __m256i ix = _mm256_castpd_si256(x);
  const __m256i tmp =
      _mm256_sub_epi64(ix, _mm256_set1_epi64x(static_cast<long long>(detail::kLogOff)));
  const __m256i i = _mm256_and_si256(_mm256_srli_epi64(tmp, 45), _mm256_set1_epi64x(127));
  const __m256i iz = _mm256_sub_epi64(
      ix, _mm256_and_si256(tmp, _mm256_set1_epi64x(static_cast<long long>(0xfff0000000000000))));
  __m256d invc, logc;
  Pairs4(detail::kLogTable, i, invc, logc);
  const __m256i biased = _mm256_srli_epi64(
      _mm256_xor_si256(tmp, _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000))), 52);
  const __m256d kd = _mm256_sub_pd(
      _mm256_castsi256_pd(_mm256_or_si256(biased, _mm256_set1_epi64x(0x4330000000000000))),
      _mm256_set1_pd(0x1p52 + 2048));
  const __m256d z = _mm256_castsi256_pd(iz);
  const __m256d w = _mm256_fmadd_pd(kd, _mm256_set1_pd(detail::kLn2Hi), logc);
  const __m256d r = _mm256_fmadd_pd(z, invc, _mm256_set1_pd(-1.0));
  const __m256d a12 =
      _mm256_fmadd_pd(r, _mm256_set1_pd(detail::kLogA2), _mm256_set1_pd(detail::kLogA1));
  const __m256d hi = _mm256_add_pd(r, w);
  const __m256d r2 = _mm256_mul_pd(r, r);
  __m256d lo = _mm256_add_pd(_mm256_sub_pd(w, hi), r);
  lo = _mm256_fmadd_pd(kd, _mm256_set1_pd(detail::kLn2Lo), lo);
  const __m256d r3 = _mm256_mul_pd(r, r2);
  const __m256d a34 =
      _mm256_fmadd_pd(r, _mm256_set1_pd(detail::kLogA4), _mm256_set1_pd(detail::kLogA3));
  lo = _mm256_fmadd_pd(r2, _mm256_set1_pd(detail::kLogA0), lo);
  const __m256d p = _mm256_fmadd_pd(a34, r2, a12);
  const __m256d y = _mm256_fmadd_pd(r3, p, lo);
  return _mm256_add_pd(y, hi);
}

INFPSM_KERNEL_AVX2 inline __m256d Log4(__m256d x) {
  const __m256d near =
      _mm256_and_pd(_mm256_cmp_pd(x, _mm256_set1_pd(detail::kLogNearLo), _CMP_GE_OQ),
                    _mm256_cmp_pd(x, _mm256_set1_pd(detail::kLogNearHi), _CMP_LT_OQ));
  const __m256d normal =
      _mm256_and_pd(_mm256_cmp_pd(x, _mm256_set1_pd(0x1p-1022), _CMP_GE_OQ),
                    _mm256_cmp_pd(x, _mm256_set1_pd(0x1.fffffffffffffp+1023), _CMP_LE_OQ));
  const int near_lanes = _mm256_movemask_pd(near);
  __m256d y = _mm256_setzero_pd();
  if ((_mm256_movemask_pd(normal) & ~near_lanes) != 0) y = LogTable4(x);
  if (near_lanes != 0) {
    y = _mm256_blendv_pd(y, LogNear4(x), near);
    y = _mm256_blendv_pd(y, _mm256_setzero_pd(), _mm256_cmp_pd(x, _mm256_set1_pd(1.0), _CMP_EQ_OQ));
  }
  const unsigned other = static_cast<unsigned>(~_mm256_movemask_pd(normal)) & 15u;
  if (other != 0) y = Redo4(x, y, other, LibraryLog);
  return y;
}

}  // namespace x86
}  // namespace vecmath

#endif
