// One neuron of the direct simulation in one step: the constants of the step, its random
// numbers, its threshold, whether it fires and its reset. The neuron-by-neuron reference path
// (Direct.cpp) and the vectorised passes (DirectPasses.h) both take these rules from here, and
// the membrane equation from membrane_rate (CellCurrents.h): each rule has one place.
//
// Internal linkage on purpose: the vectorised passes compile them once per instruction set.
#pragma once

#include <cstdint>

#include "model/CellCurrents.h"
#include "model/HazardFormulas.h"
#include "model/vector/LaneMath.h"
#include "model/Model.h"

namespace rdsim::neuron {

// Everything a neuron's step reads besides the neuron itself, taken once per step.
struct StepConstants {
  Membrane membrane;
  double gK, gKA, gKM, gAHP;
  double FRT, V_shift;
  double dt, t_ref, Vrest, Vreset;
  // The noise is a white current whose variance rate var/dt (V²/s) gives a passive membrane at
  // rest the potential spread sgm_V: var = 2 sgm_V² dt / tau_m, noise = sqrt(var). Over a step
  // a neuron's own increment has the exact variance of its membrane (membrane_step).
  double noise;
  double var;
  // -2 / (s2 dt) with the noise variance rate s2 = var / dt (0 without noise): the bridge
  // probability of a step is exp(bridge_factor (theta - V0) (theta - V1)).
  double bridge_factor;
  double min_dVdt;
  bool without_A, bridge, tarn, gates_on;
  // The rule (Direct.h): a neuron at or above its threshold at the start of a step fires
  // (Level, Repolarised); a neuron fires only once armed (Repolarised).
  bool fire_above, need_armed;
  // The threshold: from the table (Chow and Tarn unless fixed) or fixed_theta above rest.
  bool tabled;
  const ThresholdTable* table;
  double ThrCorr, fixed_theta;
  // Reset values; a neuron of a type other than Tarn takes cell 0 of the density's gates.
  double n_reset, yK_reset, nA_reset, lA_reset;
  double yK0, nA0, lA0, nM0, wAHP0;
  // Philox key (the seed) and the step, the first two words of every neuron's counter.
  std::uint32_t key[2];
  std::uint32_t step[2];
  // Synapses of a network: the conductances every neuron sees (mean-field coupling), or, with
  // syn_g, each neuron's own (sparse coupling: entry p * syn_N + j for synapse p of
  // *synapses and neuron j). Neither without synapses.
  SynapticDrive syn;
  const Synapses* synapses;
  const double* syn_g;
  const double* syn_g_mean;  // with syn_g: per synapse, DirectSim::syn_g_mean
  std::size_t syn_N;
  double Square;
  [[nodiscard]] bool has_synapses() const { return syn.on || syn_g != nullptr; }
};

// The synaptic term of neuron j at the potential V (only called when c.has_synapses()).
[[gnu::always_inline]] static inline SynapticTerm synapses_of(const StepConstants& c,
                                                              std::size_t j, double V) {
  if (c.syn_g == nullptr) return synaptic_term_at(c.syn, V);
  // This neuron's own conductances, each formed as synaptic_drive forms the shared ones.
  const Synapses& s = *c.synapses;
  SynapticTerm S{0, 0};
  for (int p = 0; p < s.count; ++p) {
    const auto q = static_cast<std::size_t>(p);
    const double g = c.syn_g[q * c.syn_N + j] * c.syn_g_mean[q] * 1e-6 / c.Square;
    const double B = s.blocked[q] ? mg_block(V) : 1.0;
    S.g += B * g;
    S.I += B * g * (V - s.E[q]);
  }
  return S;
}

// ---- Gates ----
// The gates stand half a step ahead of the potential: what a neuron holds at the start of a step
// are its gates in the middle of the step before, so that relaxing them over dt with their rates
// at V0 (centred there) carries them to the middle of this step, where the membrane's step takes
// its conductances. Both are then of second order in dt, with one evaluation of the rates per
// step. A reset puts the gates at the reset values at the reset itself, which is the start of
// the neuron's first active step: there they relax over half a step only. Over a whole step the
// delayed rectifier, which closes fast after the reset, would be half a step too far closed in
// every interspike interval (Destexhe: +2 % rate at dt 0.1 ms against 0.01 ms).
//
// Whether the step that takes a neuron from age_before to age_before + dt is its first active
// one since its reset (call for an active neuron only): within t_ref the gates stay where the
// reset put them, so its first active step starts from them.
[[gnu::always_inline]] static inline bool first_active_step(const StepConstants& c,
                                                            double age_before) {
  return !(age_before > c.t_ref);
}

// ---- Membrane step ----
// Over a step the conductances are frozen at their values at its start, so the potential
// relaxes exponentially towards the effective reversal potential with the time constant
// tau_eff = C_membr/g_tot: with x = dt/tau_eff and E = exp(-x), V1 = V0 + drift*dt*(1 - E)/x,
// and the noise adds a normal increment of variance var*(1 - E²)/(2x) (an Ornstein-Uhlenbeck
// step; both tend to the Euler step as x -> 0). The step is exact for a passive membrane with a
// constant conductance, whatever dt/tau_eff.
inline constexpr double kSmallestRelaxation = 1e-12;  // x below it counts as this (g_tot ~ 0)

// x = dt*g_tot/C_membr of a neuron whose membrane conducts g_tot (mS/cm²) in all.
[[gnu::always_inline]] static inline double relaxation(const StepConstants& c, double g_tot) {
  const double x = c.dt * g_tot / c.membrane.C_membr;
  return x > kSmallestRelaxation ? x : kSmallestRelaxation;
}

// The potential at the end of the step from V0, the noise-free drift at V0, x and E = exp(-x),
// the standard normal z; a = 0 in the refractory period (drift 0 then: V stays).
[[gnu::always_inline]] static inline double membrane_step(const StepConstants& c, double a,
                                                          double V0, double drift, double x,
                                                          double E, double z) {
  const double gain = c.dt * (1 - E) / x;
  const double spread = __builtin_sqrt(c.var * (1 - E * E) / (2 * x));
  return V0 + gain * drift + a * spread * z;
}

// ---- Random numbers ----
// Neuron j's four words at a step are Philox4x32-10 of the counter (step lo, step hi, j, 0)
// under the key (seed lo, seed hi): the same numbers whatever thread or lane steps it.

// A standard normal by Box-Muller from the words w0, w1 (53 bits: the uniform u1 in (0, 1), so
// that its logarithm is finite) and w2 (the angle u2 in [0, 1)); a uniform in (0, 1) from w3.
// Exactly, with operations every vector width has: 2^52 + w, less 2^52.
[[gnu::always_inline]] static inline double u32_to_double(std::uint32_t w) {
  return lanes::double_of(0x4330000000000000ULL | w) - 0x1p52;
}
[[gnu::always_inline]] static inline double radius_uniform(std::uint32_t w0, std::uint32_t w1) {
  // (w0 w1) >> 11: the 32 bits of w0 over the high 21 of w1, exact in a double.
  const double bits53 = u32_to_double(w0) * 0x1p21 + u32_to_double(w1 >> 11);
  return (bits53 + 0.5) * 0x1p-53;
}
[[gnu::always_inline]] static inline double angle_uniform(std::uint32_t w2) {
  return u32_to_double(w2) * 0x1p-32;
}
[[gnu::always_inline]] static inline double open_uniform(std::uint32_t w3) {
  return (u32_to_double(w3) + 0.5) * 0x1p-32;
}
// From log u1 and cos(2 pi u2).
[[gnu::always_inline]] static inline double box_muller(double log_u1, double cos_angle) {
  return __builtin_sqrt(-2 * log_u1) * cos_angle;
}

// ---- Threshold ----
// hazard::threshold_lookup with every branch a selection, in three stages that the passes run
// as three loops over the neurons (in one loop the compiler would turn the selections back into
// branches): the lanes that take a branch get the same operations on the same numbers, so the
// same result (tested), and the table is read by gathers.
//   1. u = sqrt(dVdt/h) (0 where dVdt lies beyond the top grid point or is not positive);
//   2. the grid interval k of dVdt, kept inside 1..n-1, and which value the lookup takes: 0 the
//      interpolation in interval k, 1 the first point, 2 the last;
//   3. the value.
[[gnu::always_inline]] static inline double lookup_root(const ThresholdTable& tab, double dVdt) {
  const int n = tab.thr_points;
  const double h = tab.thr_step;
  const bool top = dVdt >= n * n * h;
  const double positive = dVdt > 0.0 ? dVdt : 0.0;
  return __builtin_sqrt((top ? 0.0 : positive) / h);
}

[[gnu::always_inline]] static inline void lookup_interval(const ThresholdTable& tab, double dVdt,
                                                          double u, double& interval,
                                                          double& which) {
  const int n = tab.thr_points;
  const double h = tab.thr_step;
  const double nd = n;
  const double top_u = nd - 0.5;  // a u at or beyond n takes the last point
  const bool top = dVdt >= n * n * h;
  const bool beyond = u >= nd;
  // The integer part of u, as the cast of the density step takes it: rounded to the nearest
  // integer by the addition of 2^52, one less where that rounded up (u >= 0).
  const double uc = u < top_u ? u : top_u;
  const double rounded = (uc + 0x1p52) - 0x1p52;
  const double below = rounded - 1;
  const double k0 = rounded > uc ? below : rounded;
  const double next = k0 + 1;
  const double k = next * next * h <= dVdt ? next : k0;
  const bool first = k <= 0;
  const bool last = k >= nd;
  const double low = nd - nd + 1;  // 1
  const double high = nd - 1;
  const double kept = k < low ? low : k;
  interval = kept > high ? high : kept;
  const bool at_last = top | beyond | last;
  const double first_or_inside = first ? 1.0 : 0.0;
  which = at_last ? 2.0 : first_or_inside;
}

[[gnu::always_inline]] static inline double lookup_value(const ThresholdTable& tab, double dVdt,
                                                         double interval, double which) {
  const int n = tab.thr_points;
  const double h = tab.thr_step;
  const double* T = tab.thr_table.data();
  const double T0 = T[0];
  const double Tn = T[n];
  const double kd = interval;
  const int k = static_cast<int>(kd);
  const double w = (dVdt - kd * kd * h) / (((kd + 1) * (kd + 1) - kd * kd) * h);
  const double inside = (1 - w) * T[k] + w * T[k + 1];
  const double r0 = which == 1 ? T0 : inside;
  const double r = which == 2 ? Tn : r0;
  return r / 1000;  // mV to V
}

[[gnu::always_inline]] static inline double threshold_lookup_selected(const ThresholdTable& tab,
                                                                      double dVdt) {
  double interval, which;
  lookup_interval(tab, dVdt, lookup_root(tab, dVdt), interval, which);
  return lookup_value(tab, dVdt, interval, which);
}

// The lift of dV/dt while "without A" is ticked, as the density step makes it.
[[gnu::always_inline]] static inline double threshold_dVdt(const StepConstants& c, double drift) {
  const double lifted = drift > c.min_dVdt ? drift : c.min_dVdt;
  return (c.without_A & (drift >= -c.min_dVdt)) ? lifted : drift;
}

// The threshold from the table's value v (V) at the neuron's dV/dt, and its age (s).
[[gnu::always_inline]] static inline double threshold_from_table(const StepConstants& c,
                                                                 double v, double age) {
  const double above_rest = v + c.ThrCorr;
  return c.Vrest + (age >= c.table->thr_tmin ? above_rest : hazard::kEarlyThreshold);
}

// The potential (V) at which a neuron of this age (s) and noise-free dV/dt (V/s) fires: the
// threshold the density model gives a cell of that age and dV/dt. kTabled: c.tabled.
template <bool kTabled>
[[gnu::always_inline]] static inline double threshold_of(const StepConstants& c, double drift,
                                                         double age) {
  if constexpr (kTabled) {
    return threshold_from_table(c, hazard::threshold_lookup(*c.table, threshold_dVdt(c, drift)),
                                age);
  } else {
    return c.Vrest + c.fixed_theta;
  }
}

[[gnu::always_inline]] static inline double threshold(const StepConstants& c, double drift,
                                                      double age) {
  return c.tabled ? threshold_of<true>(c, drift, age) : threshold_of<false>(c, drift, age);
}

// ---- Firing ----
// A neuron in its refractory period (active false) does not fire, nor, under the repolarised
// rule, one not armed (armed_or_free false). Else it fires in the step when its potential goes
// from V0 below the threshold theta to V1 at or above it, or, when the bridge is on and V1
// stays below, with the Brownian-bridge probability of a crossing within the step. A neuron
// already at or above the threshold at the start of the step fires when c.fire_above, else
// not. The bridge probability exp(bridge_exponent) is formed only
// where bridge_counts: below e^-40 it cannot fire a neuron.
// Every comparison is made and the results combined without branches, so that the passes'
// loops over neurons vectorise. sure: fires whatever the uniform number; bridge_counts: fires
// when the uniform number is below exp(bridge_exponent).
[[gnu::always_inline]] static inline void crossing(const StepConstants& c, bool active,
                                                   bool armed_or_free, double theta, double V0,
                                                   double V1, bool& sure, bool& bridge_counts,
                                                   double& bridge_exponent) {
  const bool may = active & armed_or_free;
  const bool below = may & (V0 < theta);
  const bool above = may & (V0 >= theta) & c.fire_above;
  sure = (below & (V1 >= theta)) | above;
  const double gap = (theta - V0) * (theta - V1);
  bridge_counts = below & !(V1 >= theta) & c.bridge & (c.noise > 0) & (gap < 20 * c.var);
  const double exponent = gap * c.bridge_factor;
  bridge_exponent = bridge_counts ? exponent : 0;
}

[[gnu::always_inline]] static inline bool fires(bool sure, bool bridge_counts,
                                                double bridge_probability, double uniform) {
  return sure | (bridge_counts & (uniform < bridge_probability));
}

// Repolarised: a neuron is armed from the first active step that starts with its noise-free
// dV/dt >= 0 on; its spike disarms it. Under the other rules every neuron counts as armed.
[[gnu::always_inline]] static inline bool armed_now(const StepConstants& c, bool active,
                                                    double drift, bool armed) {
  return !c.need_armed | armed | (active & (drift >= 0));
}

// ---- Reset ----
// The gates nn, yK, nA, lA, nM, wAHP of a neuron that has just fired; its V goes to Vreset.
[[gnu::always_inline]] static inline void reset_gates(const StepConstants& c, double& nn,
                                                      double& yK, double& nA, double& lA,
                                                      double& nM, double& wAHP) {
  nn = c.n_reset;
  if (c.tarn) {
    yK = c.yK_reset;
    nA = c.nA_reset;
    lA = c.lA_reset;
    nM = nM + (1 - nM) * 0.175;
    wAHP = wAHP + (1 - wAHP) * 0.0177;
  } else {
    yK = c.yK0;
    nA = c.nA0;
    lA = c.lA0;
    nM = c.nM0;
    wAHP = c.wAHP0;
  }
}

}  // namespace rdsim::neuron
