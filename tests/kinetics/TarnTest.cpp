/*
 * Checks the Tarn gate rates against quoted numbers and algebraic identities, then checks that the
 * current functions step their gates as expected. Rate functions take the potential in mV and
 * return a tau in ms with a steady-state value. Current functions take volts, overwrite the gates
 * stored in the model, and return a current formed from the updated gates. Each test therefore
 * builds its own model and sets the starting gates before the call it checks.
 */
#include <gtest/gtest.h>

#include "kinetics/HH_Tarn.h"
#include "kinetics/KineticsTestModel.h"
#include "model/Numerics.h"

namespace rdsim::test {
namespace {

// One gate of the Tarn kinetics at u mV, by name.
GateRates tarn_gate(const Model& m, std::string_view gate, double u) {
  if (gate == "x") return KDR_rates_Tarn(m, u).first;
  if (gate == "y") return KDR_rates_Tarn(m, u).second;
  if (gate == "nA") return A_rates_Tarn(m, u).first;
  if (gate == "lA") return A_rates_Tarn(m, u).second;
  if (gate == "nM") return M_rates_Tarn(m, u);
  // Any name not matched above ends here, so a new gate needs its own line before this one.
  return AHP_rates_Tarn(u);  // "w"
}

struct GateCase {
  const char* gate;
  double u;         // mV
  Approx tau, inf;  // tol 0 skips
};

// The gate w appears twice at -35 mV: once against the exact 2000/4.3, once against the rounded
// 465.1 with inf skipped.
TEST(TarnRates, QuotedValues) {
  const GateCase cases[] = {
      // At -65 mV.
      {"x", -65, {2.320, 0.0005}, {0.001158, 0.0000005}},
      {"y", -65, {300, 0}, {0.4719, 0.00005}},
      {"nA", -65, {8.925, 0.0005}, {0.07420, 0.000005}},
      {"lA", -65, {5.538, 0.0005}, {0.8585, 0.00005}},
      {"nM", -65, {62.35, 0.005}, {0.01091, 0.000005}},
      {"w", -65, {383.3, 0.05}, {0.04743, 0.000005}},
      // Each gate at its half-activation potential.
      {"x", -5, {3.741, 0.0005}, {0.5, 1e-15}},
      {"nA", -41, {7.25, 1e-12}, {0.5, 1e-15}},
      {"lA", -49, {14.5, 1e-12}, {0.5, 1e-15}},
      {"nM", -45, {174.7, 0.05}, {0.5, 1e-15}},
      {"y", -68, {0, 0}, {0.5, 1e-15}},
      {"w", -35, {2000 / 4.3, 1e-12}, {0.5, 1e-15}},
      {"w", -35, {465.1, 0.05}, {0, 0}},
  };
  const Model m = model_of("Tarn");
  for (const GateCase& c : cases) {
    const GateRates g = tarn_gate(m, c.gate, c.u);
    if (c.tau.tol > 0) {
      EXPECT_NEAR(g.tau, c.tau.value, c.tau.tol) << c.gate << " at " << c.u;
    }
    if (c.inf.tol > 0) {
      EXPECT_NEAR(g.inf, c.inf.value, c.inf.tol) << c.gate << " at " << c.u;
    }
  }
}

// Exact equality over a wide range; the table above skips tau of y.
TEST(TarnRates, TauYIsFixed) {
  const Model m = model_of("Tarn");
  for (const double u : {-120.0, -68.0, -65.0, 0.0, 40.0})
    EXPECT_EQ(KDR_rates_Tarn(m, u).second.tau, 300);
}

TEST(TarnRates, LaClosingRateIsConstant) {
  // gamma = 1 for lA: beta = 0.04 per ms, so (1 - lA_inf)/tau' = 0.04 with tau' = tau - tau0.
  const Model m = model_of("Tarn");
  for (const double u : {-100.0, -49.0, -20.0, 30.0}) {
    // The 2 is tau0 in ms. At -49 mV inf is 0.5 and tau is 14.5, so 0.5/12.5 = 0.04.
    const GateRates lA = A_rates_Tarn(m, u).second;
    EXPECT_NEAR((1 - lA.inf) / (lA.tau - 2), 0.04, 1e-12) << u;
  }
}

TEST(TarnRates, FollowFrt) {
  // The four common-form gates and y scale their voltage dependence by F/RT; w does not.
  Model m = model_of("Tarn");
  const GateRates x1 = KDR_rates_Tarn(m, -30).first;
  const GateRates w1 = AHP_rates_Tarn(-30);
  m.FRT = 2 * kFRT;
  EXPECT_NE(KDR_rates_Tarn(m, -30).first.inf, x1.inf);
  EXPECT_EQ(AHP_rates_Tarn(-30).inf, w1.inf);
  m.FRT = 0;  // no voltage dependence: alpha = beta = K
  const GateRates x0 = KDR_rates_Tarn(m, -30).first;
  EXPECT_DOUBLE_EQ(x0.inf, 0.5);
  // With alpha = beta = 0.17 per ms, tau is 1/(2*0.17) + 0.8 = 3.741 ms, the value the table has
  // for x at -5 mV.
  EXPECT_DOUBLE_EQ(x0.tau, 1 / 0.34 + 0.8);
}

// 0.0078125 is 2^-7, exact in binary, so no tolerance is needed.
TEST(TarnRates, AFactor) { EXPECT_EQ(A_factor_Tarn(0.5, 0.5), 0.0078125); }

TEST(TarnCurrents, KIsLinearInEachSteppedGate) {
  Model m = model_of("Tarn");
  const double V = -0.04;
  const GatePair g = KDR_rates_Tarn(m, -40);
  m.nn0 = 0.2;
  m.yK0 = 0.6;
  const double I = I_K_Tarn(m, V);
  // Both gates relax from their old values, and the current must use the results, not 0.2 and 0.6.
  const double x = 0.2 + (g.first.inf - 0.2) * relax_factor(m.dt, g.first.tau);
  const double y = 0.6 + (g.second.inf - 0.6) * relax_factor(m.dt, g.second.tau);
  EXPECT_DOUBLE_EQ(m.nn0, x);
  EXPECT_DOUBLE_EQ(m.yK0, y);
  EXPECT_DOUBLE_EQ(I, x * y * m.gK * (V - m.EK));
}

TEST(TarnCurrents, MIsTheSquareOfTheGateWithAPushTowardOne) {
  Model m = model_of("Tarn");
  const double V = -0.05, rate = 40;
  const GateRates g = M_rates_Tarn(m, -50);
  m.nM0 = 0.3;
  const double I = I_M_Tarn(m, V, rate);
  // Push and relaxation both start from the old gate, hence 0.7 = 1 - 0.3. With dt = 0.0001 s the
  // push is 0.155*0.004*0.7 = 0.000434.
  const double n = 0.3 + 0.155 * m.dt * rate * 0.7 + (g.inf - 0.3) * relax_factor(m.dt, g.tau);
  EXPECT_DOUBLE_EQ(m.nM0, n);
  EXPECT_DOUBLE_EQ(I, m.gKM * n * n * (V - m.EKM));
}

TEST(TarnCurrents, AhpTakesAForwardEulerStep) {
  Model m = model_of("Tarn");
  const double V = -0.035, rate = 40;  // w_inf = 0.5
  const double tau = 2000 / 4.3;
  m.wAHP0 = 0.1;
  const double I = I_AHP_Tarn(m, V, rate);
  // 0.9 is 1 - 0.1 and 0.4 is w_inf - 0.1; the factor 1000 turns dt into ms to match tau.
  const double w = 0.1 + 0.016 * m.dt * rate * 0.9 + (1000 * m.dt / tau) * 0.4;
  EXPECT_DOUBLE_EQ(m.wAHP0, w);
  EXPECT_DOUBLE_EQ(I, m.gAHP * w * (V - m.EAHP));

  // Unguarded: a step longer than tau_w passes beyond w_inf.
  m.dt = 1;  // 1000*dt/tau_w = 2.15
  m.wAHP0 = 0;
  (void)g_AHP_Tarn(m, -35, 0);
  // From 0 with no push, the step lands at 2.15*0.5 = 1.075.
  EXPECT_NEAR(m.wAHP0, 1000 / tau * 0.5, 1e-12);
  EXPECT_GT(m.wAHP0, 0.5);
}

TEST(TarnCurrents, SteadyStateSetsEveryGate) {
  Model m = model_of("Tarn");
  // u is formed by multiplying, not typed as -65.7, because the exact comparisons below depend on
  // identical rounding.
  const double V = -0.0657, u = 1000 * V;
  steady_Tarn(m, V);
  EXPECT_EQ(m.nn0, KDR_rates_Tarn(m, u).first.inf);
  EXPECT_EQ(m.yK0, KDR_rates_Tarn(m, u).second.inf);
  EXPECT_EQ(m.nA0, A_rates_Tarn(m, u).first.inf);
  EXPECT_EQ(m.lA0, A_rates_Tarn(m, u).second.inf);
  EXPECT_EQ(m.nM0, M_rates_Tarn(m, u).inf);
  EXPECT_EQ(m.wAHP0, AHP_rates_Tarn(u).inf);
}

// At steady state inf minus gate is exactly 0, so relaxation adds nothing; a nonzero rate would
// still push nM0 and wAHP0.
TEST(TarnCurrents, GatesStayAtSteadyStateWithRateZero) {
  for (const double V : {-0.09, -0.0657, -0.035, 0.0}) {
    Model m = model_of("Tarn");
    steady_Tarn(m, V);
    // A copy is needed because the calls below write the gates in m.
    const Model before = m;
    (void)I_K_Tarn(m, V);
    (void)I_M_Tarn(m, V, 0);
    (void)I_AHP_Tarn(m, V, 0);
    EXPECT_EQ(m.nn0, before.nn0) << V;
    EXPECT_EQ(m.yK0, before.yK0) << V;
    EXPECT_EQ(m.nM0, before.nM0) << V;
    EXPECT_EQ(m.wAHP0, before.wAHP0) << V;
  }
}

}  // namespace
}  // namespace rdsim::test
