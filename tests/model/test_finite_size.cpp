// A finite population: the count drawn each step, the variances carried with the density, and
// the fluctuations of the rate against the direct simulation of as many neurons.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "model/direct/Direct.h"
#include "model/FiniteSize.h"
#include "model/Model.h"
#include "model/Run.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

// Ten cells after a step: cell i holds ro[i] and lost Hzrd[i]*dt in the step.
Model fixed_hazard_cells(int N, double lost_fraction) {
  Model m;
  m.Nts = 10;
  m.dts = 1e-3;
  m.dt = 1e-4;
  m.finite_size = N;
  m.finite_size_seed = 7;
  for (int i = 1; i <= m.Nts; ++i) {
    const double before = 0.1 / m.dts;  // a tenth of the population per cell
    m.Hzrd[i] = before * lost_fraction / m.dt;
    m.ro[i] = before - m.Hzrd[i] * m.dt;
  }
  m.ro[0] = 0;
  return m;
}

double lost_density(const Model& m) {
  double sum = 0;
  for (int i = 1; i <= m.Nts; ++i) sum += m.Hzrd[i] * m.dt;
  return sum;
}

TEST(FiniteSize, CountHasTheBinomialMeanAndVarianceOnAFixedHazard) {
  const int N = 1000;
  const double p = 0.02;
  double mean = 0, sq = 0;
  const int draws = 20000;
  for (int k = 0; k < draws; ++k) {
    Model m = fixed_hazard_cells(N, p);
    m.step_count = k;
    const double entered = finite_size_fired(m, lost_density(m));
    EXPECT_DOUBLE_EQ(m.fs_expected, N * p);  // every count known: no correction
    EXPECT_DOUBLE_EQ(entered * m.dts * N, static_cast<double>(m.fs_drawn));
    mean += m.fs_drawn;
    sq += static_cast<double>(m.fs_drawn) * m.fs_drawn;
  }
  mean /= draws;
  const double var = sq / draws - mean * mean;
  const double want_var = N * p * (1 - p);
  EXPECT_NEAR(mean, N * p, 4 * std::sqrt(want_var / draws));
  EXPECT_NEAR(var, want_var, 0.05 * want_var);
}

TEST(FiniteSize, NeuronsTheSurvivalMissesFireWithTheVarianceWeightedProbability) {
  // Cells 1..10 hold 50 neurons fewer than N; after the step's transport (Courant number 1:
  // every cell takes its left neighbour's variance) only cells 2 and 5 are uncertain, and they
  // fire with p = 0.1 and 0.3.
  const int N = 1000;
  Model m = fixed_hazard_cells(N, 0.0);
  m.dt = m.dts;
  const double per_cell = N * m.dts;
  const double before = (N - 50) / 10.0 / per_cell;
  const double p[] = {0, 0, 0.1, 0, 0, 0.3, 0, 0, 0, 0, 0};
  for (int i = 1; i <= m.Nts; ++i) {
    m.Hzrd[i] = p[i] * before / m.dt;
    m.ro[i] = (1 - p[i]) * before;
  }
  m.fs_var[1] = 40;
  m.fs_var[4] = 10;
  const double P = (0.1 * 40 + 0.3 * 10) / 50.0;
  const double want = per_cell * lost_density(m) + P * 50;
  (void)finite_size_fired(m, lost_density(m));
  EXPECT_NEAR(m.fs_expected, want, 1e-9 * want);
  // Each cell keeps (1-p)² v + p(1-p) m.
  const double mi = per_cell * before;
  EXPECT_NEAR(m.fs_var[2], 0.81 * 40 + 0.09 * mi, 1e-9 * mi);
  EXPECT_NEAR(m.fs_var[5], 0.49 * 10 + 0.21 * mi, 1e-9 * mi);
  EXPECT_EQ(m.fs_var[1], 0);
}

// The per-step rate (what entered the reset cell) and the population's expected size.
struct FiniteSizeRecord : RunHooks {
  std::vector<double> rate, neurons;
  void plot_time_point(Model& m) override {
    rate.push_back(m.nu_fired);
    double mass = 0;
    for (int i = 0; i <= m.Nts; ++i) mass += m.ro[i];
    neurons.push_back(mass * m.dts * (m.finite_size > 0 ? m.finite_size : 1));
  }
};

