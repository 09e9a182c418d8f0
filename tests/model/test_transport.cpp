// Initial profiles, density transport and hazard, voltage and gating transport.
#include <gtest/gtest.h>

#include <filesystem>

#include <cmath>
#include <numeric>
#include <thread>
#include <vector>

#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/ph_Dens.h"
#include "model/ph_Volt.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

// A run's start: init_run and the initial profiles, as the first step builds them.
void start_run(Model& m) {
  init_run(m);
  init_profiles(m);
}

double population(const Model& m) {
  double s = 0;
  for (int i = 0; i <= m.Nts; ++i) s += m.ro[i] * m.dts;
  return s;
}

// ---- initial profiles ----

TEST(InitProfiles, WholePopulationRestsInTheLastCell) {
  for (const char* type : {"Passive", "Calmar", "Destexhe", "Chow", "Tarn"}) {
    SCOPED_TRACE(type);
    Model m = test::started_model_of(type);
    start_run(m);
    const int N = m.Nts;
    EXPECT_DOUBLE_EQ(population(m), 1.0);
    EXPECT_EQ(m.ro[N], 1 / m.dts);
    EXPECT_EQ(m.V[0], m.Vreset);
    EXPECT_EQ(m.V[N], m.Vrest);
    EXPECT_EQ(m.dVdt[N], 0);
    EXPECT_DOUBLE_EQ(m.g_ph[N], m.C_membr / m.tau_m);
    // The resting cell's membrane equation balances.
    const double leak = m.gL * (m.V[N] - m.VL);
    const double active = (m.g_ph[N] - m.gL) * m.V[N];  // sum g*V of the active channels
    (void)active;
    double I = leak;
    I += m.gK * (type == std::string("Tarn") ? m.nn[N] * m.yK[N] : std::pow(m.nn[N], 4)) *
         (m.V[N] - m.EK);
    I += m.gKA * std::pow(m.nA[N], 4) * std::pow(m.lA[N], 3) * (m.V[N] - m.EKA);
    I += m.gKM * m.nM[N] * m.nM[N] * (m.V[N] - m.EKM);
    I += m.gAHP * m.wAHP[N] * (m.V[N] - m.EAHP);
    EXPECT_NEAR(I, 0, 1e-15);
    EXPECT_EQ(m.min_dVdt, 0.05);  // from the " min dV/dt" control
  }
}

TEST(InitProfiles, PassiveTrajectoryIsGeometric) {
  Model m = test::started_model_of("Passive");
  ASSERT_EQ(m.t_ref, 0);
  start_run(m);
  EXPECT_EQ(m.gL, m.C_membr / m.tau_m);
  EXPECT_EQ(m.VL, m.Vrest);
  const double q = 1 - m.dts / m.tau_m;
  for (int k = 1; k < m.Nts; ++k) {
    EXPECT_NEAR(m.V[k] - m.Vrest, std::pow(q, k) * (m.Vreset - m.Vrest), 1e-14) << k;
    EXPECT_DOUBLE_EQ(m.g_ph[k], m.gL);
  }
}

TEST(InitProfiles, SingleCell) {
  Model m = test::started_model_of("Tarn");
  m.Nts = 1;
  m.g_ph[0] = 11;
  m.dVdt[0] = 12;
  start_run(m);
  EXPECT_EQ(m.ro[0], 0);
  EXPECT_EQ(m.ro[1], 1 / m.dts);
  EXPECT_EQ(m.V[0], m.Vreset);
  EXPECT_EQ(m.V[1], m.Vrest);
  EXPECT_DOUBLE_EQ(m.g_ph[1], m.C_membr / m.tau_m);
  EXPECT_EQ(m.dVdt[1], 0);
  EXPECT_EQ(m.g_ph[0], 11);  // cell 0 of g_ph and dVdt is never written
  EXPECT_EQ(m.dVdt[0], 12);
}

TEST(InitProfiles, ZeroCellsAndZeroLengthTakeDefaults) {
  Model m = test::started_model_of("Passive");
  m.Nts = 0;
  m.ts_end = 0;
  start_run(m);
  EXPECT_EQ(m.Nts, 80);
  EXPECT_EQ(m.ts_end, 0.05);
  EXPECT_EQ(m.dts, 0.05 / 80);
}

