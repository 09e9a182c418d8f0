// The single-cell equations shared by the voltage step (one phase-space cell) and the direct
// simulation (one neuron): the gates' time constants and steady values at a potential, and the
// channel conductances formed from the gates.
#pragma once

#include "kinetics/Kinetics.h"
#include "model/Model.h"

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

// Total K delayed-rectifier, A, M and AHP conductances (mS/cm²).
struct Conductances {
  double K, A, M, AHP;
};

// From the six gate values of one cell or neuron.
[[nodiscard]] inline Conductances conductances(const Model& m, double nn, double yK, double nA,
                                               double lA, double nM, double wAHP) {
  return {m.gK * KDR_factor(m, nn, yK), m.gKA * A_factor(nA, lA), m.gKM * nM * nM,
          m.gAHP * wAHP};
}

// Of phase-space cell i.
[[nodiscard]] inline Conductances conductances(const Model& m, int i) {
  return conductances(m, m.nn[i], m.yK[i], m.nA[i], m.lA[i], m.nM[i], m.wAHP[i]);
}

}  // namespace rdsim
