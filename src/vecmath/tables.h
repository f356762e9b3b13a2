// The constants and tables of the C library's exp and log (glibc 2.28 and
// later, as this machine's libm.so.6 holds them), read from the installed
// library so that the vector code repeats its arithmetic bit for bit. Every
// value is written as an exact hexadecimal double.
#pragma once

#include <cstdint>

namespace vecmath {
namespace detail {

// exp(x) = 2^(k/128) exp(r): k = round(x 128/ln2), r = x - k ln2/128 in two
// parts, exp(r) - 1 by a degree-5 polynomial, 2^(k/128) from a table of 128
// (the correction tail of 2^(j/128), and its bits less j << 45).
constexpr double kInvLn2N = 0x1.71547652b82fep+7;
constexpr double kNegLn2HiN = -0x1.62e42fefa0000p-8;
constexpr double kNegLn2LoN = -0x1.cf79abc9e3b3ap-47;
constexpr double kExpC2 = 0x1.ffffffffffdbdp-2;
constexpr double kExpC3 = 0x1.555555555543cp-3;
constexpr double kExpC4 = 0x1.55555cf172b91p-5;
constexpr double kExpC5 = 0x1.1111167a4d017p-7;
constexpr double kExpShift = 0x1.8000000000000p+52;
// Pairs {tail bits, scale bits} of 2^(j/128), j < 128, side by side (as the
// library keeps them) so that one 16-byte load fetches both.
extern const std::uint64_t kExpTable[256];

// log(x) = k ln2 + log(c) + log1p(z/c - 1) with x = 2^k z, z in
// [0x1.6p-1, 0x1.6p+0) and c the centre of z's 1/128 of that range
// (1/c and log(c) from the tables); near 1 a degree-11 polynomial in x - 1.
constexpr double kLn2Hi = 0x1.62e42fefa3800p-1;
constexpr double kLn2Lo = 0x1.ef35793c76730p-45;
constexpr double kLogA0 = -0x1.0000000000001p-1;
constexpr double kLogA1 = 0x1.555555551305bp-2;
constexpr double kLogA2 = -0x1.fffffffeb4590p-3;
constexpr double kLogA3 = 0x1.999b324f10111p-3;
constexpr double kLogA4 = -0x1.55575e506c89fp-3;
constexpr double kLogB0 = -0x1.0000000000000p-1;
constexpr double kLogB1 = 0x1.5555555555577p-2;
constexpr double kLogB2 = -0x1.ffffffffffdcbp-3;
constexpr double kLogB3 = 0x1.999999995dd0cp-3;
constexpr double kLogB4 = -0x1.55555556745a7p-3;
constexpr double kLogB5 = 0x1.24924a344de30p-3;
constexpr double kLogB6 = -0x1.fffffa4423d65p-4;
constexpr double kLogB7 = 0x1.c7184282ad6cap-4;
constexpr double kLogB8 = -0x1.999eb43b068ffp-4;
constexpr double kLogB9 = 0x1.78182f7afd085p-4;
constexpr double kLogB10 = -0x1.5521375d145cdp-4;
// The bits of 0x1.6p-1, where the reduced argument's range starts.
constexpr std::uint64_t kLogOff = 0x3fe6000000000000;
// Pairs {1/c, log(c)} of the 128 subintervals, side by side.
extern const double kLogTable[256];

// The ranges the vector code computes itself; every other lane is the
// library's call. exp: 2^-54 <= |x| < 512 by the table (smaller |x| give
// 1 + x); log: the positive normal numbers, [kLogNearLo, kLogNearHi) by the
// polynomial in x - 1.
constexpr double kExpTiny = 0x1p-54;
constexpr double kExpLarge = 512.0;
constexpr double kLogNearLo = 0x1.ep-1;     // 1 - 2^-4
constexpr double kLogNearHi = 0x1.109p+0;   // 1 + 0x1.09p-4

}  // namespace detail
}  // namespace vecmath
