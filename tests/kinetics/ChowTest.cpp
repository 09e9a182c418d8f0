/*
 * Checks Chow's potassium gate: its rates, the step and current of I_K_Chow, and its steady state.
 * n_rates_Chow takes plain mV with no V_shift, while I_K_Chow and steady_Chow take volts.
 */
#include <gtest/gtest.h>

#include "kinetics/HH_Chow.h"
#include "kinetics/KineticsTestModel.h"
#include "model/Numerics.h"

namespace rdsim::test {
namespace {

// The far ends show the limits of tau, 2.5 ms at low u and 0.5 ms at high u; at u = 50 it is
// halfway, (2.5 + 0.5)/2 = 1.5.
TEST(ChowRates, QuotedValues) {
  const struct {
    double u;
    Approx tau, inf;  // tol 0 skips
  } cases[] = {
      {-65, {2.489, 0.0005}, {0.07763, 0.000005}},
      {-10, {0, 0}, {0.5, 1e-15}},
      {50, {1.5, 1e-15}, {0, 0}},
      {-1000, {2.5, 1e-8}, {0, 0}},
      {1000, {0.5, 1e-8}, {0, 0}},
  };
  for (const auto& c : cases) {
    const GateRates g = n_rates_Chow(c.u);
    if (c.tau.tol > 0) {
      EXPECT_NEAR(g.tau, c.tau.value, c.tau.tol) << "u " << c.u;
    }
    if (c.inf.tol > 0) {
      EXPECT_NEAR(g.inf, c.inf.value, c.inf.tol) << "u " << c.u;
    }
  }
}

TEST(ChowCurrents, KStepsTheGateThenUsesItsFourthPower) {
  Model m = model_of("Chow");
  const double V = -0.045;
  const GateRates g = n_rates_Chow(-45);
  // Off the steady value, so the current shows whether it used the stepped gate.
  m.nn0 = 0.3;
  const double I = I_K_Chow(m, V);
  const double n = 0.3 + (g.inf - 0.3) * relax_factor(m.dt, g.tau);
  EXPECT_DOUBLE_EQ(m.nn0, n);
  EXPECT_DOUBLE_EQ(I, m.gK * n * n * n * n * (V - m.EK));
}

TEST(ChowCurrents, GateStaysAtSteadyState) {
  for (const double V : {-0.08, -0.065, -0.01, 0.05}) {
    Model m = model_of("Chow");
    steady_Chow(m, V);
    EXPECT_EQ(m.nn0, n_rates_Chow(1000 * V).inf);
    const double n = m.nn0;
    (void)I_K_Chow(m, V);
    EXPECT_EQ(m.nn0, n) << V;
  }
}

// RunStart in DispatchTest.cpp builds on this: M and AHP values left by an earlier run survive
// into Chow's next start.
TEST(ChowCurrents, SteadyStateLeavesMAndAhpGatesAlone) {
  Model m = model_of("Chow");
  m.nM0 = 0.3;
  m.wAHP0 = 0.2;
  steady_Chow(m, -0.06);
  EXPECT_EQ(m.nM0, 0.3);
  EXPECT_EQ(m.wAHP0, 0.2);
}

}  // namespace
}  // namespace rdsim::test
