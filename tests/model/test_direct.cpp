// The direct simulation beside the density model: its stationary rate against the exact rate of
// a leaky integrate-and-fire neuron, thread-count independence, the density model untouched,
// and the threshold and reset rules on hand-set neurons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "model/CellCurrents.h"
#include "model/direct/Direct.h"
#include "model/direct/DirectNeuron.h"
#include "model/HazardFormulas.h"
#include "model/WorkerPool.h"
#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/vector/VectorStep.h"
#include "support/IsaSupport.h"
#include "support/SpikeCounts.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

// Exact stationary rate (Hz) of a leaky integrate-and-fire neuron tau dV/dt = mu - V + noise
// with stationary standard deviation sigma, threshold theta, reset Vr, dead time t_ref:
// 1/rate = t_ref + tau sqrt(pi) * integral from (Vr-mu)/(sqrt2 sigma) to (theta-mu)/(sqrt2 sigma)
// of exp(u^2) erfc(-u) du (composite Simpson; the integrand is smooth and of moderate size here).
double lif_rate(double mu, double sigma, double theta, double Vr, double tau, double t_ref) {
  const double lo = (Vr - mu) / (std::sqrt(2.0) * sigma);
  const double hi = (theta - mu) / (std::sqrt(2.0) * sigma);
  const int n = 20000;
  const double h = (hi - lo) / n;
  auto f = [](double u) {
    if (u > -5) return std::exp(u * u) * std::erfc(-u);
    const double x2 = u * u;  // asymptotic series, relative error below 2e-5 here
    return (1 - 1 / (2 * x2) + 3 / (4 * x2 * x2) - 15 / (8 * x2 * x2 * x2)) / (-u * std::sqrt(M_PI));
  };
  double s = f(lo) + f(hi);
  for (int k = 1; k < n; ++k) s += f(lo + k * h) * (k % 2 ? 4 : 2);
  return 1 / (t_ref + tau * std::sqrt(M_PI) * s * h / 3);
}

TEST(LifRate, DeterministicLimitAndKnownValue) {
  // Small noise, suprathreshold drive: the noise-free period tau ln((mu-Vr)/(mu-theta)).
  const double tau = 0.02, mu = 0.03, theta = 0.02, Vr = 0.01;
  EXPECT_NEAR(lif_rate(mu, 1e-4, theta, Vr, tau, 0.002),
              1 / (0.002 + tau * std::log((mu - Vr) / (mu - theta))), 0.05);
  // mu = theta: the rate only comes from the noise; independent value from the Python code
  // (scipy erfcx and quad) used by the validation report.
  EXPECT_NEAR(lif_rate(0.02, 0.005, 0.02, 0.01, 0.02, 0.002), 32.782488, 1e-4);
}

// A Passive model with a constant stimulus and the direct simulation attached.
struct PassiveSetup {
  Model m = test::started_model();
  DirectSim d;
  PassiveSetup(int n_neurons, double dt, int n_steps) {
    set_HH_type(m, "Passive");
    apply_preset(m);
    m.dt = dt;
    m.n_steps = n_steps;
    m.t_ind = 10;  // the step lasts the whole run
    d.N = n_neurons;
    m.direct = &d;
  }
};