TEST(InitProfiles, NtsOutsideTheProfilesIsRefused) {
  for (int n : {-1, 501}) {
    Model m = test::started_model_of("Passive");
    m.Nts = n;
    EXPECT_THROW(start_run(m), ModelError) << n;
  }
}

TEST(InitProfiles, RefractoryCellsKeepTheReset) {
  Model m = test::started_model_of("Tarn");  // t_ref 1.5 ms, dts 1 ms
  start_run(m);
  EXPECT_EQ(m.V[1], m.Vreset);
  EXPECT_EQ(m.dVdt[1], 0);
  EXPECT_EQ(m.nn[1], m.nn[0]);
  EXPECT_NE(m.V[2], m.Vreset);
  EXPECT_NE(m.dVdt[2], 0);

  Model m2 = test::started_model_of("Tarn");
  m2.t_ref = 2 * (m2.ts_end / m2.Nts);  // t* equal to t_ref is still refractory
  start_run(m2);
  EXPECT_EQ(m2.V[2], m2.Vreset);
  EXPECT_NE(m2.V[3], m2.Vreset);
}

TEST(InitProfiles, FirstTarnResetTakesGatesFromTheRestingCell) {
  Model m = test::started_model_of("Tarn");
  test::RecordingHooks hooks;
  m.hooks = &hooks;
  start_run(m);
  const int N = m.Nts;
  EXPECT_DOUBLE_EQ(m.nM[0], m.nM[N] + (1 - m.nM[N]) * 0.175);
  EXPECT_DOUBLE_EQ(m.wAHP[0], m.wAHP[N] + (1 - m.wAHP[N]) * 0.0177);
  EXPECT_EQ(m.yK[0], m.yK_reset);
  EXPECT_DOUBLE_EQ(hooks.marker_x, N * m.dts * 1000);
  EXPECT_EQ(hooks.marker_y, m.nM[N]);
}

// ---- density step ----

// A model whose profiles are built, ready for steps after the first.
Model stepping_model(const char* type) {
  Model m = test::started_model_of(type);
  start_run(m);
  m.step_count = 2;
  return m;
}

TEST(DensityStep, NobodyFiresWithBothTermsOff) {
  Model m = stepping_model("Passive");
  m.without_A = m.without_F = true;
  m.ro[0] = 50;
  const double c = m.dt / m.dts;
  for (int s = 0; s < 20; ++s) {
    const double before = m.ro[0];
    const double nu = density_step(m);
    EXPECT_NEAR(nu, before * (1 - c), 1e-9 * before);
  }
  for (int i = 1; i <= m.Nts; ++i) EXPECT_LT(std::fabs(m.Hzrd[i]), 1e-6);
}

TEST(DensityStep, CarryConservesThePopulation) {
  for (int tvd : {0, 1}) {
    Model m = stepping_model("Passive");
    m.without_A = m.without_F = true;
    m.TVD_on = tvd;
    for (int i = 0; i <= m.Nts; ++i) m.ro[i] = 5 + 4 * std::sin(0.3 * i);
    const double before = population(m);
    for (int s = 0; s < 50; ++s) (void)density_step(m);
    EXPECT_NEAR(population(m), before, 1e-12) << "TVD " << tvd;
  }
}

TEST(DensityStep, CourantOneShiftsByOneCell) {
  Model m = stepping_model("Passive");
  m.without_A = m.without_F = true;
  m.dt = m.dts;
  for (int i = 0; i <= m.Nts; ++i) m.ro[i] = 1 + i % 7;
  const Profile before = m.ro;
  (void)density_step(m);
  for (int i = 1; i < m.Nts; ++i) EXPECT_NEAR(m.ro[i], before[i - 1], 1e-12) << i;
  // Cell Nts has no outflow: it keeps its own density and gains its neighbour's.
  EXPECT_NEAR(m.ro[m.Nts], before[m.Nts] + before[m.Nts - 1], 1e-12);
}

