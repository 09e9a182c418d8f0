// The checks that keep a run inside the range where the model's scheme holds. Each throws
// RunRefused with the figures and what to change.
#pragma once

namespace rdsim {

struct Model;

// How the refusal of a run that cannot start begins.
inline constexpr const char* kRunCannotStart = "The run cannot start";

// Before the first step, after init_run: the leak that balances the resting cell must not be
// negative, and dt must not exceed the phase-space cell width ts_end/Nts (the explicit
// transport is unstable for dt/dts > 1), and sgm_V = 0 only where the synapses' noise
// spreads the potential. Changes nothing.
void check_run_can_start(const Model& m);

// Whether the hazard of the density model gets a spread of the potential from the synapses'
// noise, so that it may run with sgm_V = 0.
[[nodiscard]] bool density_noise_from_synapses(const Model& m);

// During a run, for a parameter set edited between two steps: the leak as above, at least one
// phase-space cell, and dt within the cell width that the run fixed at its first step (dts).
// The messages begin "This value cannot be taken during the run". Changes nothing.
void check_run_can_go_on(const Model& m);

// After every density step: a firing rate below -1e-6 Hz ends the run before the voltage step.
// Rounding-level negative rates (around -1e-12 Hz) pass.
void check_rate(const Model& m);

}  // namespace rdsim
