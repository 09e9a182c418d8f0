#include "model/RunChecks.h"

#include <cstdio>
#include <string>

#include "model/CellCurrents.h"
#include "model/Faults.h"
#include "model/FiniteSize.h"
#include "model/InitialState.h"
#include "model/Model.h"

namespace rdsim {

namespace {

// Below this a firing rate is not rounding but a scheme gone wrong.
constexpr double kLowestRate = -1e-6;  // Hz
// dt/dts may exceed 1 by rounding when dt equals the cell width as typed.
constexpr double kCourantSlack = 1e-9;

std::string fmt(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

// The leak balance of the initial profiles: C_membr/tau_m less the active conductances of the
// resting cell, whose gates sit at their steady values at Vrest.
constexpr const char* kAtStart = kRunCannotStart;
constexpr const char* kDuringRun = "This value cannot be taken during the run";

void check_leak(const Model& m, const char* lead) {
  const GateTargets rest = gate_targets(m, m.Vrest);
  const Conductances G = conductances(m, rest.r[0].inf, rest.r[1].inf, rest.r[2].inf, rest.r[3].inf,
                                      rest.r[4].inf, rest.r[5].inf);
  const double active = G.K + G.A + G.M + G.AHP;
  const double total = m.C_membr / m.tau_m;  // mS/cm²
  const double gL = total - active;
  if (gL > 0) return;  // (a leak of exactly 0 would divide by zero in the balance)
  TrapPause pause;
  throw RunRefused(
      std::string(lead) + ": the leak conductance that balances the resting cell would "
      "be " +
      std::string(gL < 0 ? "negative" : "zero") +
      ", gL = C_membr/tau_m - active conductances = " + fmt(total) + " - " + fmt(active) + " = " +
      fmt(gL) + " mS/cm2.\nAt Vrest = " + fmt(m.Vrest * 1000) +
      " mV the active conductances are K " + fmt(G.K) + ", A " + fmt(G.A) + ", M " + fmt(G.M) +
      ", AHP " + fmt(G.AHP) + " mS/cm2; C_membr/tau_m = " + fmt(m.C_membr * 1000) + " uF/cm2 / " +
      fmt(m.tau_m * 1000) + " ms = " + fmt(total) +
      " mS/cm2.\nLower gK, gKA, gKM or gAHP, or "
      "lower tau_m or raise C_membr, until C_membr/tau_m exceeds the active conductances at rest.");
}

// The cell width as the initial profiles will fix it.
void check_cell_width(const Model& m) {
  const int N = m.Nts == 0 ? 80 : m.Nts;
  const double ts_end = m.ts_end == 0 ? 0.05 : m.ts_end;
  if (N < 1 || N > kMaxNts || !(ts_end > 0)) return;  // reported by the step itself
  const double dts = ts_end / N;
  if (!(m.dt / dts > 1 + kCourantSlack)) return;
  TrapPause pause;
  throw RunRefused(std::string(kAtStart) + ": dt = " + fmt(m.dt * 1000) +
                   " ms is larger than the phase-space cell width ts_end/Nts = " +
                   fmt(ts_end * 1000) + " ms / " + std::to_string(N) + " = " + fmt(dts * 1000) +
                   " ms, and the density transport is unstable for dt > ts_end/Nts.\nSet dt to "
                   "at most " +
                   fmt(dts * 1000) +
                   " ms, or widen the cells (a larger ts_end or a "
                   "smaller Nts).");
}

// The hazard of the density model spreads the potential of each cell by the voltage noise: with
// sgm_V = 0 and nothing else to spread it, the spread is 0 and the hazard divides by it. The
// direct neurons need no noise of their own.
void check_noise(const Model& m, const char* lead) {
  if (m.sgm_V != 0 || density_noise_from_synapses(m)) return;
  TrapPause pause;
  throw RunRefused(std::string(lead) +
                   ": sgm_V = 0 leaves the density model without voltage noise, and its hazard "
                   "needs a spread of the potential to divide by.\nSet sgm_V > 0; it may be 0 only "
                   "in a network population whose synaptic noise gives the hazard its spread.");
}

void check_initial(const Model& m) {
  const std::string problem = initial_potentials_problem(m.initial);
  if (problem.empty()) return;
  TrapPause pause;
  throw RunRefused(std::string(kAtStart) + ": the initial state \"" +
                   initial_state_name(m.initial.state) + "\": " + problem + ".");
}

}  // namespace

bool density_noise_from_synapses(const Model& m) {
  return m.hazard == HazardForm::Refined && m.synaptic_noise == SynapticNoise::Diffusion &&
         m.syn.count > 0;
}

// The count of a finite population is drawn in 64 bits, its size held in an int.
void check_finite_size(const Model& m) {
  if (m.finite_size <= kFiniteSizeMaxNeurons) return;
  TrapPause pause;
  throw RunRefused(std::string(kAtStart) + ": finite_size = " + std::to_string(m.finite_size) +
                   " neurons is more than a finite population may hold (" +
                   std::to_string(kFiniteSizeMaxNeurons) +
                   ").\nSet finite_size to at most that, or to 0 for infinitely many neurons.");
}

void check_run_can_start(const Model& m) {
  check_cell_width(m);
  check_finite_size(m);
  check_leak(m, kAtStart);
  check_noise(m, kAtStart);
  check_initial(m);
}

void check_run_can_go_on(const Model& m) {
  if (m.Nts < 1) {
    TrapPause pause;
    throw RunRefused(std::string(kDuringRun) + ": the run steps cells 0 to Nts and needs Nts >= 1 (Nts = 0 "
                     "stands for 80 cells only when a run starts).");
  }
  // the width of the cells is fixed at the run's first step: ts_end/Nts edited later does not
  // change it
  if (m.dts > 0 && m.dt / m.dts > 1 + kCourantSlack) {
    TrapPause pause;
    throw RunRefused(std::string(kDuringRun) + ": dt = " + fmt(m.dt * 1000) +
                     " ms is larger than the width of the run's phase-space cells, " + fmt(m.dts * 1000) +
                     " ms, and the density transport is unstable for dt > that width.\nSet dt to at most " +
                     fmt(m.dts * 1000) + " ms, or stop the run and widen the cells.");
  }
  check_leak(m, kDuringRun);
  check_noise(m, kDuringRun);
}

void check_rate(const Model& m) {
  if (!(m.nu < kLowestRate)) return;
  TrapPause pause;
  throw RunRefused("The run ended at t = " + fmt(m.t * 1000) + " ms (step " +
                   std::to_string(m.step_count) +
                   "): the density step gave a negative firing "
                   "rate, nu = " +
                   fmt(m.nu) +
                   " Hz. That step's point is not recorded.\nThe "
                   "likely cause: dt = " +
                   fmt(m.dt * 1000) +
                   " ms is too large for the cell's "
                   "fastest time constant, so the explicit voltage step is unstable. Lower dt.");
}

}  // namespace rdsim