// The membrane's step is exact and a spike falls where the potential crossed within the step,
// so the rate has no error of order dt: at dt = 0.01 ms, and at dt = 0.1 ms for a neuron firing
// at 93 Hz (a reset at the end of the step of the crossing would lengthen every interval by
// about half a step: -0.47 %, more than ten standard errors here).
TEST(DirectSimulation, PassiveStationaryRateMatchesExactRate) {
  struct Case {
    double dt, I_ind;
    int neurons, steps, from_step;  // the steps before from_step carry the start from rest
  };
  const Case cases[] = {{1e-5, 400, 1000, 60000, 20000}, {1e-4, 700, 10000, 5000, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dt " << c.dt * 1000 << " ms, " << c.I_ind << " pA");
    PassiveSetup s(c.neurons, c.dt, c.steps);
    s.m.I_ind = c.I_ind;
    s.d.seed = 20261216;
    test::SpikeCountsAt hooks;
    hooks.at_step = c.from_step;
    run_simulation(s.m, hooks);

    const double T = (s.m.n_steps - hooks.at_step) * s.m.dt;
    const test::CountStats counts = test::counts_since(s.d, hooks.counts);
    const double rate = counts.mean / T;
    const double se = counts.se / T;

    const Model& m = s.m;
    const double mu = m.I_ind / (m.Square * 1e9) * m.tau_m / m.C_membr;  // V above rest
    const double exact =
        lif_rate(mu, m.sgm_V, m.ThrCorr + 0.01, m.Vreset - m.Vrest, m.tau_m, m.t_ref);
    EXPECT_GT(rate, 20);
    EXPECT_NEAR(rate, exact, 4 * se) << "exact " << exact << " Hz, standard error " << se;
    std::printf("direct %.3f Hz, exact %.3f Hz, standard error %.3f Hz\n", rate, exact, se);
  }
}

// Every value the density model writes, for a bit-wise comparison.
std::vector<double> density_state(const Model& m) {
  std::vector<double> v;
  for (const Profile* p : {&m.ro, &m.Hzrd, &m.V, &m.g_ph, &m.dVdt, &m.nn, &m.yK, &m.nA, &m.lA,
                           &m.nM, &m.wAHP, &m.VT})
    v.insert(v.end(), p->begin(), p->end());
  v.insert(v.end(), {m.nu, m.t, m.gL, m.VL, m.I_stim, m.tau_m});
  return v;
}

class RateHooks : public RunHooks {
 public:
  std::vector<double> nu;
  void plot_time_point(Model& m) override { nu.push_back(m.nu); }
};

TEST(DirectSimulation, DensityModelBitIdenticalBesideIt) {
  for (const char* type : {"Tarn", "Passive", "Destexhe"}) {
    Model plain = test::started_model();
    set_HH_type(plain, type);
    apply_preset(plain);
    plain.n_steps = 400;
    Model with = plain;
    DirectSim d;
    d.N = 3000;
    d.threads = 2;
    with.direct = &d;
    RateHooks h1, h2;
    run_simulation(plain, h1);
    run_simulation(with, h2);
    EXPECT_GT(d.steps_done, 0u);
    EXPECT_EQ(h1.nu, h2.nu) << type;
    EXPECT_EQ(density_state(plain), density_state(with)) << type;
  }
}

class SpikeHooks : public RunHooks {
 public:
  std::vector<std::int64_t> spikes;
  std::vector<std::vector<int>> raster;
  void plot_time_point(Model& m) override {
    spikes.push_back(m.direct->spikes);
    raster.push_back(m.direct->raster_fired);
  }
};

using test::IsaCap;

// Every value of every neuron after a run.
struct NeuronsAfterRun {
  std::vector<std::int64_t> spikes;
  std::vector<std::vector<int>> raster;
  std::vector<double> V, nn, yK, nA, lA, nM, wAHP, age;
  std::vector<std::int32_t> counts;
  int threads_in_use = 0;
};

NeuronsAfterRun run_neurons(const char* type, int n, std::uint64_t seed, int threads,
                            bool reference = false) {
  Model m = test::started_model_of(type);
  m.n_steps = 300;
  DirectSim d;
  d.N = n;
  d.seed = seed;
  d.threads = threads;
  d.raster_count = 1000;
  d.reference_path = reference;
  m.direct = &d;
  SpikeHooks h;
  run_simulation(m, h);
  return {h.spikes, h.raster, d.V,  d.nn,          d.yK,          d.nA, d.lA,
          d.nM,     d.wAHP,  d.age, d.spike_count, d.threads_in_use};
}

void expect_same_neurons(const NeuronsAfterRun& a, const NeuronsAfterRun& b,
                         const std::string& what) {
  EXPECT_EQ(a.spikes, b.spikes) << what;
  EXPECT_EQ(a.raster, b.raster) << what;
  EXPECT_EQ(a.counts, b.counts) << what;
  EXPECT_EQ(a.age, b.age) << what;
  // Bit for bit: the same operations on the same numbers in every lane and part.
  EXPECT_EQ(a.V, b.V) << what;
  for (auto g : {&NeuronsAfterRun::nn, &NeuronsAfterRun::yK, &NeuronsAfterRun::nA,
                 &NeuronsAfterRun::lA, &NeuronsAfterRun::nM, &NeuronsAfterRun::wAHP})
    EXPECT_EQ(a.*g, b.*g) << what;
}

TEST(DirectSimulation, SameSeedSameNeuronsWhateverTheThreadCountAndVectorWidth) {
  // Enough neurons for three threads; a count that leaves partial blocks and vectors.
  const int n = 3 * kDirectNeuronsPerThread + 13;
  const struct {
    VectorIsa isa;
    int threads;
  } against[] = {{VectorIsa::SSE2, 3}, {VectorIsa::AVX2, 2}, {VectorIsa::AVX512, 1},
                 {VectorIsa::AVX512, 3}};
  IsaCap restore;
  for (const char* type : {"Tarn", "Destexhe"}) {
    limit_step_isa(VectorIsa::SSE2);
    const NeuronsAfterRun one = run_neurons(type, n, 7, 1);
    std::int64_t total = 0;
    for (auto s : one.spikes) total += s;
    EXPECT_GT(total, 1000) << type;
    for (const auto& c : against) {
      limit_step_isa(c.isa);
      if (step_isa() != c.isa) continue;  // not on this processor
      const std::string what = std::string(type) + ", " + vector_isa_name(c.isa) + ", " +
                               std::to_string(c.threads) + " threads";
      const NeuronsAfterRun got = run_neurons(type, n, 7, c.threads);
      EXPECT_EQ(got.threads_in_use, c.threads) << what;
      expect_same_neurons(one, got, what);
    }
    // Another seed, other spikes.
    EXPECT_NE(run_neurons(type, n, 8, 1).spikes, one.spikes) << type;
  }
}

// The reference path keys its numbers in the same way: it too gives the same neurons for any
// thread count.
TEST(DirectSimulation, ReferencePathSameNeuronsWhateverTheThreadCount) {
  const int n = 2 * kDirectNeuronsPerThread + 5;
  const NeuronsAfterRun one = run_neurons("Chow", n, 11, 1, true);
  expect_same_neurons(one, run_neurons("Chow", n, 11, 2, true), "2 threads");
}

TEST(DirectSimulation, FewNeuronsWakeNoThread) {
  const struct {
    int n, threads, in_use;
  } cases[] = {
      {1000, 2, 1},
      {kDirectNeuronsPerThread - 1, 2, 1},
      {2 * kDirectNeuronsPerThread - 1, 2, 1},
      {2 * kDirectNeuronsPerThread, 2, 2},
      {3 * kDirectNeuronsPerThread - 1, 3, 2},
      {100000, 2, 2},
      {100000, 1, 1},
      // Every core (0) from kDirectParallelFrom neurons on, each thread with enough of them.
      {kDirectParallelFrom - 1, 0, 1},
      {kDirectParallelFrom, 0, std::min(available_cores(), kDirectParallelFrom / kDirectNeuronsPerThread)},
      {5 * kDirectNeuronsPerThread, 0, std::min(available_cores(), 5)},
  };
  for (const auto& c : cases) {
    Model m = test::started_model_of("Passive");
    m.n_steps = 3;
    DirectSim d;
    d.N = c.n;
    d.threads = c.threads;
    m.direct = &d;
    RunHooks none;
    run_simulation(m, none);
    EXPECT_EQ(d.threads_in_use, c.in_use) << c.n << " neurons, " << c.threads << " threads";
  }
}

// A Passive model after one step of a run, with nearly no noise, whose neurons the test then
// places by hand before stepping them once more.
struct HandSet {
  Model m = test::started_model();
  DirectSim d;
  HandSet(const char* type, int n, bool reference) {
    d.reference_path = reference;
    set_HH_type(m, type);
    apply_preset(m);
    m.sgm_V = 1e-12;
    m.I_ind = 0;
    m.n_steps = 1;
    d.N = n;
    m.direct = &d;
    RunHooks none;
    run_simulation(m, none);
    m.step_count = 2;
  }
  double theta() const { return m.Vrest + m.ThrCorr + 0.01; }
};

TEST(DirectSimulation, ThresholdAndResetRules) {
  for (bool reference : {false, true}) {
    SCOPED_TRACE(reference ? "reference path" : "vectorised passes");
    HandSet h("Passive", 4, reference);
    DirectSim& d = h.d;
    d.rule = DirectRule::Upward;
    const double th = h.theta();
    // 0: 1 uV below the threshold; 1 and 2: above it at the start of the step; 3: 0.5 mV below.
    d.V = {th - 1e-6, th + 0.0001, th + 0.002, th - 0.0005};
    d.age = {1, 1, 1, 1};
    // A stimulus that lifts neuron 3 by 0.6 mV in the step, against the leak.
    const double lift = 0.0006 + h.m.dt * (th - 0.0005 - h.m.Vrest) / h.m.tau_m;
    h.m.I_stim = lift * h.m.C_membr / h.m.dt;
    direct_step(d, h.m);
    // Neurons 0 and 3 cross upward and fire; 1 and 2 were above the threshold already (a
    // threshold that lies below a neuron does not fire it), whatever the step does to them.
    EXPECT_EQ(d.fired, (std::vector<std::uint8_t>{1, 0, 0, 1}));
    EXPECT_GT(d.V[1], th);
    // Reset at the crossing, about 5/6 of the way through the step: n_reset, and the rest of
    // the step from Vreset (ResetFallsWhereThePotentialCrossed).
    EXPECT_NEAR(d.V[3], h.m.Vreset, 1e-3);
    EXPECT_GT(d.age[3], 0);
    EXPECT_LT(d.age[3], h.m.dt / 2);
    EXPECT_EQ(d.nn[3], h.m.n_reset);
    EXPECT_EQ(d.spikes, 2);
    EXPECT_DOUBLE_EQ(d.nu_direct, 2 / (4 * h.m.dt));
    EXPECT_EQ(d.spike_count, (std::vector<std::int32_t>{1, 0, 0, 1}));

    // Without a stimulus a neuron just below the threshold falls back: with nearly no noise the
    // bridge gives it no crossing.
    d.V = {th - 1e-6, th - 1e-6, th - 1e-6, th - 1e-6};
    d.age = {1, 1, 1, 1};
    h.m.I_stim = 0;
    direct_step(d, h.m);
    EXPECT_EQ(d.spikes, 0);
  }
}

// Neurons that start a step 0.1 mV above the threshold, falling back under the leak: 0 has not
// turned since its spike, 1 has (it is armed).
TEST(DirectSimulation, RulesForNeuronsAboveTheThreshold) {
  struct Row {
    DirectRule rule;
    std::vector<std::uint8_t> fired;
  };
  const Row rows[] = {
      {DirectRule::Upward, {0, 0}},
      {DirectRule::Level, {1, 1}},
      {DirectRule::Repolarised, {0, 1}},
  };
  for (const Row& row : rows) for (bool reference : {false, true}) {
    SCOPED_TRACE(reference ? "reference path" : "vectorised passes");
    HandSet h("Passive", 2, reference);
    DirectSim& d = h.d;
    d.rule = row.rule;
    const double th = h.theta();
    d.V = {th + 0.0001, th + 0.0001};
    d.age = {1, 1};
    d.armed = {0, 1};
    h.m.I_stim = 0;
    direct_step(d, h.m);
    EXPECT_EQ(d.fired, row.fired) << direct_rule_name(row.rule);
    if (row.rule == DirectRule::Repolarised) {
      EXPECT_EQ(d.armed[0], 0);  // still falling: not armed
    }
  }
}

// Repolarised: a neuron is disarmed by its spike and armed again at the first step that starts
// with a rising (or flat) noise-free potential.
TEST(DirectSimulation, RepolarisedRuleArmsWhenThePotentialTurns) {
  for (bool reference : {false, true}) {
  SCOPED_TRACE(reference ? "reference path" : "vectorised passes");
  HandSet h("Passive", 2, reference);
  DirectSim& d = h.d;
  d.rule = DirectRule::Repolarised;
  const double th = h.theta();
  d.V = {th - 0.0001, th + 0.0001};
  d.age = {1, 1};
  d.armed = {1, 0};
  h.m.I_stim = 0.01 * h.m.C_membr / h.m.dt;  // a 10 mV push: both rise
  direct_step(d, h.m);
  EXPECT_EQ(d.fired, (std::vector<std::uint8_t>{1, 1}));
  EXPECT_EQ(d.armed, (std::vector<std::uint8_t>{0, 0}));  // disarmed by their spikes
  }
}

// Hazard: the neurons follow their noise-free potential and fire with probability
// 1 - exp(-H dt): never with both hazard terms off, always with a hazard far above 1/dt.
TEST(DirectSimulation, HazardRuleFollowsTheNoiseFreePotential) {
  struct Row {
    bool without_both;
    double above;  // V - threshold, V
    int fired;     // of 200 neurons
  };
  const Row rows[] = {{true, 0.005, 0}, {false, 0.005, 200}};
  for (const Row& row : rows) {
    HandSet h("Passive", 200, false);  // the hazard rule takes the reference path
    DirectSim& d = h.d;
    d.rule = DirectRule::Hazard;
    h.m.sgm_V = 0.002;
    h.m.without_A = h.m.without_F = row.without_both;
    const double V0 = h.theta() + row.above;
    d.V.assign(200, V0);
    d.age.assign(200, 1);
    h.m.I_stim = 0.01 * h.m.C_membr / h.m.dt;  // a 10 mV push: the F term is huge
    direct_step(d, h.m);
    EXPECT_EQ(d.spikes, row.fired) << row.without_both;
    if (row.fired == 0) {  // the exact step of the membrane, without any noise
      const double x = h.m.dt * h.m.gL / h.m.C_membr;
      const double E_eff = h.m.VL + h.m.I_stim / h.m.gL;
      EXPECT_NEAR(d.V[7], E_eff + (V0 - E_eff) * std::exp(-x), 1e-12);
    }
  }
}

// A passive membrane with a constant synaptic conductance 16 times its leak (tau_eff about
// tau_m/17, a few steps): the step is exact, so the noise-free potential follows
// E_eff + (V0 - E_eff) exp(-t/tau_eff) to rounding, where the forward-Euler step would be off
// by a few per cent of the distance; and the noise of one step has the exact variance
// 2 sgm_V^2/tau_m * tau_eff/2 * (1 - exp(-2 dt/tau_eff)).
TEST(DirectSimulation, ExactMembraneStepWithAConstantConductance) {
  for (bool reference : {false, true}) {
    SCOPED_TRACE(reference ? "reference path" : "vectorised passes");
    constexpr int kN = 20000;
    HandSet h("Passive", kN, reference);
    DirectSim& d = h.d;
    Model& m = h.m;
    m.ThrCorr = 1;  // nobody fires
    const double gL = m.gL;
    const double g_syn = 16 * gL;  // mS/cm²
    d.syn.count = 1;
    d.syn.g_nS[0] = g_syn * m.Square / 1e-6;
    d.syn.E[0] = 0;
    m.I_stim = 0.5 * gL * 0.01;  // mA/cm²: 5 mV above VL at the leak alone
    const double g_tot = gL + g_syn;
    const double E_eff = (m.I_stim + gL * m.VL + g_syn * 0.0) / g_tot;
    const double tau_eff = m.C_membr / g_tot;
    ASSERT_GT(m.dt / tau_eff, 0.1);

    const double V0 = m.Vrest;
    m.sgm_V = 0;
    d.V.assign(kN, V0);
    d.age.assign(kN, 1);
    for (int step = 1; step <= 5; ++step) {
      direct_step(d, m);
      const double exact = E_eff + (V0 - E_eff) * std::exp(-step * m.dt / tau_eff);
      EXPECT_NEAR(d.V[11], exact, 1e-12) << "step " << step;
    }
    EXPECT_EQ(d.spikes, 0);

    m.sgm_V = 0.002;
    d.V.assign(kN, E_eff);  // at the noise-free fixed point: only the noise moves it
    direct_step(d, m);
    double sum = 0, sum2 = 0;
    for (double v : d.V) {
      sum += v - E_eff;
      sum2 += (v - E_eff) * (v - E_eff);
    }
    const double var = sum2 / kN - (sum / kN) * (sum / kN);
    const double x = m.dt / tau_eff;
    const double exact_var = m.sgm_V * m.sgm_V / m.tau_m * tau_eff * -std::expm1(-2 * x);
    // The sample variance has a relative standard error sqrt(2/N) = 1 %; Euler's would be
    // 2 sgm_V^2 dt/tau_m, (2x)/(1 - exp(-2x)) - 1 above it.
    EXPECT_NEAR(var / exact_var, 1, 0.04);
    EXPECT_GT(2 * x / -std::expm1(-2 * x) - 1, 0.1);
  }
}

// With the potential held (a membrane capacitance so large that V does not move), every gate
// relaxes towards its steady value at that potential exactly, and stands half a step ahead of
// the potential: after k active steps a neuron that was active before holds the gate's value at
// k steps, one just reset (its first active step starts from the values the reset left, after
// t_ref when there is one) at k - 1/2. Within t_ref the gates do not move.
TEST(DirectSimulation, GatesRelaxExactlyHalfAStepAheadOfTheHeldPotential) {
  constexpr std::vector<double> DirectSim::*kGates[6] = {
      &DirectSim::nn, &DirectSim::yK, &DirectSim::nA, &DirectSim::lA, &DirectSim::nM,
      &DirectSim::wAHP};
  for (const char* type : {"Calmar", "Destexhe", "Chow", "Tarn"}) {
    for (bool reference : {false, true}) {
      SCOPED_TRACE(std::string(type) + (reference ? ", reference path" : ", vectorised passes"));
      HandSet h(type, 2, reference);
      DirectSim& d = h.d;
      Model& m = h.m;
      m.ThrCorr = 1;  // nobody fires
      m.C_membr *= 1e12;
      m.I_stim = 0;
      const double V = m.Vreset;
      const GateTargets tg = gate_targets(m, V);
      const GateChannels used = channels_in_use(m);
      const bool tarn = m.type == NeuronType::Tarn;
      // Neuron 0 has just been reset, neuron 1 has been active for a long time.
      d.V.assign(2, V);
      d.age = {0, 1};
      double start[6];
      for (int g = 0; g < 6; ++g) {
        start[g] = 0.5 * tg.r[g].inf + 0.25;
        for (auto& x : d.*kGates[g]) x = start[g];
      }
      const int t_ref_steps = static_cast<int>(std::lround(m.t_ref / m.dt));
      int first_active = 0;  // the step in which neuron 0's gates first moved
      for (int step = 1; step <= t_ref_steps + 6; ++step) {
        direct_step(d, m);
        ASSERT_EQ(d.spikes, 0);
        if (first_active == 0 && d.nn[0] != start[0]) first_active = step;
        for (int g = 0; g < 6; ++g) {
          if (!used.has_gate(g) || (g == 1 && !tarn)) continue;  // y: Tarn's delayed rectifier
          SCOPED_TRACE("gate " + std::to_string(g) + ", step " + std::to_string(step));
          const auto at = [&](double steps) {
            return tg.r[g].inf +
                   (start[g] - tg.r[g].inf) * std::exp(-steps * m.dt * 1000 / tg.r[g].tau);
          };
          EXPECT_NEAR((d.*kGates[g])[1], at(step), 1e-9);
          const double since = first_active == 0 ? 0 : step - first_active + 0.5;
          EXPECT_NEAR((d.*kGates[g])[0], since == 0 ? start[g] : at(since), 1e-9);
        }
      }
      // The first active step follows t_ref (to the step, as the age's sum rounds).
      EXPECT_NEAR(first_active, t_ref_steps + 1, 1);
      EXPECT_NEAR(d.V[0], V, 1e-9);
    }
  }
}

// The rate at dt 0.1 ms is that of dt 0.02 ms (the two runs' statistical error is about
// 0.3 %). Destexhe's delayed rectifier closes within a few tenths of a millisecond after every
// reset (gates a whole step ahead after the reset gave +1.7 %); Chow's threshold table is steep
// near dV/dt = 0, where a neuron meets a much lower threshold where it crosses than at the start
// of the step (the table's threshold at the start of the step gave -1.7 %).
TEST(DirectSimulation, RateConvergedInDt) {
  for (const char* type : {"Destexhe", "Chow"}) {
    const auto rate = [&](double dt) {
      Model m = test::started_model_of(type);
      DirectSim d;
      m.dt = dt;
      m.n_steps = static_cast<int>(std::lround(0.1 / dt));
      m.t_ind = 10;  // the stimulus lasts the whole run
      d.N = 10000;
      d.seed = 3;
      m.direct = &d;
      test::SpikeCountsAt hooks;
      hooks.at_step = m.n_steps / 2;
      run_simulation(m, hooks);
      return test::counts_since(d, hooks.counts).mean / (0.05);
    };
    const double coarse = rate(1e-4), fine = rate(2e-5);
    std::printf("%s: %.2f Hz at dt 0.1 ms, %.2f Hz at dt 0.02 ms\n", type, coarse, fine);
    EXPECT_GT(fine, 40) << type;
    EXPECT_NEAR(coarse / fine, 1, 0.008) << type;
  }
}

// A neuron that crosses its threshold a quarter of the way through a step (no noise: the
// crossing of the straight line from V0 to V1) is reset there: its age at the end of the step is
// the three quarters after it, its refractory time counts from it, and once that has passed the
// neuron follows its membrane from Vreset for the rest of the time, also within the step of the
// spike.
TEST(DirectSimulation, ResetFallsWhereThePotentialCrossed) {
  struct Case {
    double t_ref_steps;  // t_ref in steps
    int steps;           // steps stepped, the first the one of the spike
    double active;       // time (steps) the neuron then has followed its membrane since t_ref
  };
  const Case cases[] = {{0, 1, 0.75}, {0.5, 1, 0.25}, {0.75, 1, 0}, {2, 2, 0}, {2, 3, 0.75},
                        {2.5, 3, 0.25}, {0, 2, 1.75}};
  for (bool reference : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (reference ? "reference path" : "vectorised passes")
                                      << ", t_ref " << c.t_ref_steps << " steps, " << c.steps
                                      << " steps");
      HandSet h("Passive", 1, reference);
      Model& m = h.m;
      DirectSim& d = h.d;
      const double dt = m.dt;
      m.t_ref = c.t_ref_steps * dt;
      const double th = h.theta();
      // The step from V0 to V1 with the constant stimulus I: exact for the passive membrane.
      const double x = dt * m.gL / m.C_membr;
      const double V0 = th - 0.0001;
      m.I_stim = 0.0004 * m.C_membr / (dt * (1 - std::exp(-x)) / x) + m.gL * (V0 - m.VL);
      const auto after = [&](double from, double t) {
        const double E_eff = m.VL + m.I_stim / m.gL;
        return E_eff + (from - E_eff) * std::exp(-t * m.gL / m.C_membr);
      };
      ASSERT_NEAR(after(V0, dt), th + 0.0003, 1e-12);  // crosses at a quarter of the step
      d.V[0] = V0;
      d.age[0] = 1;
      direct_step(d, m);
      ASSERT_EQ(d.fired[0], 1);
      EXPECT_NEAR(d.age[0], 0.75 * dt, 1e-9 * dt);
      for (int step = 1; step < c.steps; ++step) {
        direct_step(d, m);
        ASSERT_EQ(d.fired[0], 0);
      }
      EXPECT_NEAR(d.age[0], (c.steps - 0.25) * dt, 1e-9 * dt);
      EXPECT_NEAR(d.V[0], after(m.Vreset, c.active * dt), 1e-8);
      EXPECT_EQ(d.spike_count[0], 1);
    }
}

