#include "model/Run.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "kinetics/Kinetics.h"
#include "model/CellCurrents.h"
#include "model/direct/Direct.h"
#include "model/Faults.h"
#include "model/Model.h"
#include "model/RunChecks.h"
#include "model/RunHooks.h"
#include "model/ph_Dens.h"
#include "model/ph_Volt.h"

namespace rdsim {

void rest_balance(Model& m) {
  if (m.type == NeuronType::Passive) {
    m.g_act0 = 0;
    m.gL = m.C_membr / m.tau_m;
    m.VL = m.Vrest;
    return;
  }
  const double IK = I_K(m, m.Vrest);
  const double IM = I_M(m, m.Vrest, 0);
  const double IAHP = I_AHP(m, m.Vrest, 0);
  active_g_rest(m);
  // The A current is not part of the balance.
  const double s = -IK - IM - IAHP;
  if (m.rest_mode == 2)
    m.gL = m.C_membr / m.tau_m - m.g_act0;
  else
    m.tau_m = m.C_membr / (m.g_act0 + m.gL);
  m.VL = m.Vrest - s / m.gL;
}

void init_run(Model& m) {
  m.FRT = 0.037557035234365085;
  steady_M_AHP(m, m.Vrest);
  steady_states(m, m.Vrest);
  rest_balance(m);
}

int steps_for(double t_end, double dt) {
  const double q = std::trunc(t_end / dt + 1e-6);
  if (std::isnan(q)) return 0;
  if (q > kMaxSteps) return kMaxSteps;
  if (q < INT_MIN) return INT_MIN;
  return static_cast<int>(q);
}

bool step_cap_applied(const Model& m) { return std::trunc(m.t_end / m.dt + 1e-6) > kMaxSteps; }

void request_stop(Model& m) noexcept { m.stop.requested.store(true); }

void start_steps(Model& m) {
  init_run(m);
  check_run_can_start(m);
  m.t = 0;
  m.step_count = 0;
  ++m.runs_done;
}

void advance_density(Model& m) {
  m.t = m.t + m.dt;
  m.step_count = m.step_count + 1;
  m.nu = density_step(m);
  check_rate(m);
  voltage_step(m);
}

void advance_step(Model& m) {
  advance_density(m);
  if (m.direct) direct_step(*m.direct, m);  // reads the step's I_stim; changes no model value
}

void prefetch_profiles(const Model& m) noexcept {
  const Profile* const always[] = {&m.ro,   &m.Hzrd, &m.V,       &m.g_ph,
                                   &m.dVdt, &m.VT,   &m.slope_V, &m.slope_ro};
  // The gates of the channels in use, with their slopes; the others' are not touched.
  const Profile* const gates[][2] = {{&m.nn, &m.slope_nn}, {&m.yK, &m.slope_yK},
                                     {&m.nA, &m.slope_nA}, {&m.lA, &m.slope_lA},
                                     {&m.nM, &m.slope_nM}, {&m.wAHP, &m.slope_wAHP}};
  const int cells = std::clamp(m.Nts + 1, 0, kCells);
  constexpr int kPerLine = 64 / sizeof(double);
  const auto fetch = [cells](const Profile* p) {
    for (int i = 0; i < cells; i += kPerLine) __builtin_prefetch(p->data() + i, 1, 3);
  };
  for (const Profile* p : always) fetch(p);
  const GateChannels ch = channels_in_use(m);
  for (int g = 0; g < 6; ++g) {
    if (!ch.has_gate(g)) continue;
    fetch(gates[g][0]);
    fetch(gates[g][1]);
  }
}

namespace {

// The steps of a run after show_parameters. Everything the loop reads lives in the Model, so a
// run started from inside process_events leaves step_count >= n_steps (or the stop request) for
// this one to see. `stepping` tells a fault report whether the steps had begun.
void run_steps(Model& m, volatile bool& stepping) {
  start_steps(m);
  stepping = true;
  do {
    advance_step(m);
    hook_plot_time_point(m);
    hook_process_events(m);
    hook_plot_profiles(m);
    hook_process_events(m);
    if (m.stop.requested.load()) {
      m.run_stopped = true;
      break;
    }
  } while (m.step_count < m.n_steps);
}

// Counts the runs in progress, also when one ends on an exception.
class RunDepth {
 public:
  explicit RunDepth(Model& m) : m_(m) { ++m_.run_depth; }
  ~RunDepth() { --m_.run_depth; }
  RunDepth(const RunDepth&) = delete;
  RunDepth& operator=(const RunDepth&) = delete;

 private:
  Model& m_;
};

}  // namespace

void run_simulation(Model& m, RunHooks& hooks) {
  m.hooks = &hooks;
  // A stop asked for during a nested run must still end the runs it is nested in.
  if (m.run_depth == 0) m.stop.requested.store(false);
  m.run_stopped = false;
  const RunDepth depth(m);
  {
    TrapPause pause;
    hooks.show_parameters(m);
  }
  volatile bool stepping = false;
  try {
    run_trapped([&m, &stepping] { run_steps(m, stepping); });
  } catch (const FloatingPointFault& f) {
    if (f.located()) throw;  // from a nested run, which said where
    if (stepping) throw FloatingPointFault(f.fault(), m.t, m.step_count);
    throw FloatingPointFault(f.fault(), 0, 0);
  }
}

}  // namespace rdsim
