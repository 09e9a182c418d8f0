// Kinetics of the Tarn type. The gates x, nA, lA and nM share one rate form whose voltage
// dependence is scaled by F/RT; the y gate and the AHP gate have forms of their own.
#include "kinetics/HH_Tarn.h"

#include "model/Model.h"
#include "model/Numerics.h"

namespace rdsim {

namespace {

// Constants of the common rate form:
//   alpha = K*E(z*gamma*(u - V_half)*FRT),  beta = K*E(-z*(1 - gamma)*(u - V_half)*FRT),
//   tau = 1/(alpha + beta) + tau0,  steady value = alpha/(alpha + beta).
struct GateConstants {
  double K;  // per ms
  double z;
  double gamma;
  double V_half;  // mV
  double tau0;    // ms
};

enum Gate { kGateX, kGateNA, kGateLA, kGateNM };

// clang-format off
constexpr GateConstants kGates[] = {
  //        K      z     gamma  V_half  tau0
  /* x  */ {0.17,  3,    0.8,   -5,     0.8},  // delayed-rectifier activation
  /* nA */ {0.08,  2.8,  0.85,  -41,    1},    // A-current activation
  /* lA */ {0.04,  -3,   1,     -49,    2},    // A-current inactivation: beta is K itself
  /* nM */ {0.003, 6,    0.6,   -45,    8},    // M-current gate
};
// clang-format on

GateRates common_rates(Gate gate, double u, double FRT) {
  const GateConstants& c = kGates[gate];
  const double d = u - c.V_half;
  const double alpha = c.K * exp_clamped(d * c.gamma * c.z * FRT);
  const double beta = c.K * exp_clamped(-(d * (1 - c.gamma) * c.z * FRT));
  const double sum = alpha + beta;
  return {1 / sum + c.tau0, alpha / sum};
}

// Delayed-rectifier inactivation: slow, with a fixed time constant.
constexpr double kTauY = 300;  // ms

double y_inf(double u, double FRT) { return 1 / (1 + exp_clamped((u + 68) * FRT)); }

}  // namespace

GatePair KDR_rates_Tarn(const Model& m, double u) {
  return {common_rates(kGateX, u, m.FRT), {kTauY, y_inf(u, m.FRT)}};
}

GatePair A_rates_Tarn(const Model& m, double u) {
  return {common_rates(kGateNA, u, m.FRT), common_rates(kGateLA, u, m.FRT)};
}

GateRates M_rates_Tarn(const Model& m, double u) { return common_rates(kGateNM, u, m.FRT); }

GateRates AHP_rates_Tarn(double u) {
  const double tau = 2000 / (3.3 * exp_clamped((u + 35) / 20) + exp_clamped(-(u + 35) / 20));
  return {tau, 1 / (1 + exp_clamped(-(u + 35) / 10))};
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
