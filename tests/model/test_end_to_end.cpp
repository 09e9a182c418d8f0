// Whole default runs of every neuron type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "model/Model.h"
#include "model/Run.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

// A small threshold table: 10 mV at rest falling to 5 mV at fast depolarisation.
constexpr const char* kFixtureTable =
    "500 20 2 1 10 0.1\n"
    "500 15 3 2 8 1\n"
    "500 10 4 3 6 5\n"
    "500 8 5 4 5 20\n";

// The parameter is the name passed to set_HH_type, so each neuron type runs and reports as its own
// test case.
class DefaultRun : public ::testing::TestWithParam<const char*> {};

TEST_P(DefaultRun, CompletesAndFires) {
  test::ScopedWorkDir wd;
  test::write_file("set_VTh(dVdt)_Tarn.dat", kFixtureTable);
  test::write_file("set_VTh(dVdt)_Chow.dat", kFixtureTable);
  Model m = test::started_model();
  // The type has to be set first, because apply_preset works from the type in force.
  set_HH_type(m, GetParam());
  apply_preset(m);
  test::RecordingHooks hooks;
  run_simulation(m, hooks);
  // The default t_end of 0.1 s over dt of 0.0001 s gives 1000 steps, with one recorded rate per
  // step. The size check is fatal, so max_element below never dereferences the end of an empty
  // vector.
  ASSERT_EQ(m.step_count, 1000);
  ASSERT_EQ(hooks.nu.size(), 1000u);
  for (double nu : hooks.nu) {
    ASSERT_TRUE(std::isfinite(nu));
    ASSERT_GE(nu, 0);
  }
  const double peak = *std::max_element(hooks.nu.begin(), hooks.nu.end());
  EXPECT_GT(peak, 1) << "the population does not fire";
  double total = 0;
  // The sum runs through cell Nts itself, so it covers Nts + 1 cells. Density times cell width
  // adds up to the share of the population held in the profile, hence the ceiling of 1 plus a
  // rounding allowance.
  for (int i = 0; i <= m.Nts; ++i) total += m.ro[i] * m.dts;
  EXPECT_GT(total, 0.5);
  EXPECT_LE(total, 1 + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(EveryType, DefaultRun,
                         ::testing::Values("Passive", "Calmar", "Destexhe", "Chow", "Tarn"));

}  // namespace
}  // namespace rdsim
