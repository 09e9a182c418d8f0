#include "model/ph_Volt.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <string>

#include "kinetics/Kinetics.h"
#include "model/CellCurrents.h"
#include "model/vector/CpuFeatures.h"
#include "model/Faults.h"
#include "model/InitialState.h"
#include "model/Model.h"
#include "model/Numerics.h"
#include "model/RunHooks.h"
#include "model/Stimulus.h"
#include "model/vector/VectorStep.h"

namespace rdsim {

namespace {

// The six gating profiles with their limited slopes.
struct GateProfile {
  Profile Model::*x;
  Profile Model::*slope;
};
constexpr GateProfile kGates[] = {
    {&Model::nn, &Model::slope_nn}, {&Model::yK, &Model::slope_yK},
    {&Model::nA, &Model::slope_nA}, {&Model::lA, &Model::slope_lA},
    {&Model::nM, &Model::slope_nM}, {&Model::wAHP, &Model::slope_wAHP},
};

// The potential and the six gates: the profiles that voltage_step carries along t*.
constexpr GateProfile kCarried[] = {
    {&Model::V, &Model::slope_V},   {&Model::nn, &Model::slope_nn},
    {&Model::yK, &Model::slope_yK}, {&Model::nA, &Model::slope_nA},
    {&Model::lA, &Model::slope_lA}, {&Model::nM, &Model::slope_nM},
    {&Model::wAHP, &Model::slope_wAHP},
};

}  // namespace

void check_Nts(const Model& m) {
  if (m.Nts < 0 || m.Nts > kMaxNts) {
    TrapPause pause;
    throw ModelError("Nts = " + std::to_string(m.Nts) + " is outside 0.." +
                     std::to_string(kMaxNts));
  }
}

void init_profiles(Model& m) {
  m.min_dVdt = m.min_dVdt_shown;
  if (m.Nts == 0) m.Nts = 80;
  if (m.ts_end == 0) m.ts_end = 0.05;
  check_Nts(m);
  const int N = m.Nts;
  m.dts = m.ts_end / N;

  // The whole population at rest in the oldest cell.
  for (int i = 0; i < N; ++i) m.ro[i] = 0;
  m.ro[N] = 1 / m.dts;
  // A finite population's counts are known at the start.
  m.fs_var.fill(0);

  m.V[N] = m.Vrest;
  const GateTargets rest = gate_targets(m, m.V[N]);
  for (int g = 0; g < 6; ++g) (m.*kGates[g].x)[N] = rest.r[g].inf;
  m.dVdt[N] = 0;

  // Reset cell, and the leak that balances the resting cell.
  m.V[0] = m.Vreset;
  set_reset_values(m);
  const Conductances G = conductances(m, N);
  const double IK = G.K * (m.V[N] - m.EK);
  const double IKA = G.A * (m.V[N] - m.EKA);
  const double IKM = G.M * (m.V[N] - m.EKM);
  const double IAHP = G.AHP * (m.V[N] - m.EAHP);
  m.g_ph[N] = m.C_membr / m.tau_m;
  m.gL = m.C_membr / m.tau_m - (G.K + G.A + G.M + G.AHP);
  m.VL = (IK + IKA + IKM + IAHP) / m.gL + m.Vrest;

  // Trajectory of a neuron that has just fired, without the stimulus; from spread potentials,
  // under the input of the first step (stimulus, and the inputs' steady conductances), so that
  // its ages cover the potentials the neurons start from.
  const bool spread = m.initial.state != InitialState::Rest;
  const double I0 = spread ? stimulus_current(m) : 0;
  const SynapticDrive S0 = synaptic_drive(m.syn_start, m.Square);
  for (int k = 1; k < N; ++k) {
    const double a = k * m.dts > m.t_ref ? 1 : 0;
    const double Vp = m.V[k - 1];
    const GateTargets tg = gate_targets(m, Vp);
    for (int g = 0; g < 6; ++g) {
      Profile& x = m.*kGates[g].x;
      // The AHP gate of the trajectory relaxes over dt, the other gates over the cell width.
      const double step = kGates[g].x == &Model::wAHP ? m.dt : m.dts;
      x[k] = x[k - 1] + (tg.r[g].inf - x[k - 1]) * relax_factor(step, tg.r[g].tau) * a;
    }
    const Conductances Gk = conductances(m, k);
    const double F = -m.gL * (Vp - m.VL) - (Gk.K * (Vp - m.EK) + Gk.A * (Vp - m.EKA) +
                                            Gk.M * (Vp - m.EKM)) -
                     Gk.AHP * (Vp - m.EAHP);
    m.g_ph[k] = Gk.K + Gk.A + Gk.M + Gk.AHP + m.gL;
    double Fk = F;
    if (spread) {
      const SynapticTerm S = synaptic_term_at(S0, Vp);
      Fk += I0 - S.I;
      m.g_ph[k] += S.g;
    }
    m.dVdt[k] = Fk / m.C_membr * a;
    m.V[k] = Vp + m.dts * m.dVdt[k];
  }
  if (spread) place_initial_spread(m);

  hook_plot_profiles(m);
}

// Hazards closer than kPeakTolerance of the largest, or than kPeakNoise 1/s, are equal here:
// the hazards carry an absolute rounding noise of about 1e-9 1/s (while nobody fires they hold
// nothing else), whose last bits differ between the vector widths, and which of two equal cells
// is the peak must not depend on it. Of equal cells, Nts is the peak, then the lowest index.
int peak_Hzrd_cell(const Model& m) {
  constexpr double kPeakTolerance = 1e-9;
  constexpr double kPeakNoise = 1e-7;  // 1/s: a firing probability of 1e-11 in a 0.1 ms step
  double peak = m.Hzrd[m.Nts];
  for (int i = 1; i < m.Nts; ++i) peak = std::max(peak, m.Hzrd[i]);
  const double floor = peak - std::max(kPeakTolerance * std::fabs(peak), kPeakNoise);
  if (m.Hzrd[m.Nts] >= floor) return m.Nts;
  for (int i = 1; i < m.Nts; ++i)
    if (m.Hzrd[i] >= floor) return i;
  return m.Nts;
}

void set_reset_values(Model& m) {
  m.nn[0] = m.n_reset;
  if (m.type != NeuronType::Tarn) return;
  m.yK[0] = m.yK_reset;
  m.nA[0] = m.nA_reset;
  m.lA[0] = m.lA_reset;
  // Spike-triggered increments of the M and AHP gates, from the cell where most neurons fire.
  const int k = peak_Hzrd_cell(m);
  m.nM[0] = m.nM[k] + (1 - m.nM[k]) * 0.175;
  m.wAHP[0] = m.wAHP[k] + (1 - m.wAHP[k]) * 0.0177;
  hook_place_threshold_marker(m, k * m.dts * 1000, m.nM[k]);
}

void tvd_slopes_V(Model& m) {
  const double c = m.dt / m.dts;
  m.tvd_coef = c * (1 - c) / 2;
  const int N = m.Nts;
  const GateChannels ch = channels_in_use(m);
  for (int c = 0; c < static_cast<int>(std::size(kCarried)); ++c) {
    // kCarried[0] is V; the gates of channels without conductance are not carried.
    if (c > 0 && !ch.has_gate(c - 1)) continue;
    const GateProfile& p = kCarried[c];
    const Profile& X = m.*p.x;
    Profile& s = m.*p.slope;
    for (int i = 1; i < N; ++i) s[i] = mc_limiter(X[i + 1] - X[i], X[i] - X[i - 1]);
    s[0] = 0;
    s[N] = 0;
  }
}

void gating_step(Model& m, int i, double a) {
  // A channel without conductance cannot change the potential: its gates stay as the initial
  // profiles set them.
  const GateChannels ch = channels_in_use(m);
  const GateTargets tg = gate_targets(m, m.V[i], ch);
  const bool last = i == m.Nts;
  for (int g = 0; g < 6; ++g) {
    if (!ch.has_gate(g)) continue;
    Profile& x = m.*kGates[g].x;
    const double inc = relax_factor(m.dt, tg.r[g].tau) * (tg.r[g].inf - x[i]) * a;
    // Cell Nts is not carried: neurons at the end of the t* axis stay there.
    const double grad = last ? 0 : (x[i] - x[i - 1]) / m.dts;
    x[i] = x[i] - m.dt * grad + inc;
    if (m.TVD_on == 1 && !last) {
      const Profile& s = m.*kGates[g].slope;
      x[i] = x[i] - m.tvd_coef * (s[i] - s[i - 1]);
    }
  }
}

namespace {

// Cells Nts down to 1, one at a time, through the kinetics dispatch: the reference for the
// vectorised passes.
void voltage_cells_scalar(Model& m) {
  const int N = m.Nts;
  const SynapticDrive syn = synaptic_drive(m.syn, m.Square);
  // Descending, so cell i-1 still holds its value from the start of the step.
  for (int i = N; i >= 1; --i) {
    const double a = i * m.dts > m.t_ref ? 1 : 0;
    const double Vi = m.V[i];
    gating_step(m, i, a);
    const Conductances G = conductances(m, i);
    if (i == N) m.I_stim = stimulus_current(m);  // one value for every cell of the step
    // without synapses the term is 0, and adding 0 to a positive sum leaves it exact
    const SynapticTerm S = syn.on ? synaptic_term_at(syn, Vi) : SynapticTerm{0, 0};
    m.g_ph[i] = G.K + G.A + G.M + G.AHP + m.gL + S.g;
    m.dVdt[i] = membrane_rate(membrane_of(m), a, Vi, G, S);
    const double grad = i == N ? 0 : (Vi - m.V[i - 1]) / m.dts;
    m.V[i] = Vi - m.dt * grad + m.dt * m.dVdt[i];
    if (m.TVD_on == 1 && i < N) m.V[i] = m.V[i] - m.tvd_coef * (m.slope_V[i] - m.slope_V[i - 1]);
  }
}

}  // namespace

void voltage_step(Model& m) {
  clear_upper_state();
  check_Nts(m);
  m.V[0] = m.Vreset;
  set_reset_values(m);
  if (m.TVD_on == 1) {
    if (m.scalar_step)
      tvd_slopes_V(m);
    else
      voltage_slopes_vector(m);
  }
  if (m.scalar_step)
    voltage_cells_scalar(m);
  else
    voltage_cells_vector(m);
}

}  // namespace rdsim
