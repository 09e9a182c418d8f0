// Profiles recorded at intervals: the interval in whole steps (to the nearest, halves to even,
// at least one, never due past the longest run), and the rows of a history whose phase space
// grew keep every row's own cells with NaN past them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "files/CsvExport.h"
#include "files/ProfileHistory.h"
#include "model/Model.h"
#include "model/Run.h"

namespace rdsim {
namespace {

TEST(ProfileHistory, IntervalInWholeSteps) {
  struct Case {
    double every_ms, dt_ms;
    int steps;
  };
  const Case cases[] = {
      {1, 0.1, 10},       {2.5, 0.1, 25},   {0.25, 0.1, 2},  // 0.25/0.1 is 2.4999999999999996
      {0.15, 0.1, 1},     {0.05, 0.1, 1},   {0.5, 1, 1},     // 0.15/0.1 is 1.4999999999999998;
      // halves go to the even neighbour, 0.5 -> 0 (then 1), 2.5 -> 2:
      {1.5, 1, 2},        {2.5, 1, 2},      {3.5, 1, 4},
      {1e-300, 0.1, 1},   {1, 0, 1},        {1, -0.1, 1},
      {1e300, 0.1, kMaxSteps + 1},  // past the longest run: no step is due
  };
  for (const Case& c : cases)
    EXPECT_EQ(profile_interval_steps(c.every_ms, c.dt_ms), c.steps) << c.every_ms << " / " << c.dt_ms;
}

TEST(ProfileHistory, RowsArePaddedToTheWidest) {
  auto m = std::make_unique<Model>();
  m->dts = 0x1p-10;  // exact in binary: t* = k * 0.9765625 ms
  m->Nts = 2;
  for (int k = 0; k < 4; ++k) m->ro[static_cast<std::size_t>(k)] = 10 + k;
  ProfileHistory h;
  h.take(*m, 0.5);
  m->Nts = 3;
  m->ro[0] = 20;
  h.take(*m, 1.0);
  std::size_t ro = 0;
  while (std::string(profile_columns()[ro].name) != "ro") ++ro;
  const std::vector<double> rows = h.padded(ro);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0], 10);
  EXPECT_EQ(rows[2], 12);
  EXPECT_TRUE(std::isnan(rows[3]));  // the first row had cells 0..2
  EXPECT_EQ(rows[4], 20);
  EXPECT_EQ(rows[7], 13);
  EXPECT_EQ(h.t_ms(), (std::vector<double>{0.5, 1.0}));
  EXPECT_EQ(h.tstar_ms(), (std::vector<double>{0, 0.9765625, 1.953125, 2.9296875}));
  m->step_count = 20;
  EXPECT_TRUE(profiles_due(*m, 10));
  EXPECT_FALSE(profiles_due(*m, 3));
  EXPECT_FALSE(profiles_due(*m, 0));
}

}  // namespace
}  // namespace rdsim
