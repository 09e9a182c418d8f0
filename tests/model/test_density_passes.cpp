// The vectorised density step's hazard against the cell-by-cell one: the table lookups done in
// every lane give the same bits as the reference lookups for every input, edges and grid points
// included; and one density step from the same firing state gives every cell the same
// threshold to the bit (V* of the refined hazard included) and the same density and fired flux
// within the last bits of the vector library's exponentials and logarithms, for every type,
// both hazards, the options, cell counts that leave every remainder of a vector, and every
// instruction set this processor offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/HazardFormulas.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/RunHooks.h"
#include "model/Threshold.h"
#include "model/ph_Dens.h"
#include "model/vector/DensityPasses.h"
#include "model/vector/VectorStep.h"
#include "support/IsaSupport.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

// dV/dt values around every grid point of a table (on it, the doubles either side, between two
// points), below 0, at and past the top, and huge.
std::vector<double> rates_around_grid(const ThresholdTable& tab) {
  const double h = tab.thr_step;
  const int n = tab.thr_points;
  std::vector<double> v = {-1e300, -3.0, -0.0, 0.0, 1e-300, h / 3, 1e300,
                           std::numeric_limits<double>::max()};
  for (int j = 0; j <= n + 1; ++j) {
    const double y = j * j * h;
    for (double x : {y, std::nextafter(y, -1.0), std::nextafter(y, 1e300), y + (2 * j + 1) * h / 2})
      v.push_back(x);
  }
  return v;
}

using Pair = passes::Lanes<2>;

// Two values in the two lanes of a vector: each lane must stand on its own.
Pair::D pair(double a, double b) {
  Pair::D v;
  v[0] = a;
  v[1] = b;
  return v;
}

TEST(DensityPasses, ThresholdLookupInEveryLaneIsTheReferenceLookup) {
  for (const char* type : {"Chow", "Tarn"}) {
    Model m = test::started_model_of(type);
    (void)spike_threshold(m, 1, 1);  // loads the table
    const ThresholdTable& tab = m.thr;
    const double top = tab.thr_points * tab.thr_points * tab.thr_step;
    const std::vector<double> rates = rates_around_grid(tab);
    for (std::size_t k = 0; k < rates.size(); ++k) {
      const double a = rates[k], b = rates[rates.size() - 1 - k];
      const Pair::D got = passes::threshold_record_lanes<2>(tab.thr_table.data(), tab.thr_points,
                                                            tab.thr_step, top, pair(a, b)) /
                          1000;
      EXPECT_EQ(got[0], hazard::threshold_lookup(tab, a)) << type << " dV/dt " << a;
      EXPECT_EQ(got[1], hazard::threshold_lookup(tab, b)) << type << " dV/dt " << b;
    }
  }
}

TEST(DensityPasses, ErfLookupInEveryLaneIsTheReferenceLookup) {
  Model m = test::started_model();
  (void)erf_tab(m, 0.5);  // loads the table
  ASSERT_TRUE(m.erf.erf_valid);
  const ErfTable& e = *m.erf.table;
  const int n = e.erf_count;
  const double h = (e.x[n] - e.x[0]) / n;
  std::vector<double> xs = {-hazard::kErfTableEdge, hazard::kErfTableEdge, 0.0, -0.0};
  for (int j = 0; j <= n; ++j)
    for (double x : {e.x[j], std::nextafter(e.x[j], -3.0), std::nextafter(e.x[j], 3.0)})
      if (std::fabs(x) <= hazard::kErfTableEdge) xs.push_back(x);
  for (double x = -2.8; x <= 2.8; x += 0.0137) xs.push_back(x);
  for (std::size_t k = 0; k < xs.size(); ++k) {
    const double a = xs[k], b = xs[xs.size() - 1 - k];
    const Pair::D got = passes::erf_lookup_lanes<2>(e.x.data(), e.y.data(), n, h, pair(a, b));
    EXPECT_EQ(got[0], hazard::erf_lookup(e, a)) << a;
    EXPECT_EQ(got[1], hazard::erf_lookup(e, b)) << b;
  }
}

struct StepCase {
  const char* name;
  const char* type;
  HazardForm hazard = HazardForm::Described;
  bool without_A = false;
  bool fix_threshold = false;
  HazardNoise hazard_noise = HazardNoise::K;
  double sgm2_syn = 0;
  double syn_shift2 = 0;
  int TVD_on = 1;
};

// A firing population of the case with N cells, 150 steps after the start.
Model firing_state(const StepCase& c, int N) {
  Model m = test::started_model_of(c.type);
  m.Nts = N;
  m.hazard = c.hazard;
  m.without_A = c.without_A;
  m.fix_threshold = c.fix_threshold;
  m.hazard_noise = c.hazard_noise;
  m.sgm2_syn = c.sgm2_syn;
  m.syn_shift2 = c.syn_shift2;
  m.TVD_on = c.TVD_on;
  m.n_steps = 150;
  RunHooks none;
  run_simulation(m, none);
  m.hooks = nullptr;
  return m;
}

