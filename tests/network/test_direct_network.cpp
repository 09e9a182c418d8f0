// The direct simulation of a network: both couplings give the same spikes for a seed on any
// number of threads; sparse coupling draws exactly K distinct partners per neuron (or each
// presynaptic neuron with probability p, without self-connections where asked), delivers each
// partner's spike D steps later with weight g and decays it with tau, and drives inputs as
// Poisson trains of rate K * rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "model/direct/Direct.h"
#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "network/Network.h"
#include "network/NetworkRun.h"
#include "support/TestSupport.h"

namespace rdsim::net {
namespace {

// I_ind, t_end and the neuron type vary between tests. n_steps is recomputed from t_end and dt
// because a preset's step count would not match the new end time. t_end is in seconds and has to
// equal the one given to set_time, since a network whose populations disagree with it on dt or
// t_end is refused.
Model population_model(const char* type, double I_ind, double t_end) {
  Model m = test::started_model_of(type);
  m.I_ind = I_ind;
  m.t_ind = 10;
  m.t_end = t_end;
  m.n_steps = steps_for(m.t_end, m.dt);
  return m;
}

// E drives I; I inhibits E; a Poisson input drives E.
Network e_i(double t_end) {
  // Populations and projections are used by index later, so the order of these calls matters: sims
  // follow E then I, and projections[0] is E->I. At dt = 0.1 ms the delays of 1, 0.5 and 2 ms are
  // 10, 5 and 20 steps, so each projection has its own delay length.
  Network net;
  set_time(net, 0.0001, t_end);
  add_population(net, "E", population_model("Passive", 350, t_end), 800);
  add_population(net, "I", population_model("Passive", 100, t_end), 200);
  connect(net, "E->I", "E", "I", synapse_of(Receptor::AMPA, 40, 0.8), 1);
  connect(net, "I->E", "I", "E", synapse_of(Receptor::GABA_A, 20, 1.0), 0.5);
  connect(net, "E->E", "E", "E", synapse_of(Receptor::NMDA, 10, 0.1), 2);
  add_input(net, "bg", "E", synapse_of(Receptor::AMPA, 50, 0.5), constant_rate(8));
  return net;
}

// Appends one count per population after each step, in the order of run.sims. Comparing two of
// these vectors therefore compares when and in which population spikes occur, where equal totals
// could hide a shift between steps.
struct Spikes : NetworkObserver {
  void step_done(const Network&, const NetworkRun& run) override {
    for (const auto& d : run.sims) counts.push_back(d->spikes);
  }
  std::vector<std::int64_t> counts;
};

TEST(DirectNetwork, SameSpikesOnAnyNumberOfThreads) {
  for (Coupling c : {Coupling::MeanField, Coupling::Sparse}) {
    std::vector<std::int64_t> first;
    for (int threads : {1, 3}) {
      Network net = e_i(0.04);
      NetworkRun run;
      run.direct.M = 1000;
      run.direct.seed = 42;
      run.direct.coupling = c;
      run.threads = threads;
      Spikes spikes;
      run_network(net, run, &spikes);
      const std::int64_t total = std::accumulate(spikes.counts.begin(), spikes.counts.end(), 0ll);
      ASSERT_GT(total, 50) << "the network fires";
      if (first.empty())
        first = spikes.counts;
      else
        EXPECT_EQ(spikes.counts, first) << (c == Coupling::Sparse ? "sparse" : "mean-field");
    }
    // Another seed, other spikes.
    Network net = e_i(0.04);
    NetworkRun run;
    run.direct.M = 1000;
    run.direct.seed = 43;
    run.direct.coupling = c;
    Spikes spikes;
    run_network(net, run, &spikes);
    EXPECT_NE(spikes.counts, first);
  }
}

TEST(DirectNetwork, SparsePartnersAreKDistinctNeuronsOfThePrePopulation) {
  struct Case {
    int n_pre, n_post;
    double K;
  };
  // The cases include the limits of drawing without repetition: K equal to the whole
  // pre-population (50 of 50), one short of it (999 of 1000), and a single partner.
  const Case cases[] = {{300, 100, 40}, {50, 80, 50}, {10, 5, 1}, {1000, 20, 999}};
  for (const Case& c : cases) {
    Network net;
    set_time(net, 0.0001, 0.001);
    add_population(net, "A", population_model("Passive", 0, 0.001), c.n_pre);
    add_population(net, "B", population_model("Passive", 0, 0.001), c.n_post);
    connect(net, "A->B", "A", "B", synapse_of(Receptor::AMPA, c.K, 1), 1);
    NetworkRun run;
    // With M equal to both sizes together, the direct neurons are exactly n_pre and n_post, which
    // the index checks below rely on.
    run.direct.M = c.n_pre + c.n_post;
    run.direct.coupling = Coupling::Sparse;
    run_network(net, run);
    const SparseProjection& p = run.sparse.projections[0];
    // Links are stored by presynaptic neuron: the targets of neuron i lie from first[i] up to, but
    // not including, first[i + 1]. The extra last entry closes the range of the last neuron.
    ASSERT_EQ(p.first.size(), static_cast<std::size_t>(c.n_pre) + 1);
    std::vector<std::set<int>> partners(static_cast<std::size_t>(c.n_post));
    std::size_t links = 0;
    for (int i = 0; i < c.n_pre; ++i)
      for (auto e = p.first[static_cast<std::size_t>(i)]; e < p.first[static_cast<std::size_t>(i) + 1]; ++e) {
        const int j = p.targets[static_cast<std::size_t>(e)];
        ASSERT_TRUE(j >= 0 && j < c.n_post);
        // insert reports false when i is already in the set of j, which is how a partner drawn
        // twice shows up.
        EXPECT_TRUE(partners[static_cast<std::size_t>(j)].insert(i).second) << "repeated partner";
        ++links;
      }
    // For the first case this is 100 * 40 = 4000 links. The total alone would allow one neuron too
    // many partners and another too few, so the sizes are also checked per neuron.
    EXPECT_EQ(links, static_cast<std::size_t>(c.n_post * c.K));
    for (const auto& s : partners) EXPECT_EQ(s.size(), static_cast<std::size_t>(c.K));
  }
}

// Every neuron's conductance against the recursion written out here from the presynaptic
// spikes the run produced: decayed with tau, each spike of a partner adding g D steps later.
TEST(DirectNetwork, SparseDeliveryFollowsThePartnersSpikes) {
  // Keeps a copy of each step's spike flags of A and conductances of B, so that index k - 1 holds
  // step k. B has a single synapse, so the first N entries of syn_g are its conductances, one per
  // neuron.
  struct Watch : NetworkObserver {
    void step_done(const Network&, const NetworkRun& run) override {
      const DirectSim& pre = *run.sims[0];
      fired.emplace_back(pre.fired.begin(), pre.fired.end());
      const DirectSim& post = *run.sims[1];
      g.emplace_back(post.syn_g.begin(), post.syn_g.begin() + post.N);
    }
    std::vector<std::vector<std::uint8_t>> fired;
    std::vector<std::vector<double>> g;
  };
  Network net;
  set_time(net, 0.0001, 0.02);
  add_population(net, "A", population_model("Passive", 600, 0.02), 200);
  add_population(net, "B", population_model("Passive", 0, 0.02), 30);
  connect(net, "A->B", "A", "B", synapse_of(Receptor::GABA_A, 25, 0.7), 0.3);
  NetworkRun run;
  run.direct.M = 230;
  run.direct.coupling = Coupling::Sparse;
  Watch w;
  run_network(net, run, &w);
  const SparseProjection& p = run.sparse.projections[0];
  // 0.3 ms at 0.1 ms per step. The literals 3 and 4 in the recursion below depend on this value.
  ASSERT_EQ(p.D, 3);
  // Turns the storage by presynaptic neuron around into a list of partners for each of the 30
  // neurons of B.
  std::vector<std::vector<int>> partners(30);
  for (int i = 0; i < 200; ++i)
    for (auto e = p.first[static_cast<std::size_t>(i)]; e < p.first[static_cast<std::size_t>(i) + 1]; ++e)
      partners[static_cast<std::size_t>(p.targets[static_cast<std::size_t>(e)])].push_back(i);
  // The GABA_A default tau of 10 ms in seconds, giving about 0.990 per step.
  const double decay = std::exp(-0.0001 / 0.010);
  long arrivals = 0;
  for (int j = 0; j < 30; ++j) {
    double g = 0;
    // k counts steps from 1 while the records count from 0, so step k - 3 is fired[k - 4]: a spike
    // in step 1 arrives in step 4. The test k > 3 also keeps the unsigned index from wrapping.
    // Decay comes before the arrivals, so a spike counts with its full 0.7 in the step it arrives.
    for (std::size_t k = 1; k <= w.g.size(); ++k) {
      g *= decay;
      if (k > 3)
        for (int i : partners[static_cast<std::size_t>(j)])
          if (w.fired[k - 4][static_cast<std::size_t>(i)]) {
            g += 0.7;
            ++arrivals;
          }
      ASSERT_NEAR(w.g[k - 1][static_cast<std::size_t>(j)], g, 1e-12) << "neuron " << j << " step " << k;
    }
  }
  // Zero conductances would match the recursion trivially, so enough spikes must have been
  // delivered.
  EXPECT_GT(arrivals, 100);
}

// Poisson input: over neurons and steps, the mean conductance approaches
// g * K * rate * dt / (1 - exp(-dt/tau)).
TEST(DirectNetwork, SparseInputIsPoissonOfRateKTimesRate) {
  struct Mean : NetworkObserver {
    void step_done(const Network&, const NetworkRun& run) override {
      if (run.step_count <= 500) return;  // after 10 tau
      const DirectSim& d = *run.sims[0];
      for (int j = 0; j < d.N; ++j) sum += d.syn_g[static_cast<std::size_t>(j)];
      n += d.N;
    }
    double sum = 0;
    long n = 0;
  };
  struct Case {
    double K, rate_Hz;
  };
  // means 0.01, 0.4, 10 and 30 (the largest drawn by inversion) per step
  for (const Case& c : {Case{20, 5}, Case{400, 10}, Case{5000, 20}, Case{30000, 10}}) {
    Network net;
    set_time(net, 0.0001, 0.1);
    add_population(net, "A", population_model("Passive", 0, 0.1), 2000);
    add_input(net, "in", "A", synapse_of(Receptor::AMPA, c.K, 0.2), constant_rate(c.rate_Hz));
    NetworkRun run;
    run.direct.M = 2000;
    run.direct.coupling = Coupling::Sparse;
    Mean mean;
    run_network(net, run, &mean);
    const double expected = 0.2 * c.K * c.rate_Hz * 0.0001 / (1 - std::exp(-0.0001 / 0.005));
    EXPECT_NEAR(mean.sum / mean.n, expected, 0.02 * expected) << "K " << c.K;
  }
}

// What the membrane sees of a sparse input is each conductance's mean over the step, so over
// neurons and steps its mean is g * K * rate * tau exactly, not the value just after the step's
// arrivals (1 % above it for AMPA at dt 0.1 ms).
TEST(DirectNetwork, SparseMembraneConductanceHasTheExactMean) {
  struct Mean : NetworkObserver {
    void step_done(const Network&, const NetworkRun& run) override {
      if (run.step_count <= 500) return;  // after 10 tau
      const DirectSim& d = *run.sims[0];
      for (int j = 0; j < d.N; ++j) sum += d.syn_g[static_cast<std::size_t>(j)] * d.syn_g_mean[0];
      n += d.N;
    }
    double sum = 0;
    long n = 0;
  };
  Network net;
  set_time(net, 0.0001, 0.1);
  add_population(net, "A", population_model("Passive", 0, 0.1), 4000);
  add_input(net, "in", "A", synapse_of(Receptor::AMPA, 5000, 0.2), constant_rate(20));
  NetworkRun run;
  run.direct.M = 4000;
  run.direct.coupling = Coupling::Sparse;
  Mean mean;
  run_network(net, run, &mean);
  const double exact = 0.2 * 5000 * 20 * 0.005;  // nS
  // The statistical error is about 0.02 % here; the value just after the arrivals lies 1 % above.
  EXPECT_NEAR(mean.sum / mean.n, exact, 0.001 * exact);
}

// A mean of 1e10 input spikes per step (K = 1e13 trains at 10 Hz) is counted, not wrapped
// around an integer type.
TEST(DirectNetwork, SparseInputOfAHugeMeanCountsItsSpikes) {
  struct First : NetworkObserver {
    void step_done(const Network&, const NetworkRun& run) override {
      if (run.step_count == 1) g = run.sims[0]->syn_g;
    }
    std::vector<double> g;
  };
  Network net;
  set_time(net, 0.0001, 0.0002);
  add_population(net, "A", population_model("Passive", 0, 0.0002), 100);
  add_input(net, "in", "A", synapse_of(Receptor::AMPA, 1e13, 1e-12), constant_rate(10));
  NetworkRun run;
  run.direct.M = 100;
  run.direct.coupling = Coupling::Sparse;
  First first;
  run_network(net, run, &first);
  ASSERT_EQ(first.g.size(), 100u);
  for (double g : first.g) EXPECT_NEAR(g, 1e-12 * 1e10, 1e-4) << "nS after one step";
}

// The partners of every post neuron, from the run's presynaptic lists.
std::vector<std::vector<int>> partners_of(const SparseProjection& p, int n_pre, int n_post) {
  std::vector<std::vector<int>> partners(static_cast<std::size_t>(n_post));
  for (int i = 0; i < n_pre; ++i)
    for (auto e = p.first[static_cast<std::size_t>(i)]; e < p.first[static_cast<std::size_t>(i) + 1]; ++e)
      partners[static_cast<std::size_t>(p.targets[static_cast<std::size_t>(e)])].push_back(i);
  return partners;
}

// Connection by probability: each presynaptic neuron a partner independently with p, so the
// in-degree is binomial(N_pre, p): its mean N_pre p and variance N_pre p (1 - p) within four
// standard errors, no partner twice; p = 0 and p = 1 connect none and all.
TEST(DirectNetwork, SparsePartnersByProbabilityHaveABinomialInDegree) {
  struct Case {
    int n_pre, n_post;
    double p;
  };
  const Case cases[] = {{2000, 1500, 0.05}, {400, 2000, 0.5}, {30, 3000, 0.02}, {50, 40, 0}, {50, 40, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n_pre) + " x " + std::to_string(c.n_post) + ", p " + std::to_string(c.p));
    Network net;
    set_time(net, 0.0001, 0.0001);
    add_population(net, "A", population_model("Passive", 0, 0.0001), c.n_pre);
    add_population(net, "B", population_model("Passive", 0, 0.0001), c.n_post);
    const Projection& made =
        connect_by_probability(net, "A->B", "A", "B", synapse_of(Receptor::AMPA, 0, 1), c.p, 1);
    EXPECT_DOUBLE_EQ(made.syn.K, c.p * c.n_pre);  // the density's mean in-degree
    NetworkRun run;
    run.direct.M = c.n_pre + c.n_post;
    run.direct.coupling = Coupling::Sparse;
    run.direct.seed = 7;
    run_network(net, run);
    const auto partners = partners_of(run.sparse.projections[0], c.n_pre, c.n_post);
    double sum = 0, sum2 = 0;
    for (const auto& list : partners) {
      const std::set<int> distinct(list.begin(), list.end());
      EXPECT_EQ(distinct.size(), list.size()) << "repeated partner";
      sum += static_cast<double>(list.size());
      sum2 += static_cast<double>(list.size()) * static_cast<double>(list.size());
    }
    const double n = c.n_post, mean = sum / n, var = (sum2 - n * mean * mean) / (n - 1);
    const double mu = c.n_pre * c.p, v = c.n_pre * c.p * (1 - c.p);
    if (v == 0) {
      EXPECT_EQ(mean, mu);
      EXPECT_EQ(var, 0);
      continue;
    }
    EXPECT_NEAR(mean, mu, 4 * std::sqrt(v / n));
    // the sample variance's standard error, sqrt((mu4 - v^2 (n-3)/(n-1)) / n), binomial mu4
    const double mu4 = v * (1 + 3 * (c.n_pre - 2) * c.p * (1 - c.p));
    EXPECT_NEAR(var, v, 4 * std::sqrt((mu4 - v * v * (n - 3) / (n - 1)) / n));
  }
}

// A population projecting onto itself without autapses never makes a neuron its own partner,
// for either connectivity; by in-degree each neuron still has exactly K distinct partners, drawn
// from the others (so K may be at most N - 1), and by probability the mean in-degree is p (N - 1).
// With autapses (the default) a neuron can be its own partner.
TEST(DirectNetwork, NoAutapsesLeavesEveryNeuronOutOfItsOwnPartners) {
  for (bool by_probability : {false, true}) {
    for (bool autapses : {false, true}) {
      SCOPED_TRACE(std::string(by_probability ? "probability" : "in-degree") +
                   (autapses ? ", autapses" : ", no autapses"));
      const int N = 60;
      Network net;
      set_time(net, 0.0001, 0.0001);
      add_population(net, "E", population_model("Passive", 0, 0.0001), N);
      if (by_probability) {
        const Projection& made = connect_by_probability(
            net, "E->E", "E", "E", synapse_of(Receptor::AMPA, 0, 1), 0.5, 1, autapses);
        EXPECT_DOUBLE_EQ(made.syn.K, 0.5 * (autapses ? N : N - 1));
      } else {
        connect(net, "E->E", "E", "E", synapse_of(Receptor::AMPA, N - 1, 1), 1).autapses = autapses;
      }
      NetworkRun run;
      run.direct.M = N;
      run.direct.coupling = Coupling::Sparse;
      run_network(net, run);
      const auto partners = partners_of(run.sparse.projections[0], N, N);
      int own = 0;
      for (int j = 0; j < N; ++j) {
        const auto& list = partners[static_cast<std::size_t>(j)];
        own += static_cast<int>(std::count(list.begin(), list.end(), j));
        if (!by_probability) {
          EXPECT_EQ(list.size(), static_cast<std::size_t>(N - 1));
        }
      }
      if (autapses)
        EXPECT_GT(own, 0) << "some neuron is its own partner";
      else
        EXPECT_EQ(own, 0);
    }
  }
  // By in-degree without autapses, K = N is more than the others.
  Network net;
  set_time(net, 0.0001, 0.0001);
  add_population(net, "E", population_model("Passive", 0, 0.0001), 10);
  connect(net, "E->E", "E", "E", synapse_of(Receptor::AMPA, 10, 1), 1).autapses = false;
  NetworkRun run;
  run.direct.M = 10;
  run.direct.coupling = Coupling::Sparse;
  try {
    run_network(net, run);
    ADD_FAILURE() << "K = N without autapses";
  } catch (const RunRefused& e) {
    EXPECT_NE(std::string(e.what()).find("K = 10 is more than the 9 other direct neurons"), std::string::npos)
        << e.what();
  }
}

// The density model (and mean-field coupling) of a projection by probability is the projection
// by in-degree of its mean, p N_pre, bit for bit; a network by probability gives the same spikes
// for a seed on any number of threads.
TEST(DirectNetwork, ProbabilityCouplesTheDensityByTheMeanInDegree) {
  std::vector<double> nu[2];
  for (int by_probability = 0; by_probability < 2; ++by_probability) {
    Network net = e_i(0.02);
    Projection& e_to_i = net.projections[0];  // K 40 of the 800 neurons of E: p = 0.05
    if (by_probability) {
      e_to_i.connectivity = Connectivity::Probability;
      e_to_i.p = 0.05;
      e_to_i.syn.K = 0;  // set from p when the run starts
    }
    struct Rates : NetworkObserver {
      std::vector<double>* out;
      void step_done(const Network& n, const NetworkRun&) override {
        for (const Population& p : n.populations) out->push_back(p.model.nu);
      }
    } rates;
    rates.out = &nu[by_probability];
    NetworkRun run;
    run_network(net, run, &rates);
    EXPECT_DOUBLE_EQ(net.projections[0].syn.K, 40);
  }
  EXPECT_EQ(nu[0], nu[1]);

  std::vector<std::int64_t> first;
  for (int threads : {1, 4}) {
    Network net = e_i(0.03);
    for (Projection& p : net.projections) {
      p.connectivity = Connectivity::Probability;
      p.p = 0.04;
      p.autapses = false;
    }
    NetworkRun run;
    run.direct.M = 1000;
    run.direct.seed = 11;
    run.direct.coupling = Coupling::Sparse;
    run.threads = threads;
    Spikes spikes;
    run_network(net, run, &spikes);
    ASSERT_GT(std::accumulate(spikes.counts.begin(), spikes.counts.end(), 0ll), 50);
    if (first.empty())
      first = spikes.counts;
    else
      EXPECT_EQ(spikes.counts, first);
  }
}

TEST(DirectNetwork, SparseRefusesWhatItCannotBuild) {
  const std::pair<double, const char*> cases[] = {
      {801, "K = 801 is more than the 800 direct neurons of its presynaptic population E"},
      {1e308, "K = 1e+308 is more than the 800 direct neurons of its presynaptic population E"},
      {12.5, "needs a whole K, not 12.5"}};
  for (const auto& [K, says] : cases) {
    Network net = e_i(0.01);
    net.projections[0].syn.K = K;
    NetworkRun run;
    run.direct.M = 1000;
    run.direct.coupling = Coupling::Sparse;
    try {
      run_network(net, run);
      ADD_FAILURE() << K;
    } catch (const RunRefused& e) {
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
    }
    EXPECT_EQ(net.populations[0].model.step_count, 0);
  }
}

}  // namespace
}  // namespace rdsim::net