// The time at which a neuron that fired crossed its threshold within the active part h of a
// step, drawn from the first passage of the Brownian bridge from V0 to V1: its mean and quartiles
// against those of the bridge's first-passage density, proportional to
// alpha t^-3/2 exp(-alpha²/(2 s2 t)) (h - t)^-1/2 exp(-beta²/(2 s2 (h - t))), integrated here
// by the midpoint rule, for a path that ends above the threshold and for one that crossed and
// came back (beta = |V1 - theta|), over a whole step and part of one.
TEST(DirectSimulation, CrossingTimeIsTheBridgesFirstPassage) {
  struct Case {
    double alpha, V1_minus_theta, part;  // V, V, h/dt
  };
  const Case cases[] = {{0.0002, 0.0001, 1}, {0.0001, 0.0004, 1}, {0.0003, -0.0001, 1},
                        {0.0001, -0.0002, 0.5}, {0.0005, 0.00005, 1}};
  neuron::StepConstants k{};
  k.dt = 1e-4;
  k.var = 0.002 * 0.002 * 2 * k.dt / 0.0144;  // sgm_V 2 mV, tau_m 14.4 ms
  k.var_rate = k.var / k.dt;
  const double s2 = k.var_rate;
  std::mt19937_64 gen(17);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alpha " << c.alpha << ", V1 - theta " << c.V1_minus_theta
                                    << ", h/dt " << c.part);
    const double h = c.part * k.dt;
    const double theta = 0, V0 = -c.alpha, V1 = c.V1_minus_theta;
    const double beta = std::fabs(V1 - theta);
    // The exact density on a fine grid: its mean and its quartiles.
    constexpr int kCells = 200000;
    std::vector<double> cdf(kCells + 1, 0.0);
    double total = 0, mean = 0;
    for (int i = 0; i < kCells; ++i) {
      const double t = (i + 0.5) / kCells * h;
      const double f = c.alpha * std::pow(t, -1.5) * std::exp(-c.alpha * c.alpha / (2 * s2 * t)) /
                       std::sqrt(h - t) * std::exp(-beta * beta / (2 * s2 * (h - t)));
      total += f;
      mean += f * t;
      cdf[i + 1] = total;
    }
    mean /= total;
    const auto quantile = [&](double q) {
      const auto at = std::lower_bound(cdf.begin(), cdf.end(), q * total) - cdf.begin();
      return static_cast<double>(at) / kCells * h;
    };
    constexpr int kDraws = 200000;
    std::vector<double> t(kDraws);
    double sum = 0, sum2 = 0;
    for (double& x : t) {
      x = neuron::crossing_time(k, theta, V0, V1, h, normal(gen), uniform(gen));
      ASSERT_GE(x, 0);
      ASSERT_LE(x, h);
      sum += x;
      sum2 += x * x;
    }
    const double m = sum / kDraws;
    const double se = std::sqrt((sum2 / kDraws - m * m) / kDraws);
    EXPECT_NEAR(m, mean, 4 * se) << "exact mean " << mean / h << " h";
    std::sort(t.begin(), t.end());
    for (double q : {0.25, 0.5, 0.75})
      EXPECT_NEAR(t[static_cast<std::size_t>(q * kDraws)], quantile(q), 0.01 * h) << q;
  }
  // Without noise, the straight line's crossing.
  k.var = k.var_rate = 0;
  EXPECT_DOUBLE_EQ(neuron::crossing_time(k, 0, -0.0003, 0.0001, k.dt, 1.5, 0.3), 0.75 * k.dt);
  // At or above the threshold at the start: the start.
  EXPECT_EQ(neuron::crossing_time(k, 0, 0.0001, 0.0002, k.dt, 0.5, 0.5), 0);
}

