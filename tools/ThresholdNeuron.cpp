#include "tools/ThresholdNeuron.h"

#include <cmath>
#include <limits>

#include "kinetics/Kinetics.h"
#include "model/Numerics.h"
#include "model/Run.h"

namespace rdsim::tools {

namespace {

// Upward crossing of this potential marks a spike of the full neuron.
constexpr double kSpikeLevel = -0.02;  // V

// X/(exp(X/Y) − 1), with the limit Y at X = 0.
double linear_over_exp(double X, double Y) {
  const double q = X / Y;
  if (std::fabs(q) < 1e-6) return Y * (1 - q / 2);
  return X / std::expm1(q);
}

KGates resting_gates(const Model& m) {
  const GatePair kdr = KDR_gating(m, m.Vrest);
  const GatePair a = A_gating(m, m.Vrest);
  return {kdr.first.inf, kdr.second.inf,           a.first.inf,
          a.second.inf,  M_gating(m, m.Vrest).inf, AHP_gating(m, m.Vrest).inf};
}

}  // namespace

SpikeCurrents spike_currents_for(NeuronType type) {
  // Neither type's own delayed rectifier keeps this sodium current firing over the whole range of
  // stimuli: Tarn's is too small to end a spike, Chow's (half-activated at −10 mV) lets the cell
  // settle in depolarisation block near −17 mV from about 5 nA on. Chow rests at −60 mV, 3 mV
  // above the classic VTn, where the sodium window current makes the cell fire without a
  // stimulus; its sodium kinetics therefore sit 5 mV higher, 2 mV above rest as Tarn's lie
  // 2.7 mV above its rest.
  return {50, 0.05, 10, type == NeuronType::Chow ? -0.058 : -0.063};
}

SodiumRates sodium_rates(double v) {
  return {0.32 * linear_over_exp(13 - v, 4), 0.28 * linear_over_exp(v - 40, 5),
          0.128 * std::exp((17 - v) / 18), 4 / (1 + std::exp((40 - v) / 5))};
}

KdRates kd_rates(double v) {
  return {0.032 * linear_over_exp(15 - v, 5), 0.5 * std::exp((10 - v) / 40)};
}

void balance_cell(Model& m) {
  // F/RT, the single-cell resting state and, for a cell whose leak is given (Chow), tau_m.
  init_run(m);
  // The leak against the resting phase-space conductances, as the initial profiles set it.
  const KGates g = resting_gates(m);
  const double V = m.Vrest;
  const double GK = m.gK * KDR_factor(m, g.nn, g.yK);
  const double GKA = m.gKA * A_factor(g.nA, g.lA);
  const double GKM = m.gKM * g.nM * g.nM;
  const double GAHP = m.gAHP * g.wAHP;
  const double I = GK * (V - m.EK) + GKA * (V - m.EKA) + GKM * (V - m.EKM) + GAHP * (V - m.EAHP);
  m.gL = m.C_membr / m.tau_m - (GK + GKA + GKM + GAHP);
  m.VL = I / m.gL + m.Vrest;
}

NeuronPair::NeuronPair(const Model& m, const SpikeCurrents& spike, double step)
    : m_(m),
      spike_(spike),
      step_(step),
      refractory_steps_(static_cast<long>(std::floor(m.t_ref / step + 1e-9))),
      V_red_(m.Vrest),
      g_red_(resting_gates(m)),
      steps_since_reset_(std::numeric_limits<long>::max() / 2),
      V_full_(m.Vrest),
      g_full_(g_red_) {
  const double v = 1000 * (m.Vrest - spike.VTn);
  const SodiumRates na = sodium_rates(v);
  const KdRates kd = kd_rates(v);
  m_Na_ = na.alpha_m / (na.alpha_m + na.beta_m);
  h_Na_ = na.alpha_h / (na.alpha_h + na.beta_h);
  n_Kd_ = kd.alpha_n / (kd.alpha_n + kd.beta_n);
}

KGates NeuronPair::relaxed(const KGates& g, double V) const {
  const GatePair kdr = KDR_gating(m_, V);
  const GatePair a = A_gating(m_, V);
  const GateRates M = M_gating(m_, V);
  const GateRates w = AHP_gating(m_, V);
  auto relax = [this](double x, const GateRates& r) {
    return x + (r.inf - x) * relax_factor(step_, r.tau);
  };
  return {relax(g.nn, kdr.first), relax(g.yK, kdr.second), relax(g.nA, a.first),
          relax(g.lA, a.second),  relax(g.nM, M),          relax(g.wAHP, w)};
}

double NeuronPair::k_leak_current(const KGates& g, double V) const {
  const Model& m = m_;
  return m.gL * (V - m.VL) + m.gAHP * g.wAHP * (V - m.EAHP) +
         (m.gK * KDR_factor(m, g.nn, g.yK) * (V - m.EK) +
          m.gKA * A_factor(g.nA, g.lA) * (V - m.EKA) + m.gKM * g.nM * g.nM * (V - m.EKM));
}

bool NeuronPair::advance(double I_stim) {
  // Reduced neuron: while refractory its potential and gates stand still.
  ++steps_since_reset_;
  if (!refractory()) {
    g_red_ = relaxed(g_red_, V_red_);
    V_red_ += step_ * (I_stim - k_leak_current(g_red_, V_red_)) / m_.C_membr;
  }

  // Full neuron.
  const double V = V_full_;
  g_full_ = relaxed(g_full_, V);
  const double v = 1000 * (V - spike_.VTn);
  const SodiumRates na = sodium_rates(v);
  auto relax = [this](double x, double alpha, double beta) {
    return x + (alpha / (alpha + beta) - x) * relax_factor(step_, 1 / (alpha + beta));
  };
  m_Na_ = relax(m_Na_, na.alpha_m, na.beta_m);
  h_Na_ = relax(h_Na_, na.alpha_h, na.beta_h);
  double I =
      k_leak_current(g_full_, V) + spike_.gNa * m_Na_ * m_Na_ * m_Na_ * h_Na_ * (V - spike_.ENa);
  if (spike_.gKd > 0) {
    const KdRates kd = kd_rates(v);
    n_Kd_ = relax(n_Kd_, kd.alpha_n, kd.beta_n);
    I += spike_.gKd * n_Kd_ * n_Kd_ * n_Kd_ * n_Kd_ * (V - m_.EK);
  }
  V_full_ = V + step_ * (I_stim - I) / m_.C_membr;
  return V < kSpikeLevel && V_full_ >= kSpikeLevel;
}

void NeuronPair::reset_reduced() {
  V_red_ = m_.Vreset;
  g_red_.nn = m_.n_reset;
  if (m_.type == NeuronType::Tarn) {
    g_red_.yK = m_.yK_reset;
    g_red_.nA = m_.nA_reset;
    g_red_.lA = m_.lA_reset;
    g_red_.nM += (1 - g_red_.nM) * 0.175;
    g_red_.wAHP += (1 - g_red_.wAHP) * 0.0177;
  }
  steps_since_reset_ = 0;
}

double NeuronPair::reduced_dVdt(double I_stim) const {
  if (refractory()) return 0;
  return (I_stim - k_leak_current(g_red_, V_red_)) / m_.C_membr;
}

}  // namespace rdsim::tools
