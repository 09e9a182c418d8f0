/*
 * Forwards a run's call-backs to the object behind m.hooks; without one, each forwarder returns
 * before touching the trap state.
 */
#include "model/RunHooks.h"

#include "model/Faults.h"
#include "model/Model.h"

namespace rdsim {

// User-interface code never runs with the floating-point traps on.

void hook_show_parameters(Model& m) {
  if (m.hooks == nullptr) return;
  TrapPause pause;
  m.hooks->show_parameters(m);
}

void hook_plot_time_point(Model& m) {
  if (m.hooks == nullptr) return;
  TrapPause pause;
  m.hooks->plot_time_point(m);
}

void hook_plot_profiles(Model& m) {
  if (m.hooks == nullptr) return;
  TrapPause pause;
  m.hooks->plot_profiles(m);
}

void hook_place_threshold_marker(Model& m, double x_ms, double y) {
  if (m.hooks == nullptr) return;
  TrapPause pause;
  // This hook receives only the point, not the model.
  m.hooks->place_threshold_marker(x_ms, y);
}

void hook_process_events(Model& m) {
  if (m.hooks == nullptr) return;
  // The pause object outlives the call below, so it also spans a nested run started from there.
  TrapPause pause;
  m.hooks->process_events(m);
}

}  // namespace rdsim
