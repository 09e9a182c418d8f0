// The injected current density at the current model time.
#pragma once

namespace rdsim {

struct Model;

// mA/cm² at time m.t.
[[nodiscard]] double stimulus_current(const Model& m);

}  // namespace rdsim
