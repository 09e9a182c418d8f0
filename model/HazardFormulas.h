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

[[gnu::always_inline]] static inline double erf_lookup(const SharedErfTable& e, double x) {
  return erf_lookup(*e.table, x);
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

// The polynomial of hazard_A's lower branch (of a number or of the lanes of a vector).
template <class D>
[[gnu::always_inline]] static inline D hazard_A_poly(D T) {
  return -0.002478 +
         T * (-1.123 +
              T * (-0.2375 +
                   T * (-0.06567 +
                        T * (-0.01813 + T * (-0.001713 + T * (0.0005484 + T * 0.0001034))))));
}
// The argument of hazard_A's exponential branch (plain exponential).
template <class D>
[[gnu::always_inline]] static inline D hazard_A_exp_arg(D T) {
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

// ---- The refined hazard ----

// The effective threshold (V above rest, ThrCorr included) of the neurons of a cell whose mean
// potential lies v above rest, with the noise-free drift d (V/s) and the conductance over the
// capacitance g = g_ph/C_membr (1/s). A neuron at V* has the drift d - g*(V* - V), and it fires
// at the table's threshold for that drift: V* - Vrest = VT(d - g*(V* - V)). With y its drift,
// VT(y) + y/g = v + d/g. L(y) = VT(y) + y/g is piecewise linear over the table's grid points
// y_j = j*j*h (and below y_0 = 0 and above y_n it is VT's end value plus y/g), increasing
// wherever the table does not fall faster than 1/g: a bisection over the grid points finds the
// interval where L meets v + d/g (an iterative solver would not: the table is steep near
// dV/dt = 0) and one interpolation the root. The same number of halvings for every cell
// (bisections(n)), each a comparison and a selection, so that it is one formula for every cell.
// g <= 0 (no conductance) gives the table's threshold at d.
[[nodiscard]] inline int bisections(int n) {
  int b = 0;
  while ((1 << b) < n && b < 30) ++b;
  return b;
}

// The search in three parts, so that the vectorised step can run each over all cells: its
// start (the right-hand side R and 1000*h/g, both in mV as the table; g > 0), one halving of
// the interval [lo, hi] that holds the root (L(lo) <= R < L(hi)), and the root.
[[gnu::always_inline]] static inline void root_search_start(const ThresholdTable& tab,
                                                            double ThrCorr, double v, double d,
                                                            double g, double& R, double& hg) {
  R = 1000 * (v - ThrCorr + d / g);
  hg = 1000 * tab.thr_step / g;
}

[[gnu::always_inline]] static inline void root_search_halve(const double* T, double R, double hg,
                                                            int& lo, int& hi) {
  const int mid = (lo + hi) >> 1;
  const double Lm = T[mid] + hg * mid * mid;
  const bool below = Lm <= R;
  lo = below ? mid : lo;
  hi = below ? hi : mid;
}

// From the table's first and last values T0 = T[0] and Tn = T[n], its number of intervals n and
// its values Tlo = T[lo] and Thi = T[hi] (read apart, so that a vectorised loop gathers them).
[[gnu::always_inline]] static inline double root_search_end_of(double T0, double Tn, int n,
                                                               double Tlo, double Thi,
                                                               double ThrCorr, double R,
                                                               double hg, int lo, int hi) {
  const double L0 = T0;
  const double Ln = Tn + hg * n * n;
  const double Llo = Tlo + hg * lo * lo;
  const double Lhi = Thi + hg * hi * hi;
  // lo = hi where R lies below L_0 (the result is then T[0]): a harmless divisor there.
  const double span = Lhi - Llo;
  const double f = (R - Llo) / (span > 0 ? span : 1.0);
  const double inside = Tlo + f * (Thi - Tlo);
  const double r = R <= L0 ? T0 : R >= Ln ? Tn : inside;
  return r / 1000 + ThrCorr;
}

// With the table's values T and its number of intervals n.
[[gnu::always_inline]] static inline double root_search_end(const double* T, int n,
                                                            double ThrCorr, double R, double hg,
                                                            int lo, int hi) {
  return root_search_end_of(T[0], T[n], n, T[lo], T[hi], ThrCorr, R, hg, lo, hi);
}

[[gnu::always_inline]] static inline double root_search_end(const ThresholdTable& tab,
                                                            double ThrCorr, double R, double hg,
                                                            int lo, int hi) {
  return root_search_end(tab.thr_table.data(), tab.thr_points, ThrCorr, R, hg, lo, hi);
}

[[gnu::always_inline]] static inline double effective_threshold(const ThresholdTable& tab,
                                                                int steps, double ThrCorr,
                                                                double v, double d, double g) {
  if (!(g > 0)) return threshold_lookup(tab, d) + ThrCorr;
  double R, hg;
  root_search_start(tab, ThrCorr, v, d, g, R, hg);
  int lo = 0, hi = tab.thr_points;
  for (int it = 0; it < steps; ++it) root_search_halve(tab.thr_table.data(), R, hg, lo, hi);
  return root_search_end(tab, ThrCorr, R, hg, lo, hi);
}

// The noise of one cell under the refined hazard: the variance sigma2 (V²) its U and F term
// take, and the widening rate of the spread (1/s) that the F term counts as drift. A cell's own
// spread s2_own is sgm_V²/k (stationary; no widening) except in the oldest cell, whose spread
// grows from zero after the start from rest: d(s2)/dt = 2 sgm_V²/tau_m - 2 k s2/tau_m, so its
// spread widens at the rate (sgm_V² - k*s2)/(tau_m*sigma2). s2_syn: the synaptic noise's
// variance added to every cell (0 without it).
struct CellNoise {
  double sigma2, widen;
};
inline constexpr double kSmallestSpread2 = 1e-12;  // V²
[[gnu::always_inline]] static inline CellNoise refined_noise(double sgm_V, double tau_m, double k,
                                                             bool oldest, double s2_oldest,
                                                             double s2_syn) {
  const double sgm2 = sgm_V * sgm_V;
  const double s2_own = oldest ? s2_oldest : sgm2 / k;
  // kSmallestSpread2 keeps a population whose only noise is synaptic finite before its input
  // arrives: a spread of 1 uV fires the neurons above the threshold at once and no other.
  const double sum = s2_own + s2_syn;
  const double sigma2 = sum > kSmallestSpread2 ? sum : kSmallestSpread2;
  const double widen = oldest ? (sgm2 - k * s2_own) / (tau_m * sigma2) : 0.0;
  return {sigma2, widen};
}

// The F term's drift in a cell at the distance x = V - Vrest - VT = sqrt(2)*sigma*U from its
// threshold: the noise-free d, plus the widening of the spread, which carries the neurons at
// the threshold of a cell below it (x < 0) upwards at -x*widen, less the rate (V/s) at which the
// threshold itself moves along the cell's neurons: the share of a spread moving at d that lies
// above a threshold moving at r grows at its density there times d - r. A threshold that rises
// with the neurons (V* follows their dV/dt and V) fires fewer of them than d alone says, one
// that falls onto them more.
[[gnu::always_inline]] static inline double refined_drift(double d, double x, double widen,
                                                          double threshold_rate) {
  return d - x * widen - threshold_rate;
}

// The threshold that the neurons of cell i met one step before: the neurons move dt/dts = c of
// a cell per step, so the last step's thresholds of cells i and i - 1 interpolated; the oldest
// cell's own neurons stay where they are. VT_i, VT_before_i: the last step's VT[i], VT[i - 1].
[[gnu::always_inline]] static inline double threshold_before(bool oldest, double c, double VT_i,
                                                             double VT_before_i) {
  return oldest ? VT_i : (1 - c) * VT_i + c * VT_before_i;
}

// Whether cell i's threshold moved over the step along its neurons: only the effective
// threshold of a table moves (a fixed threshold stays, and the early threshold before the
// table's first t* is no path of a neuron's threshold), and only once a step of the run has
// given the cells their thresholds. ts_before: the t* (s) whose threshold the cell's neurons
// met a step before, the cell's own (oldest) or the one before it.
[[gnu::always_inline]] static inline bool threshold_moves(bool tabled, int step, double ts_before,
                                                          double tmin) {
  return tabled & (step > 1) & (ts_before >= tmin);
}

// The rate (V/s) at which the threshold moved along the cell's neurons over the step.
[[gnu::always_inline]] static inline double threshold_rate(bool moves, double VT, double before,
                                                           double dt) {
  return moves ? (VT - before) / dt : 0.0;
}

// The distance of a cell from its threshold, x = V - Vrest - VT, under synaptic noise whose
// synapses decay with tau_s: noise with a correlation time lifts the threshold a neuron meets
// by a share of that noise's spread (network/SynapticNoise.h), each synapse's share weighted by
// its variance over the cell's: x - shift2/sigma, shift2 = Model::syn_shift2, sigma the cell's
// spread. x itself (to the bit) where there is none.
template <class D>
[[gnu::always_inline]] static inline D refined_distance(D x, double shift2, D sigma) {
  if (shift2 == 0) return x;
  return x - shift2 / sigma;
}

// The A term's rate times tau_m: the neurons near the threshold escape it by the diffusion
// sgm_V²/tau_m against the cell's spread sigma2, at the rate k/tau_m where that spread is the
// stationary sgm_V²/k. A spread still growing from zero (the oldest cell after the start from
// rest) is narrower, and its neurons escape faster: at (k + tau_m*widen)/tau_m, which is
// sgm_V²/(tau_m*sigma2) with widen of refined_noise. k itself (to the bit) where widen is 0.
[[gnu::always_inline]] static inline double refined_A_rate(double k, double tau_m,
                                                           double widen) {
  return k + tau_m * widen;
}

// The oldest cell's spread after one step of dt from s2 (exact relaxation towards sgm_V²/k).
[[nodiscard]] inline double relax_oldest_spread(double s2, double sgm_V, double tau_m, double k,
                                                double dt) {
  const double target = sgm_V * sgm_V / k;
  return target + (s2 - target) * std::exp(-2 * k * dt / tau_m);
}

}  // namespace rdsim::hazard
