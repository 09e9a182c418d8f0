// K delayed-rectifier kinetics of the Chow type: a logistic steady state and a direct time
// constant, in the absolute potential (no shift).
#include "kinetics/HH_Chow.h"

#include "kinetics/GateFormulas.h"
#include "model/Model.h"
#include "model/Numerics.h"

namespace rdsim {

GateRates n_rates_Chow(double u) {
  return gates::chow_rates(exp_clamped(gates::chow_tau_arg(u)),
                           exp_clamped(gates::chow_inf_arg(u)));
}

double I_K_Chow(Model& m, double V) {
  const GateRates g = n_rates_Chow(1000 * V);
  m.nn0 = m.nn0 + (g.inf - m.nn0) * relax_factor(m.dt, g.tau);
  const double n = m.nn0;
  return m.gK * (n * n * n * n) * (V - m.EK);
}

// The M and AHP gates are left alone: Chow has no steady state of its own for them.
void steady_Chow(Model& m, double V) { m.nn0 = n_rates_Chow(1000 * V).inf; }

}  // namespace rdsim
