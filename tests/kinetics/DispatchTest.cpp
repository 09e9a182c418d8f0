/*
 * Checks that the functions called for any neuron type pick the right per-type operation, with
 * exact equality wherever both sides should do the same arithmetic. Gate rates, conductance
 * factors, steady states, currents and the resting conductance are each tried over the menu's
 * types, mostly with one name outside it as well. Since currents and steady states write gates
 * into the Model, the Gates snapshot shows which ones changed. The last tests run init_run, where
 * the order of these steps decides the outcome.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "kinetics/HH_Chow.h"
#include "kinetics/HH_Tarn.h"
#include "kinetics/Kinetics.h"
#include "kinetics/KineticsTestModel.h"
#include "model/Numerics.h"
#include "model/Run.h"

namespace rdsim::test {
namespace {

// A type name outside the menu.
constexpr std::string_view kOther = "Hodgkin";

bool is_tarn(std::string_view type) { return type == "Tarn"; }

// No tolerance: a dispatched call should return the very numbers of the function it stands for.
void expect_same(const GateRates& a, const GateRates& b, const char* what) {
  EXPECT_EQ(a.tau, b.tau) << what;
  EXPECT_EQ(a.inf, b.inf) << what;
}

// Calmar, Passive and an unknown type share one rule, with half activation at 13 mV and tau never
// below 2 ms: at 60 mV the formula's 1.158 is raised to exactly 2, hence the tolerance of 0.
TEST(KdrGating, CommonRuleOfCalmarAndPassive) {
  const struct {
    double u;
    Approx tau, inf;
  } cases[] = {
      {13, {25, 1e-12}, {0.5, 1e-15}},
      {-60, {5.594, 0.0005}, {0.0003254, 0.00000005}},
      {60, {2, 0}, {0.9943, 0.00005}},  // the formula gives about 1.158 ms
      {200, {2, 0}, {1, 1e-8}},
  };
  for (const std::string_view type :
       {std::string_view("Calmar"), std::string_view("Passive"), kOther}) {
    Model m = model_of(type);
    m.V_shift = -60;  // the common rule ignores it
    for (const auto& c : cases) {
      // KDR_gating takes volts, so u is divided by 1000 here.
      const GateRates n = KDR_gating(m, c.u / 1000).first;
      EXPECT_NEAR(n.tau, c.tau.value, c.tau.tol) << type << " u " << c.u;
      EXPECT_NEAR(n.inf, c.inf.value, c.inf.tol) << type << " u " << c.u;
    }
  }
}

// Only Destexhe's activation is taken relative to V_shift; Chow and Tarn get the plain potential
// in mV.
TEST(KdrGating, ActivationFollowsTheTypesOwnGate) {
  for (const double V : {-0.08, -0.063, -0.04, 0.01}) {
    const Model destexhe = model_of("Destexhe");
    expect_same(KDR_gating(destexhe, V).first, n_rates_Destexhe(1000 * V - destexhe.V_shift),
                "Destexhe");
    const Model chow = model_of("Chow");
    expect_same(KDR_gating(chow, V).first, n_rates_Chow(1000 * V), "Chow");
    const Model tarn = model_of("Tarn");
    expect_same(KDR_gating(tarn, V).first, KDR_rates_Tarn(tarn, 1000 * V).first, "Tarn x");
    expect_same(KDR_gating(tarn, V).second, KDR_rates_Tarn(tarn, 1000 * V).second, "Tarn y");
  }
}

// Types without inactivation still return a pair, with the fixed values tau = 1 and inf = 0. That
// zero does not cancel their conductance, because KDR_factor ignores the second gate for them.
TEST(KdrGating, NoInactivationGateButForTarn) {
  for (const std::string_view type : kTypes) {
    if (is_tarn(type)) continue;
    const Model m = model_of(type);
    for (const double V : {-0.09, -0.0657, 0.0}) {
      const GateRates y = KDR_gating(m, V).second;
      EXPECT_EQ(y.tau, 1) << type;
      EXPECT_EQ(y.inf, 0) << type;
    }
  }
  const Model tarn = model_of("Tarn");
  EXPECT_EQ(KDR_gating(tarn, -0.068).second.tau, 300);
  EXPECT_NEAR(KDR_gating(tarn, -0.068).second.inf, 0.5, 1e-12);
}

// Tarn multiplies its two gates, 0.5 * 0.2 = 0.1; the other types take the fourth power of the
// first, 0.5^4 = 0.0625, and ignore the 0.2. A_factor does not depend on the type: 0.0078125 is
// 0.5^7.
TEST(ConductanceFactors, PerType) {
  for (const std::string_view type :
       {kTypes[0], kTypes[1], kTypes[2], kTypes[3], kTypes[4], kOther}) {
    const Model m = model_of(type);
    EXPECT_DOUBLE_EQ(KDR_factor(m, 0.5, 0.2), is_tarn(type) ? 0.1 : 0.0625) << type;
    EXPECT_EQ(A_factor(0.5, 0.5), 0.0078125);
  }
}

// These rates are not the ones that the currents step for the other types: I_M and I_AHP of
// Calmar, for example, use M_rates_CD and AHP_rates_CD.
TEST(PhaseSpaceGating, AMAndAhpAreTheTarnGatesForEveryType) {
  const Model tarn = model_of("Tarn");
  for (const std::string_view type :
       {kTypes[0], kTypes[1], kTypes[2], kTypes[3], kTypes[4], kOther}) {
    const Model m = model_of(type);
    for (const double V : {-0.08, -0.0657, -0.03}) {
      const double u = 1000 * V;
      expect_same(A_gating(m, V).first, A_rates_Tarn(tarn, u).first, "nA");
      expect_same(A_gating(m, V).second, A_rates_Tarn(tarn, u).second, "lA");
      expect_same(M_gating(m, V), M_rates_Tarn(tarn, u), "nM");
      expect_same(AHP_gating(m, V), AHP_rates_Tarn(u), "w");
    }
  }
}

// Single-cell gates, to see which ones an operation writes.
struct Gates {
  // Initialised by position, so the order of the fields must match the lists in the tests. The
  // comparison is exact and covers all six.
  double nn0, yK0, nA0, lA0, nM0, wAHP0;
  bool operator==(const Gates&) const = default;
};
Gates gates_of(const Model& m) { return {m.nn0, m.yK0, m.nA0, m.lA0, m.nM0, m.wAHP0}; }
void fill_gates(Model& m, double v) { m.nn0 = m.yK0 = m.nA0 = m.lA0 = m.nM0 = m.wAHP0 = v; }

// No steady value is negative, so a gate still at -1 was not written. At -60 mV the n gate's
// argument is 0 for Calmar (shift -60), 3 for Destexhe (shift -63) and -60 for Chow, which has no
// shift.
TEST(SteadyStates, WriteTheTypesGates) {
  const double V = -0.06;
  const struct {
    std::string_view type;
    Gates expected;  // -1: left as it was
  } cases[] = {
      {"Passive", {-1, -1, -1, -1, -1, -1}},
      {"Calmar", {n_rates_Calmar(0).inf, -1, -1, -1, -1, -1}},
      {"Destexhe", {n_rates_Destexhe(3).inf, -1, -1, -1, -1, -1}},
      {"Chow", {n_rates_Chow(-60).inf, -1, -1, -1, -1, -1}},
      {kOther, {-1, -1, -1, -1, -1, -1}},
  };
  for (const auto& c : cases) {
    Model m = model_of(c.type);
    fill_gates(m, -1);
    steady_states(m, V);
    EXPECT_TRUE(gates_of(m) == c.expected) << c.type;
  }
  Model tarn = model_of("Tarn");
  fill_gates(tarn, -1);
  steady_states(tarn, V);
  Model direct = tarn;
  steady_Tarn(direct, V);
  EXPECT_TRUE(gates_of(tarn) == gates_of(direct));
}

// Tarn gets the common M and AHP values here too; steady_states, called afterwards in a run,
// replaces them with its own.
TEST(SteadyStates, MAndAhpOfEveryTypeButChow) {
  const double V = -0.05, w = -50;
  const double nM = M_rates_CD(w).inf, wAHP = AHP_rates_CD(w).inf;
  for (const std::string_view type :
       {kTypes[0], kTypes[1], kTypes[2], kTypes[3], kTypes[4], kOther}) {
    Model m = model_of(type);
    fill_gates(m, -1);
    steady_M_AHP(m, V);
    const bool writes = type != "Chow" && type != kOther;
    EXPECT_EQ(m.nM0, writes ? nM : -1) << type;
    EXPECT_EQ(m.wAHP0, writes ? wAHP : -1) << type;
    EXPECT_EQ(m.nn0, -1) << type;
  }
}

TEST(Currents, DispatchPerType) {
  // Each dispatched current equals the per-type operation on a copy of the model.
  const double V = -0.055, rate = 30;
  for (const std::string_view type : kTypes) {
    Model m = model_of(type);
    m.gKM = 0.5;
    m.gAHP = 0.3;
    fill_gates(m, 0.25);
    // Copied before the first call, because each current steps its gate: both models must start
    // from the same 0.25.
    Model ref = m;
    const double IK = I_K(m, V), IM = I_M(m, V, rate), IAHP = I_AHP(m, V, rate);
    double refK = 0, refM = 0, refAHP = 0;
    if (type == "Passive") {
      refK = 0;
    } else if (type == "Chow") {
      refK = I_K_Chow(ref, V);
    } else if (is_tarn(type)) {
      refK = I_K_Tarn(ref, V);
    } else {
      refK = I_K_CD(ref, V);
    }
    if (is_tarn(type)) {
      refM = I_M_Tarn(ref, V, rate);
      refAHP = I_AHP_Tarn(ref, V, rate);
    } else {
      // Passive and Chow also come here: they differ from Calmar and Destexhe in the potassium
      // current, not in M and AHP.
      refM = I_M_CD(ref, V, rate);
      refAHP = I_AHP_CD(ref, V, rate);
    }
    EXPECT_EQ(IK, refK) << type;
    EXPECT_EQ(IM, refM) << type;
    EXPECT_EQ(IAHP, refAHP) << type;
    EXPECT_TRUE(gates_of(m) == gates_of(ref)) << type;
  }
}

TEST(Currents, PassiveHasNoDelayedRectifier) {
  Model m = model_of("Passive");
  // A large gK and an open gate, so the zero current can come only from the type. The gate must
  // not be stepped either.
  m.gK = 36;
  m.nn0 = 0.4;
  EXPECT_EQ(I_K(m, -0.03), 0);
  EXPECT_EQ(m.nn0, 0.4);
}

// An unknown type is no error: currents and resting conductance are 0 and the gates stay put, even
// with every conductance set to 1.
TEST(Currents, TypeOutsideTheMenuDoesNothing) {
  Model m = model_of(kOther);
  m.gK = m.gKM = m.gAHP = 1;
  fill_gates(m, 0.4);
  EXPECT_EQ(I_K(m, -0.03), 0);
  EXPECT_EQ(I_M(m, -0.03, 10), 0);
  EXPECT_EQ(I_AHP(m, -0.03, 10), 0);
  active_g_rest(m);
  EXPECT_EQ(m.g_act0, 0);
  EXPECT_TRUE(gates_of(m) == (Gates{0.4, 0.4, 0.4, 0.4, 0.4, 0.4}));
}

TEST(Currents, GatesStayAtRestWithRateZero) {
  // The resting sequence of a run: steady values first, then one step of each current.
  for (const std::string_view type : kTypes) {
    for (const double V : {-0.075, -0.06, -0.04}) {
      Model m = model_of(type);
      // This order matters for Tarn: steady_states must come second, or the common M value would
      // replace Tarn's own and the gate would drift in the step below.
      steady_M_AHP(m, V);
      steady_states(m, V);
      if (type == "Chow") {  // Chow has no steady state for these: place them by hand
        m.nM0 = M_rates_CD(1000 * V).inf;
        m.wAHP0 = AHP_rates_CD(1000 * V).inf;
      }
      const Gates before = gates_of(m);
      (void)I_K(m, V);
      (void)I_M(m, V, 0);
      (void)I_AHP(m, V, 0);
      EXPECT_TRUE(gates_of(m) == before) << type << " at " << V;
    }
  }
}

// Tarn squares its M gate, 5 * 0.3^2 = 0.45, where the others use it as it is, 5 * 0.3 = 1.5. Only
// Tarn counts gKA. The AHP term is the full 7 * 0.2, without the resting value that g_AHP_CD
// subtracts. Calmar thus gives 0.125 + 1.5 + 1.4 = 3.025.
TEST(ActiveGRest, SumPerType) {
  const struct {
    std::string_view type;
    double g_act0;
  } cases[] = {
      // gK = 2, gKA = 3, gKM = 5, gAHP = 7; nn0 = 0.5, yK0 = 0.4, nA0 = lA0 = 0.5, nM0 = 0.3,
      // wAHP0 = 0.2.
      {"Tarn", 2 * 0.5 * 0.4 + 3 * 0.0078125 + 5 * 0.09 + 7 * 0.2},
      {"Calmar", 2 * 0.0625 + 5 * 0.3 + 7 * 0.2},
      {"Destexhe", 2 * 0.0625 + 5 * 0.3 + 7 * 0.2},
      {"Chow", 2 * 0.0625 + 5 * 0.3 + 7 * 0.2},
      {"Passive", 0},
  };
  for (const auto& c : cases) {
    Model m = model_of(c.type);
    m.gK = 2;
    m.gKA = 3;
    m.gKM = 5;
    m.gAHP = 7;
    m.nn0 = 0.5;
    m.yK0 = 0.4;
    m.nA0 = m.lA0 = 0.5;
    m.nM0 = 0.3;
    m.wAHP0 = 0.2;
    // An impossible value, so Passive's 0 must have been written by the call.
    m.g_act0 = -1;
    active_g_rest(m);
    EXPECT_DOUBLE_EQ(m.g_act0, c.g_act0) << c.type;
  }
}

// init_run must leave Tarn on its own steady values. The inequality below makes this a real check:
// if both M curves agreed at Vrest, the first comparison could not tell which one was used.
TEST(RunStart, TarnRestsOnItsOwnMAndAhpGates) {
  Model m = model_of("Tarn");
  init_run(m);
  const double u = 1000 * m.Vrest;
  EXPECT_EQ(m.nM0, M_rates_Tarn(m, u).inf);
  EXPECT_EQ(m.wAHP0, AHP_rates_Tarn(u).inf);
  // The M gate differs from the one steady_M_AHP set; the two w_inf curves are the same.
  EXPECT_NE(m.nM0, M_rates_CD(u).inf);
  EXPECT_DOUBLE_EQ(m.g_act0, m.gK * m.nn0 * m.yK0 + m.gKA * A_factor(m.nA0, m.lA0) +
                                 m.gKM * m.nM0 * m.nM0 + m.gAHP * m.wAHP0);
}

// Neither steady_M_AHP nor steady_states writes Chow's M and AHP gates, so init_run's single step
// of the currents, at rate 0, relaxes them from 0.3 and 0.2 towards rest without reaching it.
TEST(RunStart, ChowMovesLeftoverMAndAhpGatesOneStep) {
  Model m = model_of("Chow");
  m.gKM = 0.4;  // the preset sets 0; a user may not
  m.gAHP = 0.3;
  m.nM0 = 0.3;  // left by an earlier run
  m.wAHP0 = 0.2;
  init_run(m);
  const double w = 1000 * m.Vrest;
  const GateRates M = M_rates_CD(w), AHP = AHP_rates_CD(w);
  const double nM = 0.3 + (M.inf - 0.3) * relax_factor(m.dt, M.tau);
  const double wAHP = 0.2 + (AHP.inf - 0.2) * relax_factor(m.dt, AHP.tau);
  EXPECT_DOUBLE_EQ(m.nM0, nM);
  EXPECT_DOUBLE_EQ(m.wAHP0, wAHP);
  EXPECT_EQ(m.nn0, n_rates_Chow(w).inf);
  const double n = m.nn0;
  // The sum uses the gates after that step. The n gate was placed at its steady value first, so
  // the step did not move it.
  EXPECT_DOUBLE_EQ(m.g_act0, m.gK * n * n * n * n + 0.4 * nM + 0.3 * wAHP);
}

}  // namespace
}  // namespace rdsim::test
