// Runs outside the range where the scheme holds: refused before they start (a negative leak, a
// time step wider than a phase-space cell) or ended on a negative firing rate.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/RunChecks.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

constexpr const char* kTypeNamesForTests[] = {"Passive", "Calmar", "Destexhe", "Chow", "Tarn"};

int time_points(const test::RecordingHooks& h) {
  int n = 0;
  for (const auto& c : h.calls) n += c.what == "plot_time_point";
  return n;
}

// Runs m and returns the report of the RunRefused it must end with.
std::string refusal_of(Model& m, test::RecordingHooks& hooks) {
  try {
    run_simulation(m, hooks);
  } catch (const RunRefused& e) {
    return e.what();
  }
  ADD_FAILURE() << "the run was not refused";
  return {};
}

void expect_says(const std::string& what, std::initializer_list<const char*> words) {
  for (const char* w : words) EXPECT_NE(what.find(w), std::string::npos) << w << " in: " << what;
}

// The leak that balances the resting cell, C_membr/tau_m less the active conductances at rest,
// would be negative: the run does not start, nothing is recorded, and the report gives both
// sides of the balance and what to change.
TEST(ModelRange, NegativeLeakIsRefusedBeforeTheFirstStep) {
  struct Case {
    const char* type;
    std::function<void(Model&)> change;
  };
  const Case cases[] = {
      {"Calmar", [](Model& m) { m.gAHP = 1; }},
      {"Passive", [](Model& m) { m.gAHP = 2.3; }},
      {"Destexhe", [](Model& m) { m.tau_m = 1000; }},  // 1e6 ms
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Model m = test::started_model_of(c.type);
    c.change(m);
    m.t = 7;
    const Profile ro_before = m.ro;
    test::RecordingHooks hooks;
    const std::string what = refusal_of(m, hooks);
    expect_says(what, {"gL", "C_membr/tau_m", "negative", "mS/cm2", "gAHP", "tau_m", "C_membr"});
    EXPECT_EQ(time_points(hooks), 0);
    EXPECT_EQ(m.step_count, 0);
    EXPECT_EQ(m.t, 7);  // the steps never started
    EXPECT_EQ(m.ro, ro_before);
  }
  // The same types with their presets run.
  for (const char* type : {"Calmar", "Passive", "Destexhe"}) {
    Model m = test::started_model_of(type);
    m.n_steps = 3;
    test::RecordingHooks hooks;
    EXPECT_NO_THROW(run_simulation(m, hooks)) << type;
  }
}

// dt wider than the cell ts_end/Nts makes the explicit transport unstable; dt equal to it runs.
TEST(ModelRange, TimeStepWiderThanACellIsRefused) {
  struct Case {
    double dt, ts_end;
    int Nts;
    bool refused;
    const char* says;
  };
  const Case cases[] = {
      {0.0012, 0.1, 100, true, "dt = 1.2 ms"},
      {0.003, 0.1, 100, true, "at most 1 ms"},
      {0.001, 0.1, 100, false, ""},   // c = 1
      {0.0005, 0.05, 50, false, ""},  // c = 0.5
      {0.0006, 0, 0, false, ""},      // ts_end 0 -> 50 ms, Nts 0 -> 80: cells of 0.625 ms
      {0.0007, 0, 0, true, "50 ms / 80 = 0.625 ms"},
      {0.0006, 0.1, 200, true, "100 ms / 200 = 0.5 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dt) + " s, " + std::to_string(c.Nts) + " cells");
    Model m = test::started_model_of("Passive");
    m.dt = c.dt;
    m.ts_end = c.ts_end;
    m.Nts = c.Nts;
    m.n_steps = 2;
    test::RecordingHooks hooks;
    if (c.refused) {
      const std::string what = refusal_of(m, hooks);
      expect_says(what, {"dt", "ts_end/Nts", c.says});
      EXPECT_EQ(time_points(hooks), 0);
      EXPECT_EQ(m.step_count, 0);
    } else {
      EXPECT_NO_THROW(run_simulation(m, hooks));
      EXPECT_EQ(m.step_count, 2);
    }
  }
}

// Without voltage noise the density's hazard has no spread to divide by: sgm_V = 0 is refused
// before the first step, for every type, with the reason; the smallest noise runs.
TEST(ModelRange, NoVoltageNoiseIsRefusedForTheDensityModel) {
  for (const char* type : kTypeNamesForTests) {
    SCOPED_TRACE(type);
    Model m = test::started_model_of(type);
    m.sgm_V = 0;
    m.n_steps = 2;
    test::RecordingHooks hooks;
    expect_says(refusal_of(m, hooks), {"sgm_V = 0", "density model", "synaptic noise"});
    EXPECT_EQ(m.step_count, 0);
    EXPECT_THROW(check_run_can_go_on(m), RunRefused);
    m.sgm_V = 1e-6;
    EXPECT_NO_THROW(run_simulation(m, hooks));
    EXPECT_EQ(m.step_count, 2);
  }
}

// dt = 0.95 ms is a stable transport (c < 1) but too large a step for the Tarn cell's voltage
// equation: the rate turns negative after some twenty steps. The run ends there, before that
// step's voltage step and point; the earlier points stay.
TEST(ModelRange, NegativeRateEndsTheRunBeforeTheVoltageStep) {
  Model m = test::started_model_of("Tarn");
  m.dt = 0.00095;
  m.n_steps = 40;
  test::RecordingHooks hooks;
  const std::string what = refusal_of(m, hooks);
  ASSERT_GT(m.step_count, 1);
  EXPECT_EQ(time_points(hooks), m.step_count - 1);
  EXPECT_LT(m.nu, -1e-6);
  for (double nu : hooks.nu) EXPECT_GE(nu, 0);
  const std::string step = "step " + std::to_string(m.step_count) + ")";
  expect_says(what, {"The run ended at t = ", step.c_str(), "negative firing rate", "dt = 0.95 ms",
                     "fastest time constant"});
  // The voltage step of the last step did not run: for Tarn every voltage step places the
  // threshold marker, and so do the initial profiles.
  int markers = 0;
  for (const auto& c : hooks.calls) markers += c.what == "place_threshold_marker";
  EXPECT_EQ(markers, m.step_count);
}

TEST(ModelRange, RoundingLevelNegativeRatesPass) {
  Model m = test::started_model_of("Passive");
  m.t = 0.01;
  for (double nu : {0.0, -1e-12, -1e-9, -1e-6}) {
    m.nu = nu;
    EXPECT_NO_THROW(check_rate(m)) << nu;
  }
  for (double nu : {-1.01e-6, -3.6, -1e30}) {
    m.nu = nu;
    EXPECT_THROW(check_rate(m), RunRefused) << nu;
  }
}

// Every front end reports a ModelError; a refusal is one.
TEST(ModelRange, RefusalIsAModelError) {
  Model m = test::started_model_of("Calmar");
  m.gAHP = 1;
  test::RecordingHooks hooks;
  EXPECT_THROW(run_simulation(m, hooks), ModelError);
}

}  // namespace
}  // namespace rdsim
