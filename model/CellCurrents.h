// The single-cell equations shared by the voltage step (one phase-space cell) and the direct
// simulation (one neuron): the gates' time constants and steady values at a potential, and the
// channel conductances formed from the gates.
#pragma once

#include "kinetics/Kinetics.h"
#include "model/Model.h"
#include "model/Synapses.h"

namespace rdsim {

// Time constants (ms) and steady values of the six gates at one potential, in the order
// nn, yK, nA, lA, nM, wAHP.
struct GateTargets {
  GateRates r[6];
};

[[nodiscard]] inline GateTargets gate_targets(const Model& m, double V) {
  const GatePair kdr = KDR_gating(m, V);
  const GatePair a = A_gating(m, V);
  return {{kdr.first, kdr.second, a.first, a.second, M_gating(m, V), AHP_gating(m, V)}};
}

// The channels whose gates a step moves. A channel without conductance cannot change the
// potential: the density's steps and the direct simulation leave its gates as they are.
struct GateChannels {
  bool K = true, A = true, M = true, AHP = true;
  // Whether gate g (nn, yK, nA, lA, nM, wAHP) is one of these channels'.
  [[nodiscard]] constexpr bool has_gate(int g) const {
    return g <= 1 ? K : g <= 3 ? A : g == 4 ? M : AHP;
  }
};

// The channels of the model's maximal conductances: those that are not 0.
[[nodiscard]] inline GateChannels channels_in_use(const Model& m) {
  return {m.gK != 0, m.gKA != 0, m.gKM != 0, m.gAHP != 0};
}

// The targets of the gates of the channels c only; the others' are left at tau 1 ms, inf 0.
[[nodiscard]] inline GateTargets gate_targets(const Model& m, double V, const GateChannels& c) {
  constexpr GateRates none{1, 0};
  GateTargets t{{none, none, none, none, none, none}};
  if (c.K) {
    const GatePair kdr = KDR_gating(m, V);
    t.r[0] = kdr.first;
    t.r[1] = kdr.second;
  }
  if (c.A) {
    const GatePair a = A_gating(m, V);
    t.r[2] = a.first;
    t.r[3] = a.second;
  }
  if (c.M) t.r[4] = M_gating(m, V);
  if (c.AHP) t.r[5] = AHP_gating(m, V);
  return t;
}

// Total K delayed-rectifier, A, M and AHP conductances (mS/cm²).
struct Conductances {
  double K, A, M, AHP;
};

// From the maximal conductances and the six gate values of one cell or neuron. kKdrProduct:
// Tarn's delayed rectifier, linear in each of its gates; every other type's is n^4 (KDR_factor).
// Internal linkage: the vectorised passes compile it once per instruction set.
template <bool kKdrProduct>
[[nodiscard, gnu::always_inline]] static inline Conductances channel_conductances(
    double gK, double gKA, double gKM, double gAHP, double nn, double yK, double nA, double lA,
    double nM, double wAHP) {
  return {gK * (kKdrProduct ? nn * yK : nn * nn * nn * nn),
          gKA * (nA * nA * nA * nA * lA * lA * lA), gKM * nM * nM, gAHP * wAHP};
}

// From the six gate values of one cell or neuron.
[[nodiscard]] inline Conductances conductances(const Model& m, double nn, double yK, double nA,
                                               double lA, double nM, double wAHP) {
  return m.type == NeuronType::Tarn
             ? channel_conductances<true>(m.gK, m.gKA, m.gKM, m.gAHP, nn, yK, nA, lA, nM, wAHP)
             : channel_conductances<false>(m.gK, m.gKA, m.gKM, m.gAHP, nn, yK, nA, lA, nM, wAHP);
}

// The terms of the membrane equation that are the same for every cell or neuron of a step.
struct Membrane {
  double I_stim, gL, VL, C_membr, EK, EKA, EKM, EAHP;
};

// With the step's stimulus m.I_stim.
[[nodiscard, gnu::always_inline]] static inline Membrane membrane_of(const Model& m) {
  return {m.I_stim, m.gL, m.VL, m.C_membr, m.EK, m.EKA, m.EKM, m.EAHP};
}

// dV/dt (V/s) of a cell or neuron at the potential V (V) with the channel conductances G and
// the synaptic current I_syn (mA/cm², 0 without synapses); a is 0 while it is refractory, else
// 1. Every current of the membrane enters here, for the voltage step's cells and the direct
// simulation's neurons alike. Internal linkage: the vectorised passes compile it once per
// instruction set.
[[gnu::always_inline]] static inline double membrane_rate(const Membrane& p, double a, double V,
                                                          const Conductances& G,
                                                          double I_syn = 0) {
  const double IK = G.K * (V - p.EK);
  const double IA = G.A * (V - p.EKA);
  const double IM = G.M * (V - p.EKM);
  const double IAHP = G.AHP * (V - p.EAHP);
  return a * (p.I_stim - p.gL * (V - p.VL) - IAHP - (IK + IA + IM) - I_syn) / p.C_membr;
}

// The same with the synaptic term S of the cell or neuron.
[[gnu::always_inline]] static inline double membrane_rate(const Membrane& p, double a, double V,
                                                          const Conductances& G,
                                                          const SynapticTerm& S) {
  return membrane_rate(p, a, V, G, S.I);
}

// Of phase-space cell i.
[[nodiscard]] inline Conductances conductances(const Model& m, int i) {
  return conductances(m, m.nn[i], m.yK[i], m.nA[i], m.lA[i], m.nM[i], m.wAHP[i]);
}

}  // namespace rdsim
