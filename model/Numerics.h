// Small numerical functions shared by the model and the kinetics.
#pragma once

#include <cmath>

namespace rdsim {

// b on a tie.
[[nodiscard]] constexpr double real_max(double a, double b) { return a > b ? a : b; }
[[nodiscard]] constexpr double real_min(double a, double b) { return a < b ? a : b; }
[[nodiscard]] constexpr int int_min(int a, int b) { return a < b ? a : b; }

// Monotonised-central limited slope of two neighbouring differences.
[[nodiscard]] inline double mc_limiter(double a, double b) {
  if (a * b <= 0) return 0;
  const double m = real_min(std::fabs(a + b) / 2, 2 * real_min(std::fabs(a), std::fabs(b)));
  return a < 0 ? -m : m;
}

// e^x with x clamped to [-20, 20]; exactly 0 below -20.
[[nodiscard]] inline double exp_clamped(double x) {
  if (x < -20) return 0;
  if (x > 20) x = 20;
  return std::exp(x);
}

// Fraction of its distance to the steady state that a first-order gate covers in one step.
// step in s, tau in ms.
[[nodiscard]] inline double relax_factor(double step, double tau) {
  return 1 - exp_clamped(-1000 * step / tau);
}

}  // namespace rdsim