Model passive_drive(int N, std::uint64_t seed) {
  Model m = test::started_model_of("Passive");
  m.I_ind = 400;
  m.t_ind = 10;  // the step lasts the whole run
  m.dt = 1e-4;
  m.n_steps = 10000;
  m.finite_size = N;
  m.finite_size_seed = seed;
  return m;
}

struct Stats {
  double mean = 0, sd = 0;
};

// Mean and standard deviation over time of the rate in 1-ms bins, after the first 0.2 s.
Stats binned(const std::vector<double>& rate, double dt) {
  const int per_bin = static_cast<int>(std::lround(1e-3 / dt));
  const int from = static_cast<int>(std::lround(0.2 / dt));
  std::vector<double> bins;
  for (int b = from; b + per_bin <= static_cast<int>(rate.size()); b += per_bin)
    bins.push_back(std::accumulate(rate.begin() + b, rate.begin() + b + per_bin, 0.0) / per_bin);
  Stats s;
  for (double x : bins) s.mean += x;
  s.mean /= bins.size();
  for (double x : bins) s.sd += (x - s.mean) * (x - s.mean);
  s.sd = std::sqrt(s.sd / (bins.size() - 1));
  return s;
}

Stats run_rate(Model m) {
  FiniteSizeRecord rec;
  run_simulation(m, rec);
  return binned(rec.rate, m.dt);
}

TEST(FiniteSize, KeepsTheMeanRateAndThePopulationSize) {
  const Stats infinite = run_rate(passive_drive(0, 1));
  Model m = passive_drive(1000, 3);
  FiniteSizeRecord rec;
  run_simulation(m, rec);
  const Stats finite = binned(rec.rate, m.dt);
  EXPECT_NEAR(finite.mean, infinite.mean, 0.03 * infinite.mean);
  // The expected number of neurons wanders about N by the draws' imbalance only.
  double worst = 0, mean = 0;
  for (double n : rec.neurons) {
    worst = std::max(worst, std::fabs(n - 1000));
    mean += n;
  }
  mean /= rec.neurons.size();
  EXPECT_NEAR(mean, 1000, 5);
  EXPECT_LT(worst, 5 * std::sqrt(1000.0));
}

TEST(FiniteSize, FluctuationsShrinkAsOneOverRootN) {
  const Stats small = run_rate(passive_drive(100, 5));
  const Stats large = run_rate(passive_drive(10000, 5));
  EXPECT_NEAR(small.sd / large.sd, 10, 2.5);
}

TEST(FiniteSize, FluctuationsMatchTheDirectSimulationOfAsManyNeurons) {
  const int N = 1000;
  const Stats density = run_rate(passive_drive(N, 11));

  Model m = passive_drive(0, 1);
  DirectSim d;
  d.N = N;
  d.seed = 11;
  m.direct = &d;
  struct DirectRecord : RunHooks {
    DirectSim* d = nullptr;
    std::vector<double> rate;
    void plot_time_point(Model&) override { rate.push_back(d->nu_direct); }
  } rec;
  rec.d = &d;
  run_simulation(m, rec);
  const Stats direct = binned(rec.rate, m.dt);
  EXPECT_NEAR(density.mean, direct.mean, 0.06 * direct.mean);
  EXPECT_NEAR(density.sd, direct.sd, 0.1 * direct.sd);
}

TEST(FiniteSize, OneNeuronFiresWholeSpikesOnly) {
  Model m = passive_drive(1, 2);
  m.n_steps = 3000;
  FiniteSizeRecord rec;
  run_simulation(m, rec);
  int spikes = 0;
  for (double r : rec.rate) {
    ASSERT_TRUE(r == 0 || std::fabs(r * m.dt - 1) < 1e-9) << r;
    spikes += r > 0;
  }
  EXPECT_GT(spikes, 0);
}

TEST(FiniteSize, SameSeedSameRunOtherSeedOrStreamAnother) {
  auto rates = [](std::uint64_t seed, std::uint32_t stream) {
    Model m = passive_drive(500, seed);
    m.n_steps = 2000;
    m.finite_size_stream = stream;
    FiniteSizeRecord rec;
    run_simulation(m, rec);
    return rec.rate;
  };
  const std::vector<double> a = rates(9, 0);
  EXPECT_EQ(a, rates(9, 0));
  EXPECT_NE(a, rates(10, 0));
  EXPECT_NE(a, rates(9, 1));
}

}  // namespace
}  // namespace rdsim
