// The two single neurons from which the threshold tables are derived.
//
// The reduced neuron is the neuron that the population model describes for a type: the K delayed
// rectifier, A, M, AHP and leak currents with the phase-space gating and conductance factors, the
// leak balanced at rest as the initial profiles balance it, no sodium current, and the reset and
// refractory period that a neuron gets when it fires. The full neuron is the reduced one plus the
// spike-generating currents (fast sodium and, where the type needs it, a fast delayed rectifier);
// it is never reset. Both advance together with one fixed step, gates first by their exact
// relaxation at the potential of the start of the step, then the potential by forward Euler.
//
// Units are the model's: V, s, mS/cm², mF/cm², mA/cm²; rate expressions in mV and ms.
#pragma once

#include "model/Model.h"

namespace rdsim::tools {

// The spike-generating currents of the full neuron:
// I_Na = gNa·m³·h·(V − ENa) and I_Kd = gKd·n⁴·(V − EK), with rates in v = 1000·V − 1000·VTn (mV).
struct SpikeCurrents {
  double gNa;  // mS/cm²
  double ENa;  // V
  double gKd;  // mS/cm²; 0 leaves the fast delayed rectifier out
  double VTn;  // V
};

// The currents used for a type: sodium 50 mS/cm², ENa +50 mV, fast delayed rectifier 10 mS/cm²;
// VTn −63 mV, for Chow −58 mV.
[[nodiscard]] SpikeCurrents spike_currents_for(NeuronType type);

// Rates (per ms) of the spike-generating gates at v mV; the 0/0 points take their limits.
struct SodiumRates {
  double alpha_m, beta_m, alpha_h, beta_h;
};
[[nodiscard]] SodiumRates sodium_rates(double v);
struct KdRates {
  double alpha_n, beta_n;
};
[[nodiscard]] KdRates kd_rates(double v);

// The potassium gates as the phase-space profiles hold them.
struct KGates {
  double nn, yK, nA, lA, nM, wAHP;
};

// Sets up the cell of a Model that holds a type's preset (and any changes made to it): F/RT, the
// run-start resting balance, and the leak balanced against the resting phase-space conductances
// (gL = C_membr/tau_m − their sum, VL so that the resting cell carries no current).
void balance_cell(Model& m);

// One reduced and one full neuron under the same stimulus.
class NeuronPair {
 public:
  // m must have been through balance_cell; it is read, never written. step in s.
  NeuronPair(const Model& m, const SpikeCurrents& spike, double step);

  // Advances both neurons by one step with the stimulus density I_stim (mA/cm²). Returns true
  // when the full neuron's potential crosses −20 mV upward in this step.
  bool advance(double I_stim);

  // The reset of a neuron that has just fired: V, the delayed-rectifier gate, for Tarn the other
  // reset values and the spike increments of the M and AHP gates, and the refractory period.
  void reset_reduced();

  [[nodiscard]] double reduced_V() const { return V_red_; }
  [[nodiscard]] double full_V() const { return V_full_; }
  // The reduced neuron's dV/dt (V/s) at its present state under I_stim; 0 while refractory.
  [[nodiscard]] double reduced_dVdt(double I_stim) const;

 private:
  [[nodiscard]] KGates relaxed(const KGates& g, double V) const;
  // Membrane current of the reduced neuron's channels and leak (mA/cm², outward positive).
  [[nodiscard]] double k_leak_current(const KGates& g, double V) const;
  [[nodiscard]] bool refractory() const { return steps_since_reset_ <= refractory_steps_; }

  const Model& m_;
  SpikeCurrents spike_;
  double step_;
  long refractory_steps_;  // steps after a reset whose end lies at t* ≤ t_ref

  double V_red_;
  KGates g_red_;
  long steps_since_reset_;

  double V_full_;
  KGates g_full_;
  double m_Na_, h_Na_, n_Kd_;
};

}  // namespace rdsim::tools