TEST(DensityStep, TinyDensityEmptiesTheCell) {
  Model m = stepping_model("Passive");
  m.TVD_on = 0;
  m.dt = m.dts;  // each cell takes its left neighbour's density
  for (int i = 0; i <= m.Nts; ++i) m.ro[i] = 0;
  m.ro[9] = 5e-9;
  (void)density_step(m);
  EXPECT_EQ(m.ro[10], 0);
}

TEST(DensityStep, RefractoryAndYoungCells) {
  Model m = stepping_model("Tarn");
  m.fix_threshold = true;
  m.t_ref = 0.005;
  for (int i = 0; i <= m.Nts; ++i) {
    m.ro[i] = 10;
    m.dVdt[i] = 5;  // rising: an F term wherever it may act
    m.V[i] = m.Vrest + 0.009;
  }
  (void)density_step(m);
  for (int i = 1; i <= 5; ++i) EXPECT_LT(std::fabs(m.Hzrd[i]), 1e-9) << i;  // t* <= t_ref
  for (int i = 6; i <= 20; ++i) EXPECT_GT(m.Hzrd[i], 0) << i;
  // Below 8 ms only the F term acts: with dV/dt < 0 there is none.
  Model f = stepping_model("Tarn");
  f.fix_threshold = true;
  f.t_ref = 0;
  for (int i = 0; i <= f.Nts; ++i) {
    f.ro[i] = 10;
    f.dVdt[i] = -5;
    f.V[i] = f.Vrest + 0.009;
  }
  (void)density_step(f);
  for (int i = 1; i < 8; ++i) EXPECT_LT(std::fabs(f.Hzrd[i]), 1e-9) << i;
  EXPECT_GT(f.Hzrd[9], 0);
}

TEST(DensityStep, WithoutALiftsSmallRatesForTheThreshold) {
  Model m = stepping_model("Passive");
  m.without_A = true;
  m.dVdt[10] = -0.01;  // within -min_dVdt..min_dVdt
  m.dVdt[11] = -1;     // below -min_dVdt: stays
  for (int i : {10, 11}) {
    m.ro[i] = 10;
    m.V[i] = m.Vrest + 0.009;  // 1 mV below the fixed threshold
  }
  (void)density_step(m);
  EXPECT_EQ(m.dVdt[10], -0.01);  // the profile is not written
  EXPECT_GT(m.Hzrd[10], 0);  // an F term from the lifted rate
  EXPECT_LT(std::fabs(m.Hzrd[11]), 1e-9);
}

TEST(Hazard, Branches) {
  Model m = test::started_model();
  EXPECT_DOUBLE_EQ(hazard_F(m, 4.5), std::sqrt(2.0) * 4.5);
  EXPECT_EQ(hazard_F(m, -5.1), 0);
  EXPECT_NEAR(hazard_F(m, 0), std::sqrt(2 / M_PI), 1e-12);
  // At 2.8 the table gives way to the asymptotic erf: the factor steps down.
  EXPECT_NEAR(hazard_F(m, 2.8), 4.19, 0.01);
  EXPECT_NEAR(hazard_F(m, 2.8 + 1e-9), 3.96, 0.01);
  EXPECT_NEAR(hazard_F(m, 3.5), std::sqrt(2.0) * 3.5, 1e-9);  // asymptotic form continues it

  EXPECT_NEAR(hazard_A(2.5), 0.00248, 0.00002);
  EXPECT_NEAR(hazard_A(2.5 + 1e-9), 0.00190, 0.00002);
  EXPECT_NEAR(hazard_A(-4), 12.9, 0.05);
  EXPECT_EQ(hazard_A(-60), 0);
  EXPECT_DOUBLE_EQ(hazard_A(3), std::exp(6.286870461772 - 5.021314568377 * 3));
}

TEST(ErfTable, LookupFollowsTheShippedTable) {
  Model m = test::started_model();
  for (double x : {-2.8, -1.234, 0.0, 0.5, 2.0, 2.8})
    EXPECT_NEAR(erf_tab(m, x), std::erf(x), 1e-5) << x;
  EXPECT_DOUBLE_EQ(erf_tab(m, 3.1), erf_asympt(3.1));
  EXPECT_DOUBLE_EQ(erf_asympt(-3.0), -1 - std::exp(-9.0) / (-3.0 * std::sqrt(M_PI)));
  EXPECT_TRUE(m.erf.erf_loaded);
  EXPECT_EQ(m.erf.table->erf_count, 1000);
}