// For a threshold table, a neuron meets the threshold of the dV/dt it has where it crosses:
// its dV/dt falls by g = g_tot/C_membr for every volt it rises, so the threshold it meets is V*,
// V* - Vrest = VT(d - g (V* - V0)), below the table's threshold VT(d) of its dV/dt d at V0 where
// the table is steep (near dV/dt = 0). A Chow neuron without its potassium channel (g = gL/C)
// placed so that V* lies half way along its step, without noise: it fires, though it ends the
// step below VT(d).
TEST(DirectSimulation, TabledThresholdIsTheOneOfTheNeuronsOwnDvdtWhereItCrosses) {
  for (bool reference : {false, true}) {
    SCOPED_TRACE(reference ? "reference path" : "vectorised passes");
    HandSet h("Chow", 1, reference);
    Model& m = h.m;
    DirectSim& d = h.d;
    m.gK = 0;
    const double dt = m.dt;
    const double g = m.gL / m.C_membr;
    const ThresholdTable& tab = m.thr;
    const double d0 = 0.002;  // V/s
    const double x = dt * g;
    const double rise = d0 * dt * (1 - std::exp(-x)) / x;  // V1 - V0
    // V* - V0 = rise/2: its dV/dt there d0 - g rise/2, and V0 below it by rise/2.
    const double v0 = hazard::threshold_lookup(tab, d0 - g * rise / 2) + m.ThrCorr - rise / 2;
    const double V0 = m.Vrest + v0;
    const double Vstar = m.Vrest + hazard::effective_threshold(tab, hazard::bisections(tab.thr_points),
                                                               m.ThrCorr, v0, d0, g);
    const double table = m.Vrest + hazard::threshold_lookup(tab, d0) + m.ThrCorr;
    ASSERT_NEAR(Vstar - V0, rise / 2, 1e-3 * rise);
    ASSERT_GT(table, V0 + 2 * rise);  // the table's threshold at d0 lies far above the step
    m.I_stim = m.C_membr * d0 + m.gL * (V0 - m.VL);
    d.V[0] = V0;
    d.age[0] = 1;
    direct_step(d, m);
    EXPECT_EQ(d.fired[0], 1);
    EXPECT_NEAR(d.age[0], dt / 2, 1e-3 * dt);
  }
}

