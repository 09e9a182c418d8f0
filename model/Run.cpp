#include "model/Run.h"

#include "kinetics/Kinetics.h"
#include "model/Direct.h"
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

namespace {

// The steps of a run after show_parameters. Everything the loop reads lives in the Model, so a
// run started from inside process_events leaves step_count >= n_steps for this one to see.
void run_steps(Model& m) {
  init_run(m);
  check_run_can_start(m);
  m.t = 0;
  m.step_count = 0;
  do {
    m.t = m.t + m.dt;
    m.step_count = m.step_count + 1;
    m.nu = density_step(m);
    check_rate(m);
    voltage_step(m);
    if (m.direct) direct_step(*m.direct, m);  // reads the step's I_stim; changes no model value
    hook_plot_time_point(m);
    hook_process_events(m);
    hook_plot_profiles(m);
    hook_process_events(m);
  } while (m.step_count < m.n_steps);
}

}  // namespace

void run_simulation(Model& m, RunHooks& hooks) {
  m.hooks = &hooks;
  {
    TrapPause pause;
    hooks.show_parameters(m);
  }
  run_trapped([&m] { run_steps(m); });
}

}  // namespace rdsim