// Models that read the same pairs hold one copy, also when they load on several threads at
// once (a network's populations load theirs in their first steps on the pool); a table of other
// pairs is a copy of its own, and copies of a Model keep theirs.
TEST(ErfTable, ModelsThatReadTheSamePairsHoldOneCopy) {
  constexpr int kThreads = 8;
  std::vector<Model> models(kThreads, test::started_model());
  std::vector<std::thread> threads;
  for (Model& m : models) threads.emplace_back([&m] { (void)erf_tab(m, 0.5); });
  for (std::thread& t : threads) t.join();
  for (const Model& m : models) {
    ASSERT_TRUE(m.erf.erf_valid);
    EXPECT_EQ(m.erf.table.get(), models.front().erf.table.get());
  }
  const Model copy = models.front();
  EXPECT_EQ(copy.erf.table.get(), models.front().erf.table.get());
  {
    test::ScopedWorkDir wd;
    test::write_file("erfic.dat", "-2.8 -0.99\n-1.4 -0.5\n0 0\n1.4 0.25\n2.8 0.99\n");
    Model other = test::started_model();
    EXPECT_DOUBLE_EQ(erf_tab(other, 2.1), 0.62);
    EXPECT_NE(other.erf.table.get(), models.front().erf.table.get());
  }
  EXPECT_NEAR(erf_tab(models.back(), 2.1), std::erf(2.1), 1e-5);
}

// A table whose grid ends exactly at +-2.8: lookups at the ends stay inside it.
TEST(ErfTable, EdgesOfAMinimalGrid) {
  test::ScopedWorkDir wd;
  test::write_file("erfic.dat", "-2.8 -0.99\n-1.4 -0.5\n0 0\n1.4 0.25\n2.8 0.99\n");
  Model m = test::started_model();
  EXPECT_DOUBLE_EQ(erf_tab(m, 2.8), 0.99);
  EXPECT_DOUBLE_EQ(erf_tab(m, -2.8), -0.99);
  EXPECT_DOUBLE_EQ(erf_tab(m, 1.4), 0.25);  // a node: the interval to its left, same value
  EXPECT_DOUBLE_EQ(erf_tab(m, 2.1), 0.62);
}

TEST(ErfTable, BadFilesNameTheFile) {
  test::ScopedWorkDir wd;
  std::string many;
  for (int j = 0; j <= 1001; ++j) many += std::to_string(-3 + j * 0.006) + " 0\n";
  struct Case {
    std::string text;
    std::string problem;
  };
  const Case cases[] = {
      {"-3 -1\n", "fewer than 2 lines"},
      {"-3 -1\n0 x0\n3 1\n", "line 2"},
      {"-3 -1\n0 0\n3 1\n\n", "below 1 in size"},  // the empty last line ends the data
      // every node below 1, but the line at x = 2.8 rounds to 1
      {"-2.8 -0.25\n2.8 0.9999999999999999\n", "stay below 1 in size"},
      // a node off the grid within its slack carries the line past 1 at the grid's node
      {"-2.8 -0.9\n-0.0000025 0\n2.8 0.9999999\n", "stay below 1 in size"},
      {"-3 -1\n-1 0\n3 1\n", "off the uniform grid"},
      {"-2 -1\n0 0\n2 1\n", "does not cover"},
      {many, "more than 1001 lines"},
  };
  for (const Case& c : cases) {
    test::write_file("erfic.dat", c.text);
    Model m = test::started_model();
    try {
      (void)erf_tab(m, 0.1);
      ADD_FAILURE() << "no error for " << c.problem;
    } catch (const DataFileError& e) {
      // the full path of the file read
      EXPECT_NE(std::string(e.what()).find(std::filesystem::current_path().string() + "/erfic.dat"),
                std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
    }
  }
  test::remove_file("erfic.dat");
  Model missing = test::started_model();
  missing.data_dir = "/nonexistent";
  EXPECT_THROW((void)erf_tab(missing, 0.1), DataFileError);
}

// ---- voltage step ----

TEST(VoltageStep, PeakHazardCell) {
  struct Case {
    std::vector<double> hzrd;  // cells 0..Nts
    int expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0}, 4},          // nobody fires: the last cell
      {{9, 1, 3, 3, 2}, 2},          // lowest index of equal maxima; cell 0 never counts
      {{0, 1, 2, 3, 3}, 4},          // a maximum equal to cell Nts's keeps Nts
      {{0, -1, -2, -3, -4}, 1},      // negative values compare as they are
      {{0, 5}, 1},                   // Nts = 1
      {{0, 1, 3, 3 + 1e-10, 2}, 2},  // closer than 1e-9 of the peak: equal
      {{0, 1, 3, 3 + 1e-8, 3}, 4},
      {{0, 1, 3, 3.001, 2}, 3},      // a real difference
      {{0, 2e-9, 9e-9, 4e-9, 1e-9}, 4},  // rounding noise while nobody fires: equal
      {{0, 2e-9, 9e-7, 4e-9, 1e-9}, 2},  // a small hazard above the noise
  };
  for (const Case& c : cases) {
    Model m;
    m.Nts = static_cast<int>(c.hzrd.size()) - 1;
    for (std::size_t i = 0; i < c.hzrd.size(); ++i) m.Hzrd[i] = c.hzrd[i];
    EXPECT_EQ(peak_Hzrd_cell(m), c.expected);
  }
}

