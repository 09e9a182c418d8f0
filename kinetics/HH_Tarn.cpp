// Kinetics of the Tarn type. The gates x, nA, lA and nM share one rate form whose voltage
// dependence is scaled by F/RT; the y gate and the AHP gate have forms of their own.
#include "kinetics/HH_Tarn.h"

#include "kinetics/GateFormulas.h"
#include "model/Model.h"
#include "model/Numerics.h"

namespace rdsim {

namespace {

GateRates common_rates(const gates::TarnConstants& c, double u, double FRT) {
  return gates::tarn_rates(c, exp_clamped(gates::tarn_alpha_arg(c, u, FRT)),
                           exp_clamped(gates::tarn_beta_arg(c, u, FRT)));
}

double y_inf(double u, double FRT) { return gates::y_inf(exp_clamped(gates::y_arg(u, FRT))); }

}  // namespace

GatePair KDR_rates_Tarn(const Model& m, double u) {
  return {common_rates(gates::kTarnX, u, m.FRT), {gates::kTauY, y_inf(u, m.FRT)}};
}

GatePair A_rates_Tarn(const Model& m, double u) {
  return {common_rates(gates::kTarnNA, u, m.FRT), common_rates(gates::kTarnLA, u, m.FRT)};
}

GateRates M_rates_Tarn(const Model& m, double u) { return common_rates(gates::kTarnNM, u, m.FRT); }

GateRates AHP_rates_Tarn(double u) {
  return gates::ahp_rates(exp_clamped(gates::ahp_up_arg(u)), exp_clamped(gates::ahp_down_arg(u)),
                          exp_clamped(gates::ahp_inf_arg(u)));
}

double A_factor_Tarn(double nA, double lA) { return A_factor(nA, lA); }

double I_K_Tarn(Model& m, double V) {
  const GatePair g = KDR_rates_Tarn(m, 1000 * V);
  m.nn0 = m.nn0 + (g.first.inf - m.nn0) * relax_factor(m.dt, g.first.tau);
  m.yK0 = m.yK0 + (g.second.inf - m.yK0) * relax_factor(m.dt, g.second.tau);
  // Linear in each gate.
  return m.nn0 * m.yK0 * m.gK * (V - m.EK);
}

double g_M_Tarn(Model& m, double u, double rate) {
  const GateRates g = M_rates_Tarn(m, u);
  const double n = m.nM0;
  m.nM0 = n + 0.155 * m.dt * rate * (1 - n) + (g.inf - n) * relax_factor(m.dt, g.tau);
  return m.gKM * (m.nM0 * m.nM0);
}

double I_M_Tarn(Model& m, double V, double rate) {
  return g_M_Tarn(m, 1000 * V, rate) * (V - m.EKM);
}

double g_AHP_Tarn(Model& m, double u, double rate) {
  const GateRates g = AHP_rates_Tarn(u);
  const double w = m.wAHP0;
  // A plain forward-Euler step: it overshoots w_inf once 1000*dt exceeds tau_w.
  m.wAHP0 = w + 0.016 * m.dt * rate * (1 - w) + (1000 * m.dt / g.tau) * (g.inf - w);
  return m.gAHP * m.wAHP0;
}

double I_AHP_Tarn(Model& m, double V, double rate) {
  return g_AHP_Tarn(m, 1000 * V, rate) * (V - m.EAHP);
}

void steady_Tarn(Model& m, double V) {
  const double u = 1000 * V;
  const GatePair kdr = KDR_rates_Tarn(m, u);
  const GatePair a = A_rates_Tarn(m, u);
  m.nn0 = kdr.first.inf;
  m.yK0 = kdr.second.inf;
  m.nA0 = a.first.inf;
  m.lA0 = a.second.inf;
  m.nM0 = M_rates_Tarn(m, u).inf;
  m.wAHP0 = AHP_rates_Tarn(u).inf;
}

}  // namespace rdsim
