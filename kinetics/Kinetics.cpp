// Dispatch of the twelve kinetics operations by neuron type, and the Calmar/Destexhe kinetics.
//
// A type outside the five of the menu (NeuronType::Other) cannot be chosen in the windows. Should
// it occur, the phase-space operations treat it as Passive (the common delayed-rectifier rule and
// factor n^4), and the single-cell operations do nothing: they write no gate, return 0 and set
// g_act0 to 0.
#include "kinetics/Kinetics.h"

#include <cmath>

#include "kinetics/GateFormulas.h"
#include "kinetics/HH_Chow.h"
#include "kinetics/HH_Tarn.h"
#include "model/Numerics.h"

namespace rdsim {

namespace {

using gates::from_rates;

// Phase-space delayed rectifier of Calmar and Passive, at the absolute potential u (mV).
GateRates n_common_rule(double u) {
  return gates::common_rates(exp_clamped(gates::common_e1_arg(u)),
                             exp_clamped(gates::common_e2_arg(u)));
}

// One step of dt toward the steady value.
double relax(double gate, const GateRates& g, double dt) {
  return gate + (g.inf - gate) * relax_factor(dt, g.tau);
}

}  // namespace

// ---- Calmar and Destexhe kinetics ----

double lin_exp(double X, double Y) {
  const double q = X / Y;
  if (std::fabs(q) < 1e-6) return Y * (1 - q / 2);
  return X / (std::exp(q) - 1);
}

GateRates n_rates_Calmar(double u) {
  return from_rates(0.01 * lin_exp(10 - u, 10), 0.125 * exp_clamped(-u / 80));
}

GateRates n_rates_Destexhe(double u) {
  const double q = gates::destexhe_q(u);
  // exp(q) only where lin_exp takes it; elsewhere its series form
  const double e_q = gates::lin_exp_needs_exp(q) ? std::exp(q) : 0;
  return gates::destexhe_rates(u, e_q, exp_clamped(gates::destexhe_beta_arg(u)));
}

GateRates M_rates_CD(double w) {
  return from_rates(0.1 * lin_exp(-w - 30, 9), 0.1 * lin_exp(w + 30, 9));
}

GateRates AHP_rates_CD(double w) {
  const double tau = 400 / (3.3 * exp_clamped((w + 35) / 20) + exp_clamped(-(w + 35) / 20));
  return {tau, 1 / (1 + exp_clamped(-(w + 35) / 10))};
}

namespace {

GateRates n_rates_CD(const Model& m, double V) {
  const double u = 1000 * V - m.V_shift;
  return m.type == NeuronType::Destexhe ? n_rates_Destexhe(u) : n_rates_Calmar(u);
}

}  // namespace

double I_K_CD(Model& m, double V) {
  m.nn0 = relax(m.nn0, n_rates_CD(m, V), m.dt);
  const double n = m.nn0;
  return m.gK * (n * n * n * n) * (V - m.EK);
}

void steady_CD(Model& m, double V) { m.nn0 = n_rates_CD(m, V).inf; }

double g_M_CD(Model& m, double w, double rate) {
  const GateRates g = M_rates_CD(w);
  // No factor (1 - gate) on the spike push here, unlike Tarn.
  m.nM0 = m.nM0 + 0.155 * m.dt * rate + (g.inf - m.nM0) * relax_factor(m.dt, g.tau);
  return m.gKM * m.nM0;
}

double I_M_CD(Model& m, double V, double rate) { return g_M_CD(m, 1000 * V, rate) * (V - m.EKM); }

double g_AHP_CD(Model& m, double w, double rate) {
  const GateRates g = AHP_rates_CD(w);
  // The conductance counts from the gate's resting value, taken at the Vrest in force now.
  const double w_rest = 1 / (1 + exp_clamped(-(1000 * m.Vrest + 35) / 10));
  m.wAHP0 = m.wAHP0 + 0.028 * m.dt * rate + (g.inf - m.wAHP0) * relax_factor(m.dt, g.tau);
  return m.gAHP * (m.wAHP0 - w_rest);
}

double I_AHP_CD(Model& m, double V, double rate) {
  return g_AHP_CD(m, 1000 * V, rate) * (V - m.EAHP);
}

// ---- Single-cell operations ----

void steady_states(Model& m, double V) {
  switch (m.type) {
    case NeuronType::Calmar:
    case NeuronType::Destexhe:
      steady_CD(m, V);
      break;
    case NeuronType::Chow:
      steady_Chow(m, V);
      break;
    case NeuronType::Tarn:
      steady_Tarn(m, V);
      break;
    case NeuronType::Passive:
    case NeuronType::Other:
      break;
  }
}

void steady_M_AHP(Model& m, double V) {
  // Chow keeps its M and AHP gates; Tarn's are overwritten by steady_states right after.
  if (m.type == NeuronType::Chow || m.type == NeuronType::Other) return;
  const double w = 1000 * V;
  m.nM0 = M_rates_CD(w).inf;
  m.wAHP0 = 1 / (1 + exp_clamped(-(w + 35) / 10));
}

void active_g_rest(Model& m) {
  const double n = m.nn0;
  switch (m.type) {
    case NeuronType::Tarn:
      m.g_act0 = m.gK * n * m.yK0 + m.gKA * A_factor(m.nA0, m.lA0) + m.gKM * (m.nM0 * m.nM0) +
                 m.gAHP * m.wAHP0;
      break;
    case NeuronType::Calmar:
    case NeuronType::Destexhe:
    case NeuronType::Chow:
      m.g_act0 = m.gK * (n * n * n * n) + m.gKM * m.nM0 + m.gAHP * m.wAHP0;
      break;
    case NeuronType::Passive:
    case NeuronType::Other:
      m.g_act0 = 0;
      break;
  }
}

double I_K(Model& m, double V) {
  switch (m.type) {
    case NeuronType::Calmar:
    case NeuronType::Destexhe:
      return I_K_CD(m, V);
    case NeuronType::Chow:
      return I_K_Chow(m, V);
    case NeuronType::Tarn:
      return I_K_Tarn(m, V);
    case NeuronType::Passive:
    case NeuronType::Other:
      break;
  }
  return 0;
}

double I_M(Model& m, double V, double rate) {
  switch (m.type) {
    case NeuronType::Tarn:
      return I_M_Tarn(m, V, rate);
    case NeuronType::Other:
      return 0;
    default:
      return I_M_CD(m, V, rate);
  }
}

double I_AHP(Model& m, double V, double rate) {
  switch (m.type) {
    case NeuronType::Tarn:
      return I_AHP_Tarn(m, V, rate);
    case NeuronType::Other:
      return 0;
    default:
      return I_AHP_CD(m, V, rate);
  }
}

// ---- Phase-space operations ----

GatePair KDR_gating(const Model& m, double V) {
  // The y gate exists only for Tarn; the others get tau_y = 1 ms, y_inf = 0.
  constexpr GateRates no_y{1, 0};
  switch (m.type) {
    case NeuronType::Destexhe:
      return {n_rates_Destexhe(1000 * V - m.V_shift), no_y};
    case NeuronType::Chow:
      return {n_rates_Chow(1000 * V), no_y};
    case NeuronType::Tarn:
      return KDR_rates_Tarn(m, 1000 * V);
    case NeuronType::Calmar:
    case NeuronType::Passive:
    case NeuronType::Other:
      break;
  }
  return {n_common_rule(1000 * V), no_y};
}

// The A, M and AHP gates of the phase space follow the Tarn kinetics for every type.
GatePair A_gating(const Model& m, double V) { return A_rates_Tarn(m, 1000 * V); }
GateRates M_gating(const Model& m, double V) { return M_rates_Tarn(m, 1000 * V); }
GateRates AHP_gating(const Model&, double V) { return AHP_rates_Tarn(1000 * V); }

}  // namespace rdsim
