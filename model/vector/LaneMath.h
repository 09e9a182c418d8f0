// Exponential, logarithm and cos(2 pi u) over arrays, written with the four basic operations and
// bit manipulations of the number format only, so that a lane's result is the same whatever
// the vector width the compiler gives the loop (and on the scalar remainder): the direct
// simulation's neurons get the same numbers on SSE2, AVX2 and AVX-512 and in any part of a
// thread's block. The vector library's functions differ in their last bits between widths.
// Accurate to a few units in the last place.
//
// Internal linkage on purpose: compiled once per instruction set (VectorPasses_<isa>.cpp), and
// no copy may stand in for another. The loops need -ffp-contract=off to give the same results
// at every width (CMakeLists.txt).
#pragma once

#include <cstdint>
#include <cstring>

namespace rdsim::lanes {

[[gnu::always_inline]] static inline std::uint64_t bits_of(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}
[[gnu::always_inline]] static inline double double_of(std::uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// Adding it rounds a double below 2^51 in size to an integer, held in the low bits.
inline constexpr double kRoundingShift = 0x1.8p52;

// 1/k!, rounded once.
consteval double inverse_factorial(int k) {
  double f = 1;
  for (int j = 2; j <= k; ++j) f *= j;
  return 1 / f;
}

// ln 2 in two parts: k * kLn2Hi is exact for |k| < 2^20.
inline constexpr double kLn2Hi = 0x1.62e42feep-1;
inline constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
inline constexpr double kLog2e = 1.4426950408889634;

// e^x for x in [-708, 709]: x = (4 m + j) ln2/4 + r with j in 0..3 and |r| <= ln2/8,
// e^x = 2^m 2^(j/4) e^r, e^r by its Taylor series to r^9 (the next term is below 1e-17), in
// Estrin's order. 2^(j/4) is selected from four constants (rounded to the nearest double):
// no table to gather from.
[[gnu::always_inline]] static inline double exp_in_range(double x) {
  const double t = x * (4 * kLog2e) + kRoundingShift;
  const double kd = t - kRoundingShift;
  const std::uint64_t k = bits_of(t) - bits_of(kRoundingShift);  // two's complement
  const double r = (x - kd * (kLn2Hi / 4)) - kd * (kLn2Lo / 4);
  const double r2 = r * r;
  const double r4 = r2 * r2;
  const double r8 = r4 * r4;
  const double p01 = 1 + r;
  const double p23 = 0.5 + r * inverse_factorial(3);
  const double p45 = inverse_factorial(4) + r * inverse_factorial(5);
  const double p67 = inverse_factorial(6) + r * inverse_factorial(7);
  const double p89 = inverse_factorial(8) + r * inverse_factorial(9);
  const double p = (p01 + r2 * p23) + r4 * (p45 + r2 * p67) + r8 * p89;
  // j, exactly, as a double: 2^52 + j, less 2^52.
  const double j = double_of(0x4330000000000000ULL | (k & 3)) - 0x1p52;
  const double low = j == 1 ? 0x1.306fe0a31b715p+0 : 1.0;
  const double high = j == 3 ? 0x1.ae89f995ad3adp+0 : 0x1.6a09e667f3bcdp+0;
  const double fraction = j >= 2 ? high : low;
  // 2^m, m = floor(k/4) in -1022..1022: k + 4*1023 is positive there.
  const double scale = double_of(((k + 4 * 1023) >> 2) << 52);
  return fraction * scale * p;
}

// log x for a positive normal x. x = 2^e m with m in [sqrt(1/2), sqrt(2)); log m = 2 atanh(s),
// s = (m - 1)/(m + 1), |s| <= 0.172, by its series to s^23 (the next term is below 1e-19).
[[gnu::always_inline]] static inline double log_lane(double x) {
  const std::uint64_t b = bits_of(x);
  const std::uint64_t biased = b >> 52;
  double m = double_of((b & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);  // [1, 2)
  // The exponent field as a double: 2^52 + biased, exactly, less 2^52.
  double e = double_of(0x4330000000000000ULL | biased) - 0x1p52 - 1023;
  const bool high = m > 1.4142135623730951;
  const double m_half = m * 0.5;
  const double e_next = e + 1;
  m = high ? m_half : m;
  e = high ? e_next : e;
  const double s = (m - 1) / (m + 1);
  const double z = s * s;
  double p = 1.0 / 23;
  p = p * z + 1.0 / 21;
  p = p * z + 1.0 / 19;
  p = p * z + 1.0 / 17;
  p = p * z + 1.0 / 15;
  p = p * z + 1.0 / 13;
  p = p * z + 1.0 / 11;
  p = p * z + 1.0 / 9;
  p = p * z + 1.0 / 7;
  p = p * z + 1.0 / 5;
  p = p * z + 1.0 / 3;
  const double log_m = 2 * s + 2 * s * (z * p);
  return e * kLn2Hi + (log_m + e * kLn2Lo);
}

// cos(2 pi u) for |u| < 2^50: u reduced to w = |u - round(u)| in [0, 1/2], folded to
// [0, 1/4] by cos(2 pi w) = -cos(2 pi (1/2 - w)), then the Taylor series of cos on [0, pi/2]
// to x^22 (the next term is below 1e-19).
[[gnu::always_inline]] static inline double cos_turns_lane(double u) {
  const double v = u - ((u + kRoundingShift) - kRoundingShift);
  const double minus_v = -v;
  const double w = v < 0 ? minus_v : v;
  const bool fold = w > 0.25;
  const double rest = 0.5 - w;
  const double x = 6.283185307179586 * (fold ? rest : w);
  const double z = x * x;
  double p = inverse_factorial(22);
  p = p * -z + inverse_factorial(20);
  p = p * -z + inverse_factorial(18);
  p = p * -z + inverse_factorial(16);
  p = p * -z + inverse_factorial(14);
  p = p * -z + inverse_factorial(12);
  p = p * -z + inverse_factorial(10);
  p = p * -z + inverse_factorial(8);
  p = p * -z + inverse_factorial(6);
  p = p * -z + inverse_factorial(4);
  p = p * -z + 0.5;
  p = p * -z + 1;
  const double minus_p = -p;
  return fold ? minus_p : p;
}

// The vector-math policy of the direct simulation's passes (see GatePasses.h). Each
// instruction set's file instantiates it with a tag of its own in an unnamed namespace, so that
// its functions get internal linkage there.
template <class Tag>
struct LaneMath {
  // e^x; arguments above 709 give +inf, below -708 give 0; NaN stays NaN. Two loops, so that no
  // clamped value can be folded into the series and leave the loop with a branch.
  static void exp(const double* __restrict x, double* __restrict y, int n) {
    for (int k = 0; k < n; ++k) {
      const bool high = x[k] > 709;
      const double v = x[k] < -708 ? -708 : x[k];
      y[k] = high ? 709 : v;
    }
    for (int k = 0; k < n; ++k) {
      const double e = exp_in_range(y[k]);
      const bool low = x[k] < -708;
      const double v = x[k] > 709 ? __builtin_inf() : e;
      y[k] = low ? 0.0 : v;
    }
  }
  // In place, as exp_clamped: the argument capped at 20, 0 below -20 (tmp: scratch of n).
  static void exp_clamped(double* __restrict x, double* __restrict tmp, int n) {
    for (int k = 0; k < n; ++k) {
      const bool high = x[k] > 20;
      const double v = x[k] < -20 ? -20 : x[k];
      tmp[k] = high ? 20 : v;
    }
    for (int k = 0; k < n; ++k) {
      const double e = exp_in_range(tmp[k]);
      x[k] = x[k] < -20 ? 0.0 : e;
    }
  }
  static void log(const double* __restrict x, double* __restrict y, int n) {
    for (int k = 0; k < n; ++k) y[k] = log_lane(x[k]);
  }
  static void cos_turns(const double* __restrict x, double* __restrict y, int n) {
    for (int k = 0; k < n; ++k) y[k] = cos_turns_lane(x[k]);
  }
};

}  // namespace rdsim::lanes
