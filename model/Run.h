// The run driver: run-start initialisation, the step loop, its length and its stop request.
#pragma once

namespace rdsim {

struct Model;
class RunHooks;

// The most steps a run takes, whatever t_end and dt ask for.
inline constexpr int kMaxSteps = 100000;

// F/RT, resting single-cell gates, leak balance.
void init_run(Model& m);
// gL or tau_m, VL and g_act0 of the resting cell.
void rest_balance(Model& m);
// The run start of one population: init_run, the start checks, t and step_count at 0, one more
// run in runs_done.
void start_steps(Model& m);
// One step of one population: its time, the density step, the rate check, the voltage step and
// the direct simulation beside it. No call-backs.
void advance_step(Model& m);
// The same without the direct simulation: what advance_step does before it steps the neurons.
// Reads and writes nothing but the Model, so populations take it on several threads at once.
void advance_density(Model& m);
// Starts bringing the cells in use of every profile toward the caches, for a step of this
// population to follow soon: a network steps its populations in turn, and cells 0..Nts of the
// profiles lie apart in the Model, too short a stretch each for the processor to foresee.
void prefetch_profiles(const Model& m) noexcept;
// One whole run. Throws ModelError (FloatingPointFault, DataFileError, RunRefused) when the run
// ends early or cannot start; every value then keeps what was written before. A stop request
// ends it after the step in progress (m.run_stopped tells so afterwards).
void run_simulation(Model& m, RunHooks& hooks);

// The number of steps of a run for t_end and dt: min(trunc(t_end/dt + 1e-6), 100000). The 1e-6
// keeps the representation error of t_end/dt from cutting a step (0.3 s / 0.1 ms is 2999.99...).
[[nodiscard]] int steps_for(double t_end, double dt);
// Whether the 100000-step cap shortens a run of the model's t_end and dt.
[[nodiscard]] bool step_cap_applied(const Model& m);

// Asks the current run (and every run it is nested in) to end after the step in progress.
// Safe from a signal handler and from another thread. The request is cleared when an outermost
// run starts.
void request_stop(Model& m) noexcept;

}  // namespace rdsim
