/*
 * Checks the gate rates of Calmar and Destexhe and the currents built on them, from lin_exp up to
 * I_K_CD, I_M_CD and I_AHP_CD. The rate functions take mV and give tau in ms, while the currents
 * take volts, hence the 1000 * V, less V_shift for the n gate. A current function first steps its
 * gate in the Model and then uses the new value, so the tests set the gate, make one call and look
 * at both results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

#include "kinetics/Kinetics.h"
#include "kinetics/KineticsTestModel.h"
#include "model/Numerics.h"

namespace rdsim::test {
namespace {

// At X = 0 the formula is 0/0 and its limit is Y. The result must be exactly Y, for a negative Y
// as well.
TEST(LinExp, ZeroNumeratorGivesY) {
  EXPECT_EQ(lin_exp(0, 10), 10);
  EXPECT_EQ(lin_exp(0, 5), 5);
  EXPECT_EQ(lin_exp(0, -9), -9);
}

// The smallest |X/Y| here is 1e-3, far above the 1e-6 at which the series takes over.
TEST(LinExp, AwayFromZeroIsTheFormula) {
  const struct { double X, Y; } cases[] = {{10, 10}, {-40, 9}, {25, 5}, {1e-3, 1}, {-1e-3, 1}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(lin_exp(c.X, c.Y), c.X / (std::exp(c.X / c.Y) - 1)) << c.X << ", " << c.Y;
}

TEST(LinExp, SeriesNearZeroJoinsTheFormula) {
  // X/(e^q - 1) = Y*(1 - q/2 + q^2/12 - ...): both sides of |q| = 1e-6 agree to about q^2.
  for (const double Y : {10.0, 5.0, 9.0, -9.0}) {
    // The values straddle the switch on both sides of zero. Just outside it, e^q - 1 has a
    // relative rounding error of about 1e-16/1e-6 = 1e-10, which the tolerance of 1e-9 covers.
    for (const double q :
         {-2e-6, -1.0001e-6, -0.9999e-6, -1e-9, 1e-9, 0.9999e-6, 1.0001e-6, 2e-6}) {
      const double X = q * Y;
      const double series = Y * (1 - q / 2 + q * q / 12);
      EXPECT_NEAR(lin_exp(X, Y), series, 1e-9 * std::fabs(Y)) << "Y " << Y << " q " << q;
    }
  }
}

TEST(CalmarDestexheRates, OpeningRateAtTheZeroOfLinExp) {
  // 0.01*L(0, 10) = 0.1 per ms for Calmar at u = 10; 0.032*L(0, 5) = 0.16 for Destexhe at 15.
  const GateRates calmar = n_rates_Calmar(10);
  // With inf = alpha/(alpha + beta) and tau = 1/(alpha + beta), the quotient inf/tau is the
  // opening rate alpha alone.
  EXPECT_NEAR(calmar.inf / calmar.tau, 0.1, 1e-14);
  const GateRates destexhe = n_rates_Destexhe(15);
  EXPECT_NEAR(destexhe.inf / destexhe.tau, 0.16, 1e-14);
}

TEST(CalmarDestexheRates, SteadyStateAtTheShiftedZero) {
  Model calmar = model_of("Calmar");  // V_shift = -60 mV
  // steady_CD takes volts: -0.06 V less the shift of -60 mV is u = 0, the argument given to
  // n_rates_Calmar below.
  steady_CD(calmar, -0.06);
  EXPECT_NEAR(calmar.nn0, 0.3177, 0.00005);
  EXPECT_NEAR(n_rates_Calmar(0).tau, 5.459, 0.0005);

  Model destexhe = model_of("Destexhe");  // V_shift = -63 mV
  steady_CD(destexhe, -0.063);
  EXPECT_NEAR(destexhe.nn0, 0.03770, 0.000005);
}

TEST(CalmarDestexheRates, MAndAhpAtTheirMidpoints) {
  const GateRates M = M_rates_CD(-30);  // alpha = beta = 0.9 per ms
  EXPECT_NEAR(M.tau, 1 / 1.8, 1e-12);
  EXPECT_NEAR(M.tau, 0.5556, 0.00005);
  EXPECT_DOUBLE_EQ(M.inf, 0.5);
  const GateRates AHP = AHP_rates_CD(-35);
  EXPECT_DOUBLE_EQ(AHP.tau, 400 / 4.3);
  EXPECT_NEAR(AHP.tau, 93.02, 0.005);
  EXPECT_DOUBLE_EQ(AHP.inf, 0.5);
}

// The gate starts at 0.1, away from its steady value, so a current computed from the old gate
// would differ. At -50 mV the rates are taken at u = 10 for Calmar and u = 13 for Destexhe.
TEST(CalmarDestexheCurrents, KStepsTheGateThenUsesItsFourthPower) {
  for (const char* type : {"Calmar", "Destexhe"}) {
    Model m = model_of(type);
    const double V = -0.05;
    const GateRates g = type == std::string_view("Calmar") ? n_rates_Calmar(1000 * V - m.V_shift)
                                                           : n_rates_Destexhe(1000 * V - m.V_shift);
    m.nn0 = 0.1;
    const double I = I_K_CD(m, V);
    const double n = 0.1 + (g.inf - 0.1) * relax_factor(m.dt, g.tau);
    EXPECT_DOUBLE_EQ(m.nn0, n) << type;
    EXPECT_DOUBLE_EQ(I, m.gK * n * n * n * n * (V - m.EK)) << type;
  }
}

TEST(CalmarDestexheCurrents, SpikePushHasNoGateFactor) {
  // At the steady state only the push moves the gate: 0.155*dt*rate for M, 0.028*dt*rate for AHP.
  Model m = model_of("Destexhe");
  const double V = -0.06, rate = 50;
  // Starting on the steady values makes the relaxation term zero, which leaves the push as the
  // whole change of each gate.
  m.nM0 = M_rates_CD(1000 * V).inf;
  m.wAHP0 = AHP_rates_CD(1000 * V).inf;
  const double nM = m.nM0, w = m.wAHP0;
  const double IM = I_M_CD(m, V, rate);
  EXPECT_NEAR(m.nM0 - nM, 0.155 * m.dt * rate, 1e-15);
  EXPECT_DOUBLE_EQ(IM, m.gKM * m.nM0 * (V - m.EKM));
  (void)I_AHP_CD(m, V, rate);
  EXPECT_NEAR(m.wAHP0 - w, 0.028 * m.dt * rate, 1e-15);
}

TEST(CalmarDestexheCurrents, AhpCountsFromItsRestingValue) {
  Model m = model_of("Calmar");
  m.gAHP = 0.6;
  // With the gate at its resting value and no spikes, w - w_rest is exactly 0, so the current is
  // too, whatever gAHP is.
  m.wAHP0 = AHP_rates_CD(1000 * m.Vrest).inf;
  EXPECT_EQ(I_AHP_CD(m, m.Vrest, 0), 0);
  // Away from rest the conductance is gAHP*(w - w_rest), w_rest taken at the Vrest in force.
  const double V = -0.04;
  m.wAHP0 = AHP_rates_CD(1000 * V).inf;
  const double g = g_AHP_CD(m, 1000 * V, 0);
  EXPECT_DOUBLE_EQ(g, 0.6 * (m.wAHP0 - AHP_rates_CD(1000 * m.Vrest).inf));
  // Only the reference moves: the gate already sits at its steady value for V and the rate is 0,
  // so the same w is now counted from -70 mV.
  m.Vrest = -0.07;
  EXPECT_DOUBLE_EQ(g_AHP_CD(m, 1000 * V, 0), 0.6 * (m.wAHP0 - AHP_rates_CD(-70).inf));
}

// The step adds (inf - gate) times a factor, exactly 0 when the gate equals inf, so the gates are
// compared without a tolerance.
TEST(CalmarDestexheCurrents, GatesStayAtSteadyStateWithRateZero) {
  for (const char* type : {"Calmar", "Destexhe"}) {
    for (const double V : {-0.09, -0.063, -0.06, -0.03, 0.02}) {
      Model m = model_of(type);
      steady_CD(m, V);
      m.nM0 = M_rates_CD(1000 * V).inf;
      m.wAHP0 = AHP_rates_CD(1000 * V).inf;
      const double nn = m.nn0, nM = m.nM0, w = m.wAHP0;
      (void)I_K_CD(m, V);
      (void)I_M_CD(m, V, 0);
      (void)I_AHP_CD(m, V, 0);
      EXPECT_EQ(m.nn0, nn) << type << " " << V;
      EXPECT_EQ(m.nM0, nM) << type << " " << V;
      EXPECT_EQ(m.wAHP0, w) << type << " " << V;
    }
  }
}

TEST(CalmarDestexheCurrents, LongStepLandsOnTheSteadyValue) {
  // 1000*dt/tau above 20: the relaxation factor is exactly 1.
  Model m = model_of("Calmar");
  m.dt = 0.2;  // 1000*dt/tau = 36.6
  // Far from the steady value of about 0.3177, so that one step has to cover the whole distance.
  m.nn0 = 0.9;
  (void)I_K_CD(m, -0.06);
  EXPECT_EQ(m.nn0, n_rates_Calmar(0).inf);
}

}  // namespace
}  // namespace rdsim::test