double largest(const Profile& p, int N) {
  double l = 0;
  for (int i = 0; i <= N; ++i) l = std::max(l, std::fabs(p[i]));
  return l;
}

const StepCase kStepCases[] = {
    {.name = "Passive", .type = "Passive"},
    {.name = "Calmar", .type = "Calmar"},
    {.name = "Destexhe", .type = "Destexhe"},
    {.name = "Chow", .type = "Chow"},
    {.name = "Tarn", .type = "Tarn"},
    {.name = "Passive_refined", .type = "Passive", .hazard = HazardForm::Refined},
    {.name = "Destexhe_refined", .type = "Destexhe", .hazard = HazardForm::Refined},
    {.name = "Chow_refined", .type = "Chow", .hazard = HazardForm::Refined},
    {.name = "Tarn_refined", .type = "Tarn", .hazard = HazardForm::Refined},
    {.name = "Chow_without_A", .type = "Chow", .without_A = true},
    {.name = "Tarn_refined_without_A", .type = "Tarn", .hazard = HazardForm::Refined,
     .without_A = true},
    {.name = "Tarn_fixed_threshold", .type = "Tarn", .fix_threshold = true},
    {.name = "Calmar_sqrt_k", .type = "Calmar", .hazard_noise = HazardNoise::SqrtK},
    {.name = "Chow_sqrt_k_first_order", .type = "Chow", .hazard_noise = HazardNoise::SqrtK,
     .TVD_on = 0},
    {.name = "Passive_refined_synaptic_noise", .type = "Passive", .hazard = HazardForm::Refined,
     .sgm2_syn = 4e-6},
    {.name = "Chow_refined_correlated_synaptic_noise", .type = "Chow",
     .hazard = HazardForm::Refined, .sgm2_syn = 4e-6, .syn_shift2 = 2e-6},
};

class DensityPassStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(DensityPassStep, SameThresholdsToTheBitAndSameDensities) {
  const StepCase& c = GetParam();
  test::IsaCap restore;
  for (int N : {1, 2, 7, 13, 100, 500}) {
    const Model start = firing_state(c, N);
    Model ref = start;
    ref.scalar_step = true;
    ref.t += ref.dt;
    ++ref.step_count;
    const double nu_ref = density_step(ref);
    ASSERT_GT(largest(ref.Hzrd, N), 0) << "the case must fire";
    for (VectorIsa isa : test::isas_here()) {
      limit_step_isa(isa);
      Model got = start;
      got.scalar_step = false;
      got.t += got.dt;
      ++got.step_count;
      const double nu = density_step(got);
      const std::string where =
          std::string(" Nts ") + std::to_string(N) + " (" + vector_isa_name(isa) + ")";
      for (int i = 1; i <= N; ++i) ASSERT_EQ(got.VT[i], ref.VT[i]) << "VT cell " << i << where;
      const double ro_scale = largest(ref.ro, N);
      const double H_scale = largest(ref.Hzrd, N);
      for (int i = 0; i <= N; ++i) {
        ASSERT_NEAR(got.ro[i], ref.ro[i], 1e-12 * ro_scale) << "ro cell " << i << where;
        ASSERT_NEAR(got.Hzrd[i], ref.Hzrd[i], 1e-9 * H_scale) << "Hzrd cell " << i << where;
      }
      EXPECT_NEAR(nu, nu_ref, 1e-9 * std::fabs(nu_ref)) << where;
    }
  }
}

// The synaptic noise's correlation lifts the threshold a neuron meets: the same state stepped
// with it fires less in every cell that fires, in the cell-by-cell and the vectorised step.
TEST(DensityPasses, CorrelatedSynapticNoiseFiresLess) {
  StepCase c{.name = "Passive", .type = "Passive", .hazard = HazardForm::Refined,
             .sgm2_syn = 4e-6};
  test::IsaCap restore;
  for (bool scalar : {true, false}) {
    const Model start = firing_state(c, 100);
    Model plain = start, lifted = start;
    lifted.syn_shift2 = 2e-6;  // V²: 1 mV over a spread of 2 mV
    for (Model* m : {&plain, &lifted}) {
      m->scalar_step = scalar;
      m->t += m->dt;
      ++m->step_count;
    }
    (void)density_step(plain);
    (void)density_step(lifted);
    const char* where = scalar ? "cell by cell" : "vectorised";
    EXPECT_LT(lifted.nu_fired, 0.9 * plain.nu_fired) << where;
    for (int i = 1; i <= 100; ++i) {
      if (plain.Hzrd[i] > 0) {
        ASSERT_LT(lifted.Hzrd[i], plain.Hzrd[i]) << where << " cell " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryTypeAndHazard, DensityPassStep, ::testing::ValuesIn(kStepCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rdsim
