// One neuron of the direct simulation in one step: the constants of the step, its random
// numbers, its threshold, whether it fires and its reset. The neuron-by-neuron reference path
// (Direct.cpp) and the vectorised passes (DirectPasses.h) both take these rules from here, and
// the membrane equation from membrane_rate (CellCurrents.h): each rule has one place.
//
// Internal linkage on purpose: the vectorised passes compile them once per instruction set.
#pragma once

#include <Random123/philox.h>

#include <cmath>
#include <cstdint>

#include "model/CellCurrents.h"
#include "model/HazardFormulas.h"
#include "model/vector/LaneMath.h"
#include "model/Model.h"
#include "model/Numerics.h"

namespace rdsim::neuron {

// Everything a neuron's step reads besides the neuron itself, taken once per step.
struct StepConstants {
  Membrane membrane;
  double gK, gKA, gKM, gAHP;
  double FRT, V_shift;
  double dt, t_ref, Vrest, Vreset;
  double age_rounding;  // an active part of a step no longer than this (s) is none
  // The noise is a white current whose variance rate var/dt (V²/s) gives a passive membrane at
  // rest the potential spread sgm_V: var = 2 sgm_V² dt / tau_m, noise = sqrt(var). Over a step
  // a neuron's own increment has the exact variance of its membrane (membrane_step).
  double noise;
  double var;
  double var_rate;  // var / dt (V²/s): the variance over a part h of a step is var_rate h
  // -2 / s2 with the noise variance rate s2 = var_rate (0 without noise): the bridge
  // probability over the active part h of a step is exp(bridge_rate (theta - V0) (theta - V1)/h).
  double bridge_rate;
  double min_dVdt;
  bool without_A, bridge, tarn, gates_on;
  // The rule (Direct.h): a neuron at or above its threshold at the start of a step fires
  // (Level, Repolarised); a neuron fires only once armed (Repolarised).
  bool fire_above, need_armed;
  // The threshold: from the table (Chow and Tarn unless fixed) or fixed_theta above rest.
  bool tabled;
  const ThresholdTable* table;
  double ThrCorr, fixed_theta;
  int bisections;  // of the effective threshold's search over the table (threshold_of)
  // Reset values; a neuron of a type other than Tarn takes cell 0 of the density's gates.
  double n_reset, yK_reset, nA_reset, lA_reset;
  double yK0, nA0, lA0, nM0, wAHP0;
  // The gates' time constants (ms) and steady values at Vreset, where a neuron that fired
  // within a step spends the rest of it (after t_ref), in the order nn, yK, nA, lA, nM, wAHP.
  GateRates reset_rates[6];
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

// ---- Time within the step ----
// A neuron's age is its time since its last spike at the end of the step, and a spike falls
// where the potential crossed the threshold within the step, so ages are not whole numbers of
// steps. The neuron is held at its reset until its age passes t_ref: in the step that takes its
// age from age_before to age_before + dt, it is active over the step's last
// h = min(dt, age_before + dt - t_ref) (none where h <= 0), and the membrane steps over h.
[[gnu::always_inline]] static inline double active_span(const StepConstants& c, double age_end) {
  const double h = age_end - c.t_ref;
  const double some = h > c.age_rounding ? h : 0.0;
  return some < c.dt ? some : c.dt;
}

// ---- Gates ----
// The gates stand half a step ahead of the potential: what a neuron holds at the start of a step
// are its gates in the middle of the active part of the step before, so that relaxing them with
// their rates at V0 to the middle of this step's active part (centred there) carries them to
// where the membrane's step takes its conductances. Both are then of second order in dt, with
// one evaluation of the rates per step. A reset puts the gates at the reset values at the reset
// itself; they stay there through t_ref. So a neuron relaxes its gates over h/2 in its first
// active step (active part h), over (dt + e)/2 in the step after an active part e shorter than
// a step (the first active one, or what followed the spike in the step of the spike), and over
// dt otherwise. Over a whole step after the reset, the delayed rectifier, which closes fast after
// the reset, would be half a step too far closed in every interspike interval (Destexhe: +2 %
// rate at dt 0.1 ms against 0.01 ms).
//
// The span (s) of the step that takes an active neuron from age_before on, its active part h.
[[gnu::always_inline]] static inline double gate_span(const StepConstants& c, double age_before,
                                                      double h) {
  const double e = age_before - c.t_ref;  // active time before this step since the reset
  const double before = e < c.dt ? e : c.dt;
  return e > c.age_rounding ? (c.dt + before) / 2 : h / 2;
}

// ---- Membrane step ----
// Over a step the conductances are frozen at their values at its start, so the potential
// relaxes exponentially towards the effective reversal potential with the time constant
// tau_eff = C_membr/g_tot: with x = dt/tau_eff and E = exp(-x), V1 = V0 + drift*dt*(1 - E)/x,
// and the noise adds a normal increment of variance var*(1 - E²)/(2x) (an Ornstein-Uhlenbeck
// step; both tend to the Euler step as x -> 0). The step is exact for a passive membrane with a
// constant conductance, whatever dt/tau_eff.
inline constexpr double kSmallestRelaxation = 1e-12;  // x below it counts as this (g_tot ~ 0)

// x = h*g_tot/C_membr over the time h (s) of a neuron whose membrane conducts g_tot (mS/cm²)
// in all.
[[gnu::always_inline]] static inline double relaxation(const StepConstants& c, double g_tot,
                                                       double h) {
  const double x = h * g_tot / c.membrane.C_membr;
  return x > kSmallestRelaxation ? x : kSmallestRelaxation;
}

// The potential after the time h (the active part of the step) from V0, the noise-free drift at
// V0, x and E = exp(-x), the standard normal z; h = 0 in the refractory period: V stays.
[[gnu::always_inline]] static inline double membrane_step(const StepConstants& c, double V0,
                                                          double drift, double x, double E,
                                                          double z, double h) {
  const double gain = h * (1 - E) / x;
  const double spread = __builtin_sqrt(c.var_rate * h * (1 - E * E) / (2 * x));
  return V0 + gain * drift + spread * z;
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
// The lift of dV/dt while "without A" is ticked, as the density step makes it.
[[gnu::always_inline]] static inline double threshold_dVdt(const StepConstants& c, double drift) {
  const double lifted = drift > c.min_dVdt ? drift : c.min_dVdt;
  return (c.without_A & (drift >= -c.min_dVdt)) ? lifted : drift;
}

// The threshold from the table's value v (V above rest, ThrCorr included) and the neuron's age
// (s): below the table's first time the early threshold.
[[gnu::always_inline]] static inline double threshold_from_table(const StepConstants& c,
                                                                 double v, double age) {
  return c.Vrest + (age >= c.table->thr_tmin ? v : hazard::kEarlyThreshold);
}

// The potential (V) at which a neuron of this age (s), potential V0 and noise-free dV/dt drift
// (V/s) fires, its membrane conducting g (its conductance over its capacitance, 1/s): for a
// threshold table, the potential V* at which its own dV/dt, which falls by g for every volt it
// rises (its gates frozen), meets the table's threshold for that dV/dt:
// V* - Vrest = VT(drift - g (V* - V0)) (hazard::effective_threshold, the refined hazard's V*).
// The table is steep near dV/dt = 0, where a neuron that rises by a little meets a much lower
// threshold: the threshold of its own dV/dt at V0 alone would stand far above V*, the neurons
// that touch V* within a step and come back would be missed, and the rate would depend on dt.
// kTabled: c.tabled.
template <bool kTabled>
[[gnu::always_inline]] static inline double threshold_of(const StepConstants& c, double drift,
                                                         double age, double V0, double g) {
  if constexpr (kTabled) {
    const double d = threshold_dVdt(c, drift);
    const double v = g > 0 ? hazard::effective_threshold(*c.table, c.bisections, c.ThrCorr,
                                                         V0 - c.Vrest, d, g)
                           : hazard::threshold_lookup(*c.table, d) + c.ThrCorr;
    return threshold_from_table(c, v, age);
  } else {
    return c.Vrest + c.fixed_theta;
  }
}

[[gnu::always_inline]] static inline double threshold(const StepConstants& c, double drift,
                                                      double age, double V0, double g) {
  return c.tabled ? threshold_of<true>(c, drift, age, V0, g)
                  : threshold_of<false>(c, drift, age, V0, g);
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
// h: the active part of the step (s), over which V0 went to V1; per_h = 1/h (1/dt where h is
// 0), formed where it vectorises (a division under the selection below would not).
[[gnu::always_inline]] static inline double per_span(const StepConstants& c, double h) {
  return 1 / (h > 0 ? h : c.dt);
}
[[gnu::always_inline]] static inline void crossing(const StepConstants& c, bool active,
                                                   bool armed_or_free, double theta, double V0,
                                                   double V1, double h, double per_h, bool& sure,
                                                   bool& bridge_counts, double& bridge_exponent) {
  const bool may = active & armed_or_free;
  const bool below = may & (V0 < theta);
  const bool above = may & (V0 >= theta) & c.fire_above;
  sure = (below & (V1 >= theta)) | above;
  const double gap = (theta - V0) * (theta - V1);
  bridge_counts =
      below & !(V1 >= theta) & c.bridge & (c.noise > 0) & (gap < 20 * c.var_rate * h);
  const double exponent = gap * c.bridge_rate * per_h;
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

// ---- The spike's time ----
// A neuron that fires has crossed its threshold theta within the active part h of the step (or
// lay at or above it at its start); its reset, the start of its refractory time and its new age
// fall at the crossing, so that an interspike interval is not lengthened by the rest of the step.

// The numbers of neuron j's spike in this step: Philox4x32-10 of the counter (step lo, step hi,
// j, 1), so that they too do not depend on the thread or the lane. Two standard normals (both
// of one Box-Muller pair) and a uniform in (0, 1).
struct SpikeDraws {
  double normal, normal2, uniform;
};
[[gnu::always_inline]] static inline SpikeDraws spike_draws(const StepConstants& c,
                                                            std::uint32_t j) {
  using Philox = r123::Philox4x32;
  const Philox::ctr_type ctr = {{c.step[0], c.step[1], j, 1}};
  const Philox::key_type key = {{c.key[0], c.key[1]}};
  const Philox::ctr_type r = Philox()(ctr, key);
  const double radius = std::sqrt(-2 * std::log(radius_uniform(r.v[0], r.v[1])));
  const double angle = 6.283185307179586 * angle_uniform(r.v[2]);
  return {radius * std::cos(angle), radius * std::sin(angle), open_uniform(r.v[3])};
}

// The time (s, from the start of the active part h) at which a neuron that went from V0 to V1
// over h, and fired, crossed theta: 0 where V0 >= theta; else a draw, from the standard normal z
// and the uniform u, of the first passage through theta of the Brownian bridge from V0 to V1
// with the noise's variance rate s2 = var/dt, whether V1 ends above theta or the bridge crossed
// and came back. With alpha = theta - V0 and beta = |V1 - theta|, the ratio w = t/(h - t) of that
// time t has the inverse Gaussian distribution of mean alpha/beta and shape alpha²/(s2 h), drawn
// by the transformation of Michael, Schucany and Haas (1976), here in a form without
// cancellation: with q = z² s2 h/(2 alpha) and B = beta + q + sqrt(q² + 2 beta q), t/h is
// alpha/(alpha + B) with probability B/(B + beta), else alpha B/(alpha B + beta²). Without noise
// (q = 0) both are the linear interpolation alpha/(alpha + beta).
[[nodiscard]] static inline double crossing_time(const StepConstants& c, double theta, double V0,
                                                 double V1, double h, double z, double u) {
  const double alpha = theta - V0;
  if (!(alpha > 0) || !(h > 0)) return 0;
  const double beta = std::fabs(V1 - theta);
  const double q = z * z * c.var_rate * h / (2 * alpha);
  const double B = beta + q + std::sqrt(q * q + 2 * beta * q);
  const bool first = u * (B + beta) <= B;
  const double part = first ? alpha / (alpha + B) : alpha * B / (alpha * B + beta * beta);
  const double t = h * part;
  return t < h ? t : h;
}

// The potential at the end of the step of a neuron reset r (s) before it, after its t_ref
// (0 < r <= dt): from the reset values, its gates relax to the middle of r with their rates at
// Vreset (so they stand half a step ahead, as gate_span takes them on in the next step), and the
// membrane takes its exact step over r from Vreset with the conductances of those gates and the
// standard normal z. kKdrProduct: Tarn's delayed rectifier (channel_conductances).
template <bool kKdrProduct>
[[gnu::always_inline]] static inline double after_reset(const StepConstants& c, std::size_t j,
                                                        double r, double z, double& nn,
                                                        double& yK, double& nA, double& lA,
                                                        double& nM, double& wAHP) {
  if (c.gates_on) {
    const GateChannels wanted{c.gK != 0, c.gKA != 0, c.gKM != 0, c.gAHP != 0};
    double* x[6] = {&nn, &yK, &nA, &lA, &nM, &wAHP};
    for (int g = 0; g < 6; ++g)
      if (wanted.has_gate(g))
        *x[g] += relax_factor(r / 2, c.reset_rates[g].tau) * (c.reset_rates[g].inf - *x[g]);
  }
  const Conductances G =
      channel_conductances<kKdrProduct>(c.gK, c.gKA, c.gKM, c.gAHP, nn, yK, nA, lA, nM, wAHP);
  double g_tot = c.membrane.gL + G.K + G.A + G.M + G.AHP;
  double drift;
  if (c.has_synapses()) {
    const SynapticTerm S = synapses_of(c, j, c.Vreset);
    drift = membrane_rate(c.membrane, 1, c.Vreset, G, S);
    g_tot += S.g;
  } else {
    drift = membrane_rate(c.membrane, 1, c.Vreset, G);
  }
  const double x = relaxation(c, g_tot, r);
  return membrane_step(c, c.Vreset, drift, x, std::exp(-x), z, r);
}

// Neuron j fired in the step, in whose active part h (s) its potential went from V0 to V1 with
// the threshold theta; hazard: fired by the hazard rule, at a time uniform over h. Its age
// becomes the time since the crossing, its gates are reset there, and its potential is Vreset,
// or, where t_ref ends before the end of the step, the potential the rest of the step takes it
// to (after_reset).
template <bool kKdrProduct>
[[gnu::always_inline]] static inline void fire(const StepConstants& c, std::size_t j, bool hazard,
                                               double theta, double V0, double V1, double h,
                                               double& V, double& age, double& nn, double& yK,
                                               double& nA, double& lA, double& nM,
                                               double& wAHP) {
  const SpikeDraws r = spike_draws(c, static_cast<std::uint32_t>(j));
  const double t = hazard ? h * r.uniform : crossing_time(c, theta, V0, V1, h, r.normal, r.uniform);
  age = h - t;
  reset_gates(c, nn, yK, nA, lA, nM, wAHP);
  const double rest = active_span(c, age);
  V = rest > 0 ? after_reset<kKdrProduct>(c, j, rest, r.normal2, nn, yK, nA, lA, nM, wAHP)
               : c.Vreset;
}

}  // namespace rdsim::neuron
