// The checks that keep a run inside the range where the model's scheme holds. Each throws
// RunRefused with the figures and what to change.
#pragma once

namespace rdsim {

struct Model;

// Before the first step, after init_run: the leak that balances the resting cell must not be
// negative, and dt must not exceed the phase-space cell width ts_end/Nts (the explicit
// transport is unstable for dt/dts > 1). Changes nothing.
void check_run_can_start(const Model& m);

// After every density step: a firing rate below -1e-6 Hz ends the run before the voltage step.
// Rounding-level negative rates (around -1e-12 Hz) pass.
void check_rate(const Model& m);

}  // namespace rdsim