TEST(VoltageStep, CourantOneCarriesEverythingByOneCell) {
  Model m = stepping_model("Tarn");
  m.dt = m.dts;
  m.t_ref = 1;  // every cell refractory: no sources
  const Model before = m;
  voltage_step(m);
  EXPECT_EQ(m.tvd_coef, 0);
  for (int i = 2; i < m.Nts; ++i) {
    EXPECT_NEAR(m.V[i], before.V[i - 1], 1e-15) << i;
    EXPECT_NEAR(m.nA[i], before.nA[i - 1], 1e-15) << i;
    EXPECT_NEAR(m.wAHP[i], before.wAHP[i - 1], 1e-15) << i;
    EXPECT_EQ(m.dVdt[i], 0);
  }
  // Cell Nts is not carried and, refractory, has no source.
  EXPECT_EQ(m.V[m.Nts], before.V[m.Nts]);
  EXPECT_EQ(m.nn[m.Nts], before.nn[m.Nts]);
}

TEST(VoltageStep, FirstOrderLeavesSlopesAlone) {
  Model m = stepping_model("Tarn");
  m.TVD_on = 0;
  m.slope_V.fill(7);
  m.slope_nn.fill(7);
  voltage_step(m);
  EXPECT_EQ(m.slope_V[3], 7);
  EXPECT_EQ(m.slope_nn[3], 7);
}

TEST(VoltageStep, OtherTypesWriteOnlyVAndNnAtCellZero) {
  Model m = stepping_model("Destexhe");
  m.yK[0] = 0.9;
  m.nM[0] = 0.8;
  m.wAHP[0] = 0.7;
  test::RecordingHooks hooks;
  m.hooks = &hooks;
  voltage_step(m);
  EXPECT_EQ(m.V[0], m.Vreset);
  EXPECT_EQ(m.nn[0], m.n_reset);
  EXPECT_EQ(m.yK[0], 0.9);
  EXPECT_EQ(m.nM[0], 0.8);
  EXPECT_EQ(m.wAHP[0], 0.7);
  EXPECT_TRUE(hooks.calls.empty());  // no threshold marker
}

TEST(VoltageStep, StimulusIsOneValuePerStep) {
  Model m = stepping_model("Passive");
  m.t = 0.01;
  voltage_step(m);
  EXPECT_DOUBLE_EQ(m.I_stim, m.I_ind / (m.Square * 1e9));
  // Only cells past t_ref integrate it: Passive has t_ref 0, so cell Nts rises from rest.
  EXPECT_GT(m.V[m.Nts], m.Vrest);
}

}  // namespace
}  // namespace rdsim
