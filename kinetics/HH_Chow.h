// K delayed-rectifier kinetics of the Chow type, in the absolute potential.
#pragma once

#include "kinetics/Kinetics.h"

namespace rdsim {

// n gate at u mV: tau_n (ms), n_inf.
[[nodiscard]] GateRates n_rates_Chow(double u);
[[nodiscard]] double I_K_Chow(Model& m, double V);
void steady_Chow(Model& m, double V);

}  // namespace rdsim
