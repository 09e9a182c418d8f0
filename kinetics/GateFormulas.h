// The gate formulas of the phase-space kinetics, split at their exponentials: for each gate the
// exponent arguments, and the time constant and steady value from the exponentials of those
// arguments. The cell-by-cell kinetics and the vectorised step (which evaluates the
// exponentials of all cells of a step together) compose them in the same way, so both apply the
// same operations in the same order. u is in mV, time constants in ms.
//
// Internal linkage on purpose: the vectorised step compiles them once per instruction set, and
// no copy may stand in for another.
#pragma once

#include "kinetics/Kinetics.h"

namespace rdsim::gates {

// Time constant and steady value from the opening and closing rates (per ms).
[[gnu::always_inline]] static inline GateRates from_rates(double alpha, double beta) {
  const double sum = alpha + beta;
  return {1 / sum, alpha / sum};
}

// ---- Tarn's common rate form of the gates x, nA, lA and nM ----
//   alpha = K*E(z*gamma*(u - V_half)*FRT),  beta = K*E(-z*(1 - gamma)*(u - V_half)*FRT),
//   tau = 1/(alpha + beta) + tau0,  steady value = alpha/(alpha + beta).
struct TarnConstants {
  double K;  // per ms
  double z;
  double gamma;
  double V_half;  // mV
  double tau0;    // ms
};

// clang-format off
//                                         K      z     gamma  V_half  tau0
inline constexpr TarnConstants kTarnX  = {0.17,  3,    0.8,   -5,     0.8};  // delayed rectifier
inline constexpr TarnConstants kTarnNA = {0.08,  2.8,  0.85,  -41,    1};    // A activation
inline constexpr TarnConstants kTarnLA = {0.04,  -3,   1,     -49,    2};    // A inactivation
inline constexpr TarnConstants kTarnNM = {0.003, 6,    0.6,   -45,    8};    // M gate
// clang-format on

[[gnu::always_inline]] static inline double tarn_alpha_arg(const TarnConstants& c, double u,
                                                           double FRT) {
  const double d = u - c.V_half;
  return d * c.gamma * c.z * FRT;
}
[[gnu::always_inline]] static inline double tarn_beta_arg(const TarnConstants& c, double u,
                                                          double FRT) {
  const double d = u - c.V_half;
  return -(d * (1 - c.gamma) * c.z * FRT);
}
// From E(alpha argument) and E(beta argument).
[[gnu::always_inline]] static inline GateRates tarn_rates(const TarnConstants& c, double e_alpha,
                                                          double e_beta) {
  const double alpha = c.K * e_alpha;
  const double beta = c.K * e_beta;
  const double sum = alpha + beta;
  return {1 / sum + c.tau0, alpha / sum};
}

// Tarn's delayed-rectifier inactivation y: fixed time constant.
inline constexpr double kTauY = 300;  // ms
[[gnu::always_inline]] static inline double y_arg(double u, double FRT) { return (u + 68) * FRT; }
[[gnu::always_inline]] static inline double y_inf(double e) { return 1 / (1 + e); }

// ---- The AHP gate w (phase space, every type) ----
[[gnu::always_inline]] static inline double ahp_up_arg(double u) { return (u + 35) / 20; }
[[gnu::always_inline]] static inline double ahp_down_arg(double u) { return -(u + 35) / 20; }
[[gnu::always_inline]] static inline double ahp_inf_arg(double u) { return -(u + 35) / 10; }
[[gnu::always_inline]] static inline GateRates ahp_rates(double e_up, double e_down,
                                                         double e_inf) {
  return {2000 / (3.3 * e_up + e_down), 1 / (1 + e_inf)};
}

// ---- Chow's delayed rectifier n ----
[[gnu::always_inline]] static inline double chow_tau_arg(double u) { return 0.045 * (u - 50); }
[[gnu::always_inline]] static inline double chow_inf_arg(double u) { return -0.045 * (u + 10); }
// tau_n lies between 0.5 ms (depolarised) and 2.5 ms (hyperpolarised).
[[gnu::always_inline]] static inline GateRates chow_rates(double e_tau, double e_inf) {
  return {2 / (1 + e_tau) + 0.5, 1 / (1 + e_inf)};
}

// ---- The common delayed-rectifier rule of Calmar and Passive ----
[[gnu::always_inline]] static inline double common_e1_arg(double u) { return -0.11 * (u - 13); }
[[gnu::always_inline]] static inline double common_e2_arg(double u) { return -0.08 * (u - 13); }
[[gnu::always_inline]] static inline GateRates common_rates(double e1, double e2) {
  double tau = 50 * e2 / (1 + e1);
  if (tau < 2) tau = 2;
  return {tau, 1 / (1 + e1)};
}

// ---- lin_exp(X, Y) = X/(exp(X/Y) - 1), with its limit near X = 0 ----
inline constexpr double kLinExpSeries = 1e-6;  // |X/Y| below it takes the series form
// Whether exp(q), q = X/Y, is needed.
[[gnu::always_inline]] static inline bool lin_exp_needs_exp(double q) {
  return !(q < kLinExpSeries && q > -kLinExpSeries);
}
// Both forms are evaluated (the one not taken on a harmless divisor), so that a vectorised
// caller can select without a division by zero in a lane that takes the series.
[[gnu::always_inline]] static inline double lin_exp_from(double X, double Y, double q,
                                                         double e_q) {
  const bool exact = lin_exp_needs_exp(q);
  const double ratio = X / (exact ? e_q - 1 : 1);
  const double series = Y * (1 - q / 2);
  return exact ? ratio : series;
}

// ---- Destexhe's delayed rectifier n, at the shifted potential u (mV) ----
// alpha = 0.032*L(15 - u, 5), beta = 0.5*E((10 - u)/40).
[[gnu::always_inline]] static inline double destexhe_q(double u) { return (15 - u) / 5; }
[[gnu::always_inline]] static inline double destexhe_beta_arg(double u) { return (10 - u) / 40; }
[[gnu::always_inline]] static inline GateRates destexhe_rates(double u, double e_q,
                                                              double e_beta) {
  return from_rates(0.032 * lin_exp_from(15 - u, 5, destexhe_q(u), e_q), 0.5 * e_beta);
}

// Argument of the exponential in the relaxation factor 1 - E(-1000*step/tau); step in s.
[[gnu::always_inline]] static inline double relax_arg(double step, double tau) {
  return -1000 * step / tau;
}

}  // namespace rdsim::gates
