// The hazard formulas of the density step, split at their exponentials, and the two table
// lookups it makes (error function, spike threshold). The cell-by-cell step and the vectorised
// step (which evaluates the exponentials of all cells together) compose them in the same way.
//
// Internal linkage on purpose: the vectorised step compiles them once per instruction set, and
// no copy may stand in for another.
#pragma once

#include <cmath>

#include "model/Model.h"

namespace rdsim::hazard {

inline constexpr double kSqrt2 = 1.4142135623730951;
inline constexpr double kSqrtPi = 1.7724538509055160;
inline constexpr double kSqrt2OverPi = 0.79788456080286536;
// |x| above this uses the asymptotic form of erf; the table must cover it.
inline constexpr double kErfTableEdge = 2.8;

// The F term's range: above kFLinear it is sqrt(2)*U, below kFZero it is 0.
inline constexpr double kFLinear = 4;
inline constexpr double kFZero = -5;
// The A term: its exponential branch above kAExpBranch; present from t* = kAFrom on.
inline constexpr double kAExpBranch = 2.5;
inline constexpr double kAFrom = 0.008;  // s
// A density below this empties its cell.
inline constexpr double kEmptyCell = 1e-8;

// The factor that turns sgm_V into the noise the hazard assumes in a cell of conductance ratio
// k = g_ph*tau_m/C_membr: U = s*(V - Vrest - VT)/(sqrt(2)*sgm_V) and the F term's 1/sigma is
// s/sgm_V. The A term's 1/tau_m*k is the cell's own time constant and keeps k whatever the noise.
[[gnu::always_inline]] static inline double noise_scale(bool sqrt_k, double k) {
  return sqrt_k ? std::sqrt(k) : k;
}

// erf(x) for |x| <= kErfTableEdge from the loaded table, by direct index on its uniform grid.
[[gnu::always_inline]] static inline double erf_lookup(const ErfTable& e, double x) {
  const double x0 = e.x[0];
  const double h = (e.x[e.erf_count] - x0) / e.erf_count;
  int j = static_cast<int>((x - x0) / h);
  // A value on a node uses the interval to its left; on the first node, the first interval.
  if (x0 + j * h == x && j >= 1) j = j - 1;
  // The grid covers [-2.8, 2.8], so j stays inside; keep it there against rounding.
  if (j < 0) j = 0;
  if (j > e.erf_count - 1) j = e.erf_count - 1;
  return e.y[j] + (e.y[j + 1] - e.y[j]) / h * (x - e.x[j]);
}

// The asymptotic erf(x) from e = exp(-x*x).
[[gnu::always_inline]] static inline double erf_asympt_from(double x, double e) {
  const double tail = e / (x * kSqrtPi);
  return x > 0 ? 1 - tail : -1 - tail;
}

// The middle branch of hazard_F from e = exp(-U*U) and erf(U): the numerator is
// exp_clamped(-U*U), 0 where -U*U < -20.
[[gnu::always_inline]] static inline double hazard_F_middle(double U, double e, double erf_U) {
  const double num = -U * U < -20 ? 0 : e;
  return kSqrt2OverPi * num / (1 - erf_U);
}

// The polynomial of hazard_A's lower branch.
[[gnu::always_inline]] static inline double hazard_A_poly(double T) {
  return -0.002478 +
         T * (-1.123 +
              T * (-0.2375 +
                   T * (-0.06567 +
                        T * (-0.01813 + T * (-0.001713 + T * (0.0005484 + T * 0.0001034))))));
}
// The argument of hazard_A's exponential branch (plain exponential).
[[gnu::always_inline]] static inline double hazard_A_exp_arg(double T) {
  return 6.286870461772 - 5.021314568377 * T;
}

// ---- Spike threshold ----
inline constexpr double kFixedThreshold = 0.01;  // V above rest, every type without a table
inline constexpr double kEarlyThreshold = 0.05;  // V, for t* below the first tabulated time

// Lookup in the resampled threshold table, in V.
[[gnu::always_inline]] static inline double threshold_lookup(const ThresholdTable& tab,
                                                             double dVdt) {
  const int n = tab.thr_points;
  const double h = tab.thr_step;
  // Grid point j lies at j*j*h, so the interval of dVdt is the integer part of sqrt(dVdt/h).
  // A dVdt at or beyond the top grid point takes the top record before any division: dVdt/h
  // would overflow for a huge dVdt over a fine grid.
  if (dVdt >= n * n * h) return tab.thr_table[n] / 1000;
  const double u = std::sqrt((dVdt > 0.0 ? dVdt : 0.0) / h);
  double r;
  if (u >= n) {
    r = tab.thr_table[n];
  } else {
    int k = static_cast<int>(u);
    // The division and the root can round a dVdt that lies exactly on grid point k+1 to just
    // below it; that point belongs to the next interval, so that it gets thr_table[k+1] exactly.
    if ((k + 1) * (k + 1) * h <= dVdt) ++k;
    if (k <= 0) {
      r = tab.thr_table[0];
    } else if (k >= n) {
      r = tab.thr_table[n];
    } else {
      const double w = (dVdt - k * k * h) / (((k + 1) * (k + 1) - k * k) * h);
      r = (1 - w) * tab.thr_table[k] + w * tab.thr_table[k + 1];
    }
  }
  return r / 1000;  // mV to V
}

}  // namespace rdsim::hazard
