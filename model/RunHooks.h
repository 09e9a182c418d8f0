// The fixed points at which a run calls back into whatever shows it (windows, batch, tests).
#pragma once

namespace rdsim {

struct Model;

class RunHooks {
 public:
  virtual ~RunHooks() = default;
  // Writes every parameter into its control (start of every run).
  virtual void show_parameters(Model& /*m*/) {}
  // Time label and one point of the main chart for the current t.
  virtual void plot_time_point(Model& /*m*/) {}
  // Redraws the profiles over t*.
  virtual void plot_profiles(Model& /*m*/) {}
  // Replaces the "xThr" marker by one point (t* in ms, nM of the peak cell).
  virtual void place_threshold_marker(double /*x_ms*/, double /*y*/) {}
  // Lets pending window events be processed; may start a nested run.
  virtual void process_events(Model& /*m*/) {}
};

// Call-back helpers used by model code: no-ops without hooks, traps paused inside.
void hook_show_parameters(Model& m);
void hook_plot_time_point(Model& m);
void hook_plot_profiles(Model& m);
void hook_place_threshold_marker(Model& m, double x_ms, double y);
void hook_process_events(Model& m);

}  // namespace rdsim
