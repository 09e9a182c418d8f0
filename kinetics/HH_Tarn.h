// Kinetics of the Tarn type: K delayed rectifier (x, y), A current (nA, lA), M and AHP gates.
#pragma once

#include "kinetics/Kinetics.h"

namespace rdsim {

// All take u in mV; FRT is read from the model.
// (tau_x, x_inf), (tau_y, y_inf)
[[nodiscard]] GatePair KDR_rates_Tarn(const Model& m, double u);
// (tau_nA, nA_inf), (tau_lA, lA_inf)
[[nodiscard]] GatePair A_rates_Tarn(const Model& m, double u);
[[nodiscard]] GateRates M_rates_Tarn(const Model& m, double u);
[[nodiscard]] GateRates AHP_rates_Tarn(double u);
[[nodiscard]] double A_factor_Tarn(double nA, double lA);  // nA^4 * lA^3

[[nodiscard]] double I_K_Tarn(Model& m, double V);
[[nodiscard]] double g_M_Tarn(Model& m, double u, double rate);
[[nodiscard]] double I_M_Tarn(Model& m, double V, double rate);
[[nodiscard]] double g_AHP_Tarn(Model& m, double u, double rate);
[[nodiscard]] double I_AHP_Tarn(Model& m, double V, double rate);
void steady_Tarn(Model& m, double V);

}  // namespace rdsim