TEST(DirectSimulation, NoFiringWithinTheRefractoryPeriod) {
  for (bool reference : {false, true}) {
    SCOPED_TRACE(reference ? "reference path" : "vectorised passes");
    HandSet h("Chow", 2, reference);  // t_ref 1.4 ms
    DirectSim& d = h.d;
    h.m.fix_threshold = true;
    const double th = h.theta();
    d.V = {th - 0.0001, th - 0.0001};
    d.age = {h.m.t_ref - 2 * h.m.dt, h.m.t_ref + h.m.dt};
    h.m.I_stim = 0.01 * h.m.C_membr / h.m.dt;  // a 10 mV push in one step
    const double V0 = d.V[0];
    direct_step(d, h.m);
    EXPECT_EQ(d.fired, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(d.V[0], V0);  // refractory: the potential stays
  }
}

// Records, per neuron, the shortest time between two of its spikes, and checks after every step
// that no density cell within t_ref fires.
class RefractoryHooks : public RunHooks {
 public:
  std::vector<int> last_spike;
  int shortest_interval = 1 << 30;  // steps
  int refractory_cells = 0;
  bool cells_fired = false;
  void plot_time_point(Model& m) override {
    const DirectSim& d = *m.direct;
    last_spike.resize(static_cast<std::size_t>(d.N), -1);
    for (int j = 0; j < d.N; ++j) {
      if (!d.fired[static_cast<std::size_t>(j)]) continue;
      int& last = last_spike[static_cast<std::size_t>(j)];
      if (last >= 0) shortest_interval = std::min(shortest_interval, m.step_count - last);
      last = m.step_count;
    }
    refractory_cells = 0;
    for (int i = 1; i < m.Nts && i * m.dts <= m.t_ref; ++i) {
      ++refractory_cells;
      // (the depletion by a hazard of 0 leaves rounding: ro - exp(log ro))
      const auto c = static_cast<std::size_t>(i);
      if (m.Hzrd[c] * m.dt > 1e-12 * m.ro[c] + 1e-300) cells_fired = true;
    }
  }
};

// A refractory period given to Passive, whose preset has none, holds in the density model and in
// the direct simulation as it does for the types whose preset has one: a strong drive fires the
// neurons as soon as they may, never within t_ref, and no cell within t_ref fires.
TEST(DirectSimulation, RefractoryPeriodOfATypeWhosePresetHasNone) {
  for (double t_ref : {0.0, 0.005}) {
    SCOPED_TRACE(t_ref);
    PassiveSetup s(500, 1e-4, 600);
    s.m.I_ind = 2000;  // about 270 Hz without a refractory period
    s.m.t_ref = t_ref;
    RefractoryHooks hooks;
    run_simulation(s.m, hooks);
    const int t_ref_steps = static_cast<int>(std::lround(t_ref / s.m.dt));
    EXPECT_GT(hooks.shortest_interval, t_ref_steps);
    if (t_ref > 0) {
      EXPECT_EQ(hooks.refractory_cells, 5);  // cells of 1 ms
      EXPECT_FALSE(hooks.cells_fired);
      EXPECT_LT(s.m.nu, 1 / t_ref);
      EXPECT_LT(s.d.nu_smoothed, 1 / t_ref);
    } else {
      EXPECT_GT(s.d.nu_smoothed, 220);
    }
  }
}

// A neuron whose spike fell at the end of a step (age 0) stays refractory through the whole
// steps within t_ref, floor(t_ref/dt) of them, however its age (a sum of steps) rounds: twenty
// steps of 0.1 ms add up to a little more than 2 ms, fifty to exactly 5 ms. Pushed hard, it
// fires in the step after them, over the part of it after t_ref (half of it for 1.45 ms).
TEST(DirectSimulation, RefractoryPeriodLastsItsWholeNumberOfSteps) {
  struct Case {
    double t_ref_ms, dt_ms;
    int refractory_steps;
  };
  const Case cases[] = {{0, 0.1, 0},    {1, 0.1, 10},  {1.4, 0.1, 14}, {1.45, 0.1, 14},
                        {1.5, 0.1, 15}, {2, 0.1, 20},  {3, 0.1, 30},   {5, 0.1, 50},
                        {1, 0.05, 20},  {3, 0.05, 60}, {2, 0.02, 100}, {1.4, 0.2, 7}};
  for (bool reference : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (reference ? "reference path" : "vectorised passes")
                                      << ", t_ref " << c.t_ref_ms << " ms, dt " << c.dt_ms << " ms");
      HandSet h("Passive", 1, reference);
      DirectSim& d = h.d;
      h.m.dt = c.dt_ms / 1000;
      h.m.t_ref = c.t_ref_ms / 1000;
      h.m.I_stim = 0.05 * h.m.C_membr / h.m.dt;  // a 50 mV push in one step
      d.V[0] = h.m.Vreset;
      d.age[0] = 0;  // it has just fired
      int steps = 0;
      do {
        direct_step(d, h.m);
        ++steps;
      } while (d.fired[0] == 0 && steps < 1000);
      EXPECT_EQ(steps - 1, c.refractory_steps);
    }
}

