// Numerical helpers, defaults and the per-type presets.
#include <gtest/gtest.h>

#include <cmath>

#include "model/Model.h"
#include "model/Numerics.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

TEST(Numerics, MaxMinTakeSecondOnTie) {
  EXPECT_EQ(real_max(1, 2), 2);
  EXPECT_EQ(real_max(3, 2), 3);
  EXPECT_EQ(real_min(1, 2), 1);
  EXPECT_EQ(int_min(5, 5), 5);
  EXPECT_EQ(int_min(-3, 4), -3);
  // b on a tie shows with signed zeros.
  EXPECT_TRUE(std::signbit(real_max(0.0, -0.0)));
  EXPECT_TRUE(std::signbit(real_min(0.0, -0.0)));
}

TEST(Numerics, McLimiter) {
  struct Case {
    double a, b, expected;
  };
  const Case cases[] = {{1, -1, 0}, {0, 5, 0}, {1, 3, 2}, {-1, -4, -2}, {1, 1.5, 1.25}, {-2, -2, -2}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(mc_limiter(c.a, c.b), c.expected) << c.a << ", " << c.b;
}

TEST(Numerics, ExpClampedAndRelaxFactor) {
  EXPECT_EQ(exp_clamped(-20.000001), 0.0);
  EXPECT_EQ(exp_clamped(-20), std::exp(-20.0));
  EXPECT_EQ(exp_clamped(20), std::exp(20.0));
  EXPECT_EQ(exp_clamped(25), std::exp(20.0));
  EXPECT_DOUBLE_EQ(relax_factor(0.0001, 0.1), 1 - std::exp(-1.0));
  EXPECT_EQ(relax_factor(0.001, 0.04), 1.0);  // exp_clamped(-25) = 0
}

TEST(Defaults, StartValues) {
  const Model m = test::started_model();
  EXPECT_EQ(m.HH_type, "Tarn");
  EXPECT_EQ(m.type, NeuronType::Tarn);
  EXPECT_EQ(m.Vrest, -0.0657);
  EXPECT_EQ(m.C_membr, 0.0007);
  EXPECT_EQ(m.tau_m, 0.0144);
  EXPECT_EQ(m.Square, 0.000527);
  EXPECT_EQ(m.gK, 0.76);
  EXPECT_EQ(m.gKA, 4.36);
  EXPECT_EQ(m.gKM, 0.76);
  EXPECT_EQ(m.gAHP, 0.6);
  EXPECT_EQ(m.EKM, -0.08);
  EXPECT_EQ(m.Vreset, -0.04);
  EXPECT_EQ(m.t_ref, 0.0015);
  EXPECT_EQ(m.rest_mode, 2);
  EXPECT_EQ(m.V_shift, 0);  // the Tarn type does not read it
  EXPECT_EQ(m.I_ind, 500);
  EXPECT_EQ(m.t_ind, 0.5);
  EXPECT_EQ(m.t_end, 0.1);
  EXPECT_EQ(m.dt, 0.0001);
  EXPECT_EQ(m.Nts, 100);
  EXPECT_EQ(m.ts_end, 0.1);
  EXPECT_EQ(m.sgm_V, 0.002);
  EXPECT_EQ(m.TVD_on, 1);
  EXPECT_EQ(m.FRT, 0);
  EXPECT_EQ(m.gL, 0);
  EXPECT_EQ(m.min_dVdt, 0);
}

// A type picked right after start-up: what its preset sets and what it keeps.
TEST(Presets, PickedAfterStartUp) {
  struct Case {
    const char* type;
    double gK, gKA, gKM, gAHP, Vrest, EK, EKM, n_reset, t_ref, Vreset, V_shift;
    int rest_mode;
  };
  const Case cases[] = {
      {"Passive", 0, 0, 0, 0, -0.0657, -0.07, -0.08, 0.262, 0, -0.0751, 0, 2},
      {"Calmar", 36, 0, 0, 0, -0.06, -0.077, -0.077, 0.262, 0, -0.06, -60, 2},
      {"Destexhe", 10, 0, 0.5, 0, -0.0657, -0.09, -0.08, 0.5, 0, -0.0657, -63, 2},
      {"Chow", 20, 0, 0, 0, -0.06, -0.08, -0.08, 0.45, 0.0014, -0.04, 0, 1},
      {"Tarn", 0.76, 4.36, 0.76, 0.6, -0.0657, -0.07, -0.08, 0.262, 0.0015, -0.04, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Model m = test::started_model();
    m.gL = 0.33;
    set_HH_type(m, c.type);
    apply_preset(m);
    EXPECT_EQ(m.gK, c.gK);
    EXPECT_EQ(m.gKA, c.gKA);
    EXPECT_EQ(m.gKM, c.gKM);
    EXPECT_EQ(m.gAHP, c.gAHP);
    EXPECT_EQ(m.Vrest, c.Vrest);
    EXPECT_EQ(m.EK, c.EK);
    EXPECT_EQ(m.EKM, c.EKM);
    EXPECT_EQ(m.EAHP, -0.07);
    EXPECT_EQ(m.n_reset, c.n_reset);
    EXPECT_EQ(m.t_ref, c.t_ref);
    EXPECT_EQ(m.Vreset, c.Vreset);
    EXPECT_EQ(m.V_shift, c.V_shift);
    EXPECT_EQ(m.rest_mode, c.rest_mode);
    // Only the Tarn preset sets these; only Chow sets gL.
    EXPECT_EQ(m.C_membr, 0.0007);
    EXPECT_EQ(m.Square, 0.000527);
    EXPECT_EQ(m.tau_m, 0.0144);
    EXPECT_EQ(m.gL, std::string(c.type) == "Chow" ? 0.1 : 0.33);
    // No preset touches the stimulus, numerics or threshold fields.
    EXPECT_EQ(m.I_ind, 500);
    EXPECT_EQ(m.sgm_V, 0.002);
    EXPECT_EQ(m.Nts, 100);
  }
}

TEST(Presets, KeptValuesFollowHistory) {
  Model m = test::started_model();
  m.tau_m = 0.02;
  m.C_membr = 0.001;
  set_HH_type(m, "Calmar");
  apply_preset(m);
  EXPECT_EQ(m.tau_m, 0.02);
  EXPECT_EQ(m.C_membr, 0.001);
  // Chow's rest_mode 1 does not outlive the next pick.
  set_HH_type(m, "Chow");
  apply_preset(m);
  EXPECT_EQ(m.rest_mode, 1);
  set_HH_type(m, "Destexhe");
  apply_preset(m);
  EXPECT_EQ(m.rest_mode, 2);
  // Destexhe keeps the Vrest in force (Chow's -60 mV) and resets to it.
  EXPECT_EQ(m.Vreset, -0.06);
  // Picking the type already in force applies its preset again.
  m.gK = 3;
  apply_preset(m);
  EXPECT_EQ(m.gK, 10);
}

TEST(Presets, TypeEnumFollowsName) {
  Model m;
  const std::pair<const char*, NeuronType> cases[] = {
      {"Passive", NeuronType::Passive}, {"Calmar", NeuronType::Calmar},
      {"Destexhe", NeuronType::Destexhe}, {"Chow", NeuronType::Chow},
      {"Tarn", NeuronType::Tarn}, {"tarn", NeuronType::Other}, {"", NeuronType::Other}};
  for (const auto& [name, type] : cases) {
    set_HH_type(m, name);
    EXPECT_EQ(m.HH_type, name);
    EXPECT_EQ(m.type, type) << name;
  }
}

}  // namespace
}  // namespace rdsim
