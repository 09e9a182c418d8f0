// Runs that start from spread potentials: the direct simulation's neurons drawn from the seed
// (uniform or normal, the same whatever the thread count), the density placed over the ages of
// its initial trajectory with the same distribution of V, and refusals of a spread that
// cannot be drawn. Starting at rest is the default and is what every other test runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/Faults.h"
#include "model/InitialState.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/RunHooks.h"
#include "model/direct/Direct.h"
#include "model/ph_Volt.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

// A Passive population resting at -60 mV, reset to -60 mV, whose stimulus of the first step
// drives its trajectory from the reset up past -50 mV.
Model passive_driven() {
  Model m = test::started_model_of("Passive");
  m.Vrest = m.Vreset = -0.06;
  m.tau_m = 0.02;
  m.t_ref = 0.002;
  m.I_ind = 1000;
  m.t_ind = 10;
  m.n_steps = 1;
  return m;
}

struct Moments {
  double mean = 0, sd = 0, lo = 0, hi = 0;
};
Moments moments_of(const std::vector<double>& v) {
  Moments r;
  double s = 0, s2 = 0;
  for (double x : v) {
    s += x;
    s2 += x * x;
  }
  const double n = static_cast<double>(v.size());
  r.mean = s / n;
  r.sd = std::sqrt((s2 - n * r.mean * r.mean) / (n - 1));
  r.lo = *std::min_element(v.begin(), v.end());
  r.hi = *std::max_element(v.begin(), v.end());
  return r;
}

// The direct neurons' first potentials, before the first step moves them.
std::vector<double> initial_potentials_of(Model& m, int N, std::uint64_t seed, int threads) {
  DirectSim d;
  d.N = N;
  d.seed = seed;
  d.threads = threads;
  m.direct = &d;
  m.Nts = 100;
  m.dts = m.ts_end / m.Nts;
  init_run(m);
  direct_start(d, m);
  m.direct = nullptr;
  return d.V;
}

TEST(InitialState, DirectPotentialsHaveTheGivenSpread) {
  struct Case {
    InitialPotentials p;
    double mean, sd;
  };
  const Case cases[] = {
      {{InitialState::Uniform, -0.06, -0.05}, -0.055, 0.01 / std::sqrt(12.0)},
      {{InitialState::Normal, -0.058, 0.002}, -0.058, 0.002},
      {{InitialState::Normal, -0.058, 0}, -0.058, 0},
      {{InitialState::Rest, 0, 0}, -0.06, 0},
  };
  const int N = 40000;
  for (const Case& c : cases) {
    SCOPED_TRACE(initial_state_name(c.p.state));
    Model m = passive_driven();
    m.initial = c.p;
    const std::vector<double> V = initial_potentials_of(m, N, 5, 1);
    if (c.sd == 0) {
      for (double v : V) ASSERT_EQ(v, c.mean);
      continue;
    }
    const Moments mo = moments_of(V);
    EXPECT_NEAR(mo.mean, c.mean, 4 * c.sd / std::sqrt(N));
    EXPECT_NEAR(mo.sd, c.sd, 4 * c.sd / std::sqrt(2.0 * N));
    if (c.p.state == InitialState::Uniform) {
      EXPECT_GE(mo.lo, -0.06);
      EXPECT_LE(mo.hi, -0.05);
      // a tenth of the neurons in each tenth of the range
      std::vector<int> bins(10, 0);
      for (double v : V) ++bins[static_cast<std::size_t>(std::min(9.0, (v + 0.06) / 0.001))];
      for (int b : bins) EXPECT_NEAR(b, N / 10, 4 * std::sqrt(N / 10.0));
    }
    if (c.p.state == InitialState::Normal && c.p.b > 0) {
      // the share within one standard deviation
      const double within = static_cast<double>(std::count_if(V.begin(), V.end(), [&](double v) {
                              return std::fabs(v - c.p.a) < c.p.b;
                            })) / N;
      EXPECT_NEAR(within, std::erf(1 / std::sqrt(2.0)), 4 * std::sqrt(0.68 * 0.32 / N));
    }
  }
}

TEST(InitialState, SameSeedSamePotentialsWhateverTheThreadCount) {
  Model m = passive_driven();
  m.initial = {InitialState::Normal, -0.055, 0.003};
  const std::vector<double> one = initial_potentials_of(m, 30000, 9, 1);
  EXPECT_EQ(initial_potentials_of(m, 30000, 9, 4), one);
  EXPECT_NE(initial_potentials_of(m, 30000, 10, 1), one);
  // a neuron's potential is its own: the first neurons of a larger population are the same
  const std::vector<double> more = initial_potentials_of(m, 40000, 9, 3);
  EXPECT_TRUE(std::equal(one.begin(), one.end(), more.begin()));
}

// The density starts from the same distribution of V: the share of the density in cells whose
// potential lies below x is the initial share below x to within the share of one cell, the
// population is whole, and no neuron starts refractory.
TEST(InitialState, DensityPlacedOverTheTrajectoryHasTheSameDistribution) {
  const InitialPotentials spreads[] = {{InitialState::Uniform, -0.06, -0.05},
                                       {InitialState::Normal, -0.056, 0.0015}};
  for (const InitialPotentials& p : spreads) {
    SCOPED_TRACE(initial_state_name(p.state));
    Model m = passive_driven();
    m.initial = p;
    m.Nts = 400;
    m.ts_end = 0.1;
    test::RecordingHooks hooks;
    run_simulation(m, hooks);  // one step; the profiles are those the first step started from
    Model start = passive_driven();
    start.initial = p;
    start.Nts = 400;
    start.ts_end = 0.1;
    init_run(start);
    start.t = start.dt;
    start.step_count = 1;
    init_profiles(start);
    double total = 0, largest = 0;
    for (int i = 0; i <= start.Nts; ++i) {
      total += start.ro[static_cast<std::size_t>(i)] * start.dts;
      largest = std::max(largest, start.ro[static_cast<std::size_t>(i)] * start.dts);
      if (i * start.dts <= start.t_ref && i < start.Nts) {
        EXPECT_EQ(start.ro[static_cast<std::size_t>(i)], 0) << i;
      }
    }
    EXPECT_NEAR(total, 1, 1e-12);
    for (double x = -0.0605; x <= -0.0495; x += 0.0005) {
      double below = 0;
      for (int i = 0; i <= start.Nts; ++i)
        if (start.V[static_cast<std::size_t>(i)] < x) below += start.ro[static_cast<std::size_t>(i)] * start.dts;
      EXPECT_NEAR(below, initial_share_below(p, start.Vrest, x), largest + 1e-12) << x * 1000 << " mV";
    }
    EXPECT_GT(m.nu, 0);
  }
}

TEST(InitialState, SpreadsThatCannotBeDrawnAreRefusedBeforeTheRun) {
  const std::pair<InitialPotentials, const char*> cases[] = {
      {{InitialState::Uniform, -0.05, -0.06}, "low_mV -50 is above high_mV -60"},
      {{InitialState::Normal, -0.05, -0.001}, "sd_mV -1 must be at least 0"},
      {{InitialState::Uniform, -0.05, std::nan("")}, "must be finite"},
  };
  for (const auto& [p, says] : cases) {
    Model m = passive_driven();
    m.initial = p;
    test::RecordingHooks hooks;
    try {
      run_simulation(m, hooks);
      ADD_FAILURE() << says;
    } catch (const RunRefused& e) {
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
    }
    EXPECT_EQ(m.step_count, 0);
  }
}

}  // namespace
}  // namespace rdsim