TEST(DirectSimulation, TarnResetIncrementsItsOwnMAndAhpGates) {
  for (bool reference : {false, true}) {
    SCOPED_TRACE(reference ? "reference path" : "vectorised passes");
    HandSet h("Tarn", 1, reference);
    DirectSim& d = h.d;
    h.m.fix_threshold = true;
    d.V[0] = h.theta() - 0.0001;
    d.age[0] = 1;
    d.nM[0] = 0.2;
    d.wAHP[0] = 0.1;
    h.m.I_stim = 0.01 * h.m.C_membr / h.m.dt;
    // The gates relax first within the step; the increments act on the relaxed values.
    direct_step(d, h.m);
    ASSERT_EQ(d.fired[0], 1);
    EXPECT_EQ(d.V[0], h.m.Vreset);
    EXPECT_EQ(d.yK[0], h.m.yK_reset);
    EXPECT_EQ(d.nA[0], h.m.nA_reset);
    EXPECT_EQ(d.lA[0], h.m.lA_reset);
    EXPECT_NEAR(d.nM[0], 0.2 + 0.8 * 0.175, 0.01);
    EXPECT_NEAR(d.wAHP[0], 0.1 + 0.9 * 0.0177, 0.01);
  }
}

TEST(DirectSimulation, BridgeProbability) {
  // Both ends at distance x below the threshold: exp(-2 x^2 / (s2 dt)).
  EXPECT_DOUBLE_EQ(bridge_crossing_probability(1, 0.9, 0.9, 2, 0.01), std::exp(-2 * 0.01 / 0.02));
  EXPECT_DOUBLE_EQ(bridge_crossing_probability(1, 1, 0.5, 2, 0.01), 1);  // starts on it
  EXPECT_LT(bridge_crossing_probability(1, 0, 0, 2, 0.01), 1e-40);
}

TEST(DirectSimulation, RefusesNeuronCountsOutsideItsRange) {
  for (int n : {0, -5, kDirectMaxNeurons + 1}) {
    Model m = test::started_model();
    m.n_steps = 2;
    DirectSim d;
    d.N = n;
    m.direct = &d;
    RunHooks none;
    EXPECT_THROW(run_simulation(m, none), ModelError) << n;
  }
}

}  // namespace
}  // namespace rdsim
