#include "kinetics/Kinetics.h"
// placeholder until the kinetics land
namespace rdsim {
void steady_states(Model&, double) {}
void steady_M_AHP(Model&, double) {}
void active_g_rest(Model&) {}
double I_K(Model&, double) { return 0; }
double I_M(Model&, double, double) { return 0; }
double I_AHP(Model&, double, double) { return 0; }
GatePair KDR_gating(const Model&, double) { return {{1, 0}, {1, 0}}; }
double KDR_factor(const Model&, double, double) { return 0; }
GatePair A_gating(const Model&, double) { return {{1, 0}, {1, 0}}; }
double A_factor(double, double) { return 0; }
GateRates M_gating(const Model&, double) { return {1, 0}; }
GateRates AHP_gating(const Model&, double) { return {1, 0}; }
}  // namespace rdsim
