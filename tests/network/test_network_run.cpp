// The network run over the single-population step: a network of one population is the single
// run bit for bit, populations without projections are independent single runs, the synaptic
// variables follow their exact recursion with the delay in steps, and a feed-forward pair in a
// steady state has g = g_syn * K * r_pre * tau.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "model/direct/Direct.h"
#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/RunHooks.h"
#include "network/Network.h"
#include "network/NetworkRun.h"
#include "support/TestSupport.h"

namespace rdsim::net {
namespace {

Model population_model(const char* type, double I_ind, double t_end) {
  Model m = test::started_model_of(type);
  m.I_ind = I_ind;
  m.t_ind = 10;  // the stimulus lasts the whole run
  m.t_end = t_end;
  m.n_steps = steps_for(m.t_end, m.dt);
  return m;
}

// Every step's nu of every population, and of every projection and input its conductance.
class Trace : public NetworkObserver {
 public:
  void step_done(const Network& net, const NetworkRun& run) override {
    nu.resize(net.populations.size());
    fired.resize(net.populations.size());
    for (std::size_t i = 0; i < net.populations.size(); ++i) {
      nu[i].push_back(net.populations[i].model.nu);
      fired[i].push_back(net.populations[i].model.nu_fired);
    }
    g_proj.push_back(run.density.g_proj);
    g_in.push_back(run.density.g_in);
  }
  std::vector<std::vector<double>> nu, fired;
  std::vector<std::vector<double>> g_proj, g_in;  // [step][projection or input]
};

class NuHooks : public RunHooks {
 public:
  void plot_time_point(Model& m) override { nu.push_back(m.nu); }
  std::vector<double> nu;
};

void expect_same_profiles(const Model& a, const Model& b, const std::string& where) {
  ASSERT_EQ(a.Nts, b.Nts) << where;
  for (int i = 0; i <= a.Nts; ++i) {
    ASSERT_EQ(a.ro[i], b.ro[i]) << where << " ro[" << i << "]";
    ASSERT_EQ(a.V[i], b.V[i]) << where << " V[" << i << "]";
    ASSERT_EQ(a.g_ph[i], b.g_ph[i]) << where << " g_ph[" << i << "]";
    ASSERT_EQ(a.nn[i], b.nn[i]) << where << " nn[" << i << "]";
  }
}

struct Single {
  const char* type;
  double I_ind;
  int direct;  // neurons of a direct simulation beside it (0: none)
  int finite = 0;  // neurons of a finite population (0: infinitely many)
};

TEST(NetworkRun, OnePopulationIsTheSingleRunBitForBit) {
  const Single cases[] = {{"Passive", 400, 0}, {"Tarn", 500, 0}, {"Chow", 200, 0},
                          {"Passive", 400, 300}, {"Passive", 400, 0, 500},
                          {"Passive", 400, 300, 300}};
  for (const Single& c : cases) {
    const std::string where = std::string(c.type) + " direct " + std::to_string(c.direct) +
                              " finite " + std::to_string(c.finite);
    Model single = population_model(c.type, c.I_ind, 0.05);
    single.finite_size = c.finite;
    single.finite_size_seed = 7;
    DirectSim d;
    d.N = c.direct;
    d.seed = 7;
    if (c.direct > 0) single.direct = &d;
    NuHooks hooks;
    run_simulation(single, hooks);

    Network net;
    set_time(net, single.dt, single.t_end);
    add_population(net, "A", population_model(c.type, c.I_ind, 0.05),
                   c.finite > 0 ? c.finite : c.direct > 0 ? c.direct : 10);
    net.populations[0].finite_size = c.finite > 0;
    NetworkRun run;
    run.direct.M = c.direct;
    run.direct.seed = 7;
    Trace trace;
    run_network(net, run, &trace);
    ASSERT_EQ(trace.nu[0], hooks.nu) << where;
    expect_same_profiles(single, net.populations[0].model, where);
    if (c.direct > 0) {
      EXPECT_EQ(run.sims[0]->spike_count, d.spike_count) << where;
      EXPECT_EQ(run.sims[0]->V, d.V) << where;
    }
  }
}

TEST(NetworkRun, PopulationsWithoutProjectionsAreSingleRuns) {
  const Single pops[] = {{"Tarn", 500, 0}, {"Passive", 300, 0}, {"Destexhe", 600, 0}};
  Network net;
  set_time(net, 0.0001, 0.04);
  std::vector<std::vector<double>> singles;
  std::vector<Model> ends;
  for (const Single& p : pops) {
    Model m = population_model(p.type, p.I_ind, 0.04);
    add_population(net, p.type, m, 100);
    NuHooks hooks;
    run_simulation(m, hooks);
    singles.push_back(hooks.nu);
    ends.push_back(m);
  }
  NetworkRun run;
  Trace trace;
  run_network(net, run, &trace);
  for (std::size_t i = 0; i < std::size(pops); ++i) {
    EXPECT_EQ(trace.nu[i], singles[i]) << pops[i].type;
    expect_same_profiles(ends[i], net.populations[i].model, pops[i].type);
  }
}

// The conductance of every step against the recursion written out here from the presynaptic
// fluxes the run produced, for delays that round to one and to several steps.
TEST(NetworkRun, SynapticVariablesFollowTheExactRecursionWithTheirDelay) {
  struct Delay {
    double delay_ms;
    int steps;
  };
  const Delay delays[] = {{0, 1}, {0.1, 1}, {0.14, 1}, {0.26, 3}, {2, 20}};
  for (const Delay& dl : delays) {
    Network net;
    set_time(net, 0.0001, 0.03);
    add_population(net, "E", population_model("Passive", 600, 0.03), 100);
    add_population(net, "I", population_model("Passive", 0, 0.03), 100);
    const SynapseParams ampa = synapse_of(Receptor::AMPA, 50, 0.5);
    connect(net, "E->I", "E", "I", ampa, dl.delay_ms);
    connect(net, "E->E", "E", "E", synapse_of(Receptor::NMDA, 20, 0.1), dl.delay_ms);
    NetworkRun run;
    Trace trace;
    run_network(net, run, &trace);
    ASSERT_EQ(run.delay[0], dl.steps);
    const double e = std::exp(-0.0001 / 0.005);
    double s = 0;
    const std::vector<double>& r = trace.fired[0];
    ASSERT_GT(*std::max_element(r.begin(), r.end()), 1.0) << "E fires";
    for (std::size_t k = 1; k <= r.size(); ++k) {
      const long from = static_cast<long>(k) - dl.steps;
      const double rk = from >= 1 ? r[static_cast<std::size_t>(from - 1)] : 0;
      s = s * e + rk * 0.005 * (1 - e);
      ASSERT_NEAR(trace.g_proj[k - 1][0], 0.5 * 50 * s, 1e-12 * (1 + 0.5 * 50 * s))
          << "delay " << dl.delay_ms << " step " << k;
    }
  }
}

// The gain of a step does not cancel for synapses that decay far slower than the run: after one
// step of a constant input, s = rate * dt * (1 - dt/(2 tau)) to rounding.
TEST(NetworkRun, SlowSynapsesConductFromTheFirstStep) {
  for (const double tau_ms : {1e6, 1e15, 1e16, 1e300}) {
    Network net;
    set_time(net, 0.0001, 0.0003);
    add_population(net, "A", population_model("Passive", 0, 0.0003), 100);
    SynapseParams syn = synapse_of(Receptor::AMPA, 10, 0.5);
    syn.tau_ms = tau_ms;
    add_input(net, "in", "A", syn, constant_rate(20));
    NetworkRun run;
    Trace trace;
    run_network(net, run, &trace);
    const double x = 0.0001 / (tau_ms / 1000);
    const double expected = 0.5 * 10 * 20 * 0.0001 * (1 - x / 2);
    EXPECT_NEAR(trace.g_in[0][0], expected, 1e-12 * expected) << "tau_ms " << tau_ms;
  }
}

// A population firing steadily drives a second one: in the steady state the conductance is
// g * K * r_pre * tau; an input of constant rate gives g * K * rate * tau.
TEST(NetworkRun, FeedForwardSteadyState) {
  struct Case {
    Receptor receptor;
    double K, g_nS, delay_ms;
  };
  const Case cases[] = {{Receptor::AMPA, 100, 0.5, 1},
                        {Receptor::GABA_A, 40, 2, 3},
                        {Receptor::NMDA, 10, 0.2, 0.5}};
  for (const Case& c : cases) {
    const std::string where(receptor_name(c.receptor));
    Network net;
    set_time(net, 0.0001, 1.2);
    add_population(net, "pre", population_model("Passive", 500, 1.2), 1000);
    add_population(net, "post", population_model("Passive", 200, 1.2), 1000);
    const SynapseParams syn = synapse_of(c.receptor, c.K, c.g_nS);
    connect(net, "pre->post", "pre", "post", syn, c.delay_ms);
    add_input(net, "bg", "post", synapse_of(Receptor::AMPA, 300, 0.3), constant_rate(8));
    NetworkRun run;
    Trace trace;
    run_network(net, run, &trace);
    const double r_pre = net.populations[0].model.nu_fired;
    ASSERT_GT(r_pre, 5) << where;
    const double tau = syn.tau_ms / 1000;
    const double g = trace.g_proj.back()[0];
    EXPECT_NEAR(g, c.g_nS * c.K * r_pre * tau, 1e-3 * g) << where;
    const double g_in = trace.g_in.back()[0];
    EXPECT_NEAR(g_in, 0.3 * 300 * 8 * 0.005, 1e-9 * g_in) << where;
    // The post population feels it: its cells carry the synaptic conductance.
    const Model& post = net.populations[1].model;
    EXPECT_GT(post.g_ph[post.Nts], post.gL + (g_in * 1e-6 / post.Square) * 0.999) << where;
  }
}

TEST(NetworkRun, StopRequestEndsAfterTheStep) {
  class Stopper : public NetworkObserver {
   public:
    void step_done(const Network&, const NetworkRun& run) override {
      if (run.step_count == 17) request_stop(const_cast<NetworkRun&>(run));
    }
  };
  Network net;
  set_time(net, 0.0001, 0.01);
  add_population(net, "A", population_model("Passive", 300, 0.01), 10);
  NetworkRun run;
  Stopper stopper;
  run_network(net, run, &stopper);
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.step_count, 17);
  EXPECT_EQ(net.populations[0].model.step_count, 17);
}

// A network that would take no step, or whose dt is wider than a population's cells, is
// refused as the single run refuses it, before any step.
TEST(NetworkRun, ANetworkThatCannotRunIsRefused) {
  struct Case {
    double dt, t_end;  // s
    const char* says;
  };
  const Case cases[] = {
      {0.1, 0.05, "dt = 100 ms is larger than the phase-space cell width"},
      {0.0001, 1e-303, "t_end = 1e-300 ms is shorter than one step, dt = 0.1 ms"},
      {0.0001, 0.00005, "t_end = 0.05 ms is shorter than one step, dt = 0.1 ms"}};
  for (const Case& c : cases) {
    Network net;
    set_time(net, c.dt, c.t_end);
    add_population(net, "A", population_model("Passive", 300, c.t_end), 10);
    NetworkRun run;
    try {
      run_network(net, run);
      ADD_FAILURE() << "ran " << run.step_count << " steps: " << c.says;
    } catch (const RunRefused& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("The run cannot start"), std::string::npos);
    }
    EXPECT_EQ(run.step_count, 0);
    EXPECT_EQ(net.populations[0].model.step_count, 0);
  }
}

TEST(NetworkRun, AFaultNamesItsPopulationAndStep) {
  Network net;
  set_time(net, 0.0001, 0.01);
  add_population(net, "A", population_model("Passive", 300, 0.01), 10);
  Model bad = population_model("Passive", 300, 0.01);
  bad.Square = 0;  // the stimulus divides by it
  add_population(net, "B", bad, 10);
  NetworkRun run;
  try {
    run_network(net, run);
    FAIL() << "no fault";
  } catch (const FloatingPointFault& f) {
    EXPECT_EQ(run.failed_population, 1);
    EXPECT_NE(std::string(f.what()).find("step 1"), std::string::npos) << f.what();
  }
  // An overflow in the synapses themselves: located at the step, no population to blame.
  Network huge;
  set_time(huge, 0.0001, 0.01);
  add_population(huge, "A", population_model("Passive", 300, 0.01), 10);
  add_input(huge, "in", "A", synapse_of(Receptor::AMPA, 1e300, 1e300), constant_rate(10));
  NetworkRun run2;
  try {
    run_network(huge, run2);
    FAIL() << "no fault";
  } catch (const FloatingPointFault& f) {
    EXPECT_EQ(run2.failed_population, -1);
    EXPECT_EQ(f.fault(), "Floating point overflow");
    EXPECT_NE(std::string(f.what()).find("step 1"), std::string::npos) << f.what();
  }
}

// Populations of every type in a ring, each with an input: every step of every population the
// same bit for bit on any number of threads, and so the profiles at the end; also with the
// refined hazard and synaptic noise in every other population.
TEST(NetworkRun, SameNumbersOnAnyNumberOfThreads) {
  struct Rates : NetworkObserver {
    void step_done(const Network& net, const NetworkRun&) override {
      for (const Population& p : net.populations) nu.push_back(p.model.nu_fired);
    }
    std::vector<double> nu;
  };
  const char* types[] = {"Passive", "Calmar", "Destexhe", "Chow", "Tarn", "Passive", "Calmar"};
  constexpr double t_end = 0.03;
  const auto name = [](const char* prefix, int i) {
    std::string n = prefix;
    n += std::to_string(i);
    return n;
  };
  const auto ring = [&](bool noise) {
    Network net;
    set_time(net, 0.0001, t_end);
    const int P = static_cast<int>(std::size(types));
    for (int i = 0; i < P; ++i) {
      Model m = population_model(types[i], 300 + 40 * i, t_end);
      if (noise && i % 2 == 0) {
        m.hazard = HazardForm::Refined;
        m.synaptic_noise = SynapticNoise::Diffusion;
      }
      add_population(net, name("P", i), m, 100);
    }
    for (int i = 0; i < P; ++i) {
      const std::string from = name("P", i), to = name("P", (i + 1) % P);
      connect(net, from + "->" + to, from, to, synapse_of(Receptor::AMPA, 20, 0.3), 1);
      add_input(net, name("in", i), from, synapse_of(Receptor::AMPA, 50, 0.2),
                constant_rate(5));
    }
    return net;
  };
  for (bool noise : {false, true}) {
    Rates first;
    Network first_net = ring(noise);
    for (int threads : {1, 2, 3, 8}) {
      const std::string what = std::to_string(threads) + " threads" + (noise ? ", noise" : "");
      Network net = ring(noise);
      NetworkRun run;
      run.threads = threads;
      Rates rates;
      run_network(net, run, &rates);
      ASSERT_EQ(run.pool->threads(), threads);
      if (threads == 1) {
        first = rates;
        first_net = std::move(net);
        continue;
      }
      EXPECT_EQ(rates.nu, first.nu) << what;
      for (std::size_t p = 0; p < net.populations.size(); ++p) {
        const Model& a = net.populations[p].model;
        const Model& b = first_net.populations[p].model;
        EXPECT_EQ(a.ro, b.ro) << what << ", population " << p;
        EXPECT_EQ(a.V, b.V) << what << ", population " << p;
        EXPECT_EQ(a.nn, b.nn) << what << ", population " << p;
        EXPECT_EQ(a.g_ph, b.g_ph) << what << ", population " << p;
        EXPECT_EQ(a.sgm2_syn, b.sgm2_syn) << what << ", population " << p;
      }
      if (noise) {
        EXPECT_GT(net.populations[0].model.sgm2_syn, 0) << what;
      }
    }
    double sum = 0;
    for (double nu : first.nu) sum += nu;
    EXPECT_GT(sum, 0) << "the populations fire";
  }
  // The default: every available core.
  Network net = ring(false);
  NetworkRun run;
  run_network(net, run);
  EXPECT_EQ(run.pool->threads(), pool_threads_for(0));
}

// The populations' steps run with traps on whatever thread takes them: a fault in a population
// stepped by a worker thread ends the run as on the calling thread, and of two failing
// populations the first is named, on any number of threads.
TEST(NetworkRun, AFaultOnAWorkerThreadNamesTheFirstFailingPopulation) {
  for (int threads : {1, 2, 4}) {
    Network net;
    set_time(net, 0.0001, 0.01);
    Model bad = population_model("Passive", 300, 0.01);
    bad.Square = 0;  // the stimulus divides by it
    add_population(net, "A", population_model("Passive", 300, 0.01), 10);
    add_population(net, "B", population_model("Passive", 300, 0.01), 10);
    add_population(net, "C", bad, 10);
    add_population(net, "D", bad, 10);
    NetworkRun run;
    run.threads = threads;
    try {
      run_network(net, run);
      ADD_FAILURE() << "no fault on " << threads << " threads";
    } catch (const FloatingPointFault& f) {
      EXPECT_EQ(run.failed_population, 2) << threads << " threads";
      EXPECT_EQ(f.fault(), "Floating point division by zero") << threads << " threads";
      EXPECT_NE(std::string(f.what()).find("step 1"), std::string::npos) << f.what();
    }
    // The populations that did not fail took the step.
    EXPECT_EQ(net.populations[0].model.step_count, 1) << threads << " threads";
    EXPECT_EQ(net.populations[1].model.step_count, 1) << threads << " threads";
  }
}

// A fault in a population's synapses, found by the worker thread that takes it, ends the run as
// a fault of the synapses (no population named, at the step in progress), before any
// population's own fault of the same step; the other populations took the step, the failing
// one did not, on any number of threads.
TEST(NetworkRun, AFaultInThePopulationsSynapsesIsTheSynapsesFault) {
  struct Case {
    const char* what;
    bool step_fault_in_B;  // B's own step divides by zero as well
  };
  for (const Case& c : {Case{"synapses of C", false}, Case{"synapses of C and step of B", true}}) {
    for (int threads : {1, 2, 4}) {
      const std::string what = std::string(c.what) + ", " + std::to_string(threads) + " threads";
      Network net;
      set_time(net, 0.0001, 0.01);
      Model b = population_model("Passive", 300, 0.01);
      if (c.step_fault_in_B) b.Square = 0;  // the stimulus divides by it
      add_population(net, "A", population_model("Passive", 300, 0.01), 10);
      add_population(net, "B", b, 10);
      add_population(net, "C", population_model("Passive", 300, 0.01), 10);
      add_population(net, "D", population_model("Passive", 300, 0.01), 10);
      add_input(net, "fine", "A", synapse_of(Receptor::AMPA, 10, 0.1), constant_rate(10));
      add_input(net, "huge", "C", synapse_of(Receptor::AMPA, 1e300, 1e300), constant_rate(10));
      NetworkRun run;
      run.threads = threads;
      try {
        run_network(net, run);
        ADD_FAILURE() << "no fault: " << what;
      } catch (const FloatingPointFault& f) {
        EXPECT_EQ(run.failed_population, -1) << what;
        EXPECT_EQ(f.fault(), "Floating point overflow") << what;
        EXPECT_NE(std::string(f.what()).find("step 1"), std::string::npos) << what << ": " << f.what();
      }
      EXPECT_EQ(run.step_count, 0) << what;
      EXPECT_EQ(net.populations[0].model.step_count, 1) << what;
      EXPECT_EQ(net.populations[2].model.step_count, 0) << what;
      EXPECT_EQ(net.populations[3].model.step_count, 1) << what;
    }
  }
}

TEST(NetworkRun, DirectSharesFollowN) {
  Network net;
  set_time(net, 0.0001, 0.01);
  add_population(net, "E", population_model("Passive", 300, 0.01), 20000);
  add_population(net, "I", population_model("Passive", 300, 0.01), 5000);
  EXPECT_EQ(direct_shares(net, 25000), (std::vector<int>{20000, 5000}));
  EXPECT_EQ(direct_shares(net, 1000), (std::vector<int>{800, 200}));
  EXPECT_EQ(direct_shares(net, 1), (std::vector<int>{1, 1}));
}

}  // namespace
}  // namespace rdsim::net

namespace rdsim::net {
namespace {

// A population without a stimulus, reset at rest, starts spread over [-60, -50] mV: its density
// is placed over the trajectory that its external input's steady conductance drives from the
// reset, which covers the range (without that input the trajectory stays at the reset and every
// neuron would start at rest).
TEST(NetworkRun, AnInitialSpreadIsPlacedUnderTheInputsAtTheStart) {
  for (bool driven : {false, true}) {
    Network net;
    set_time(net, 0.0001, 0.0001);
    Model m = test::started_model_of("Passive");
    m.Vrest = m.Vreset = -0.06;
    m.I_ind = 0;
    m.t_ref = 0.005;
    m.initial = {InitialState::Uniform, -0.06, -0.05};
    add_population(net, "P", m, 1000);
    add_input(net, "drive", "P", synapse_of(Receptor::AMPA, 100, driven ? 4 : 0), constant_rate(5));
    NetworkRun run;
    run_network(net, run);
    const Model& p = net.populations[0].model;
    double young = 0;  // the share in cells other than the oldest
    for (int i = 0; i < p.Nts; ++i) young += p.ro[static_cast<std::size_t>(i)] * p.dts;
    if (driven)
      EXPECT_GT(young, 0.9);
    else
      EXPECT_LT(young, 0.05);
  }
}

}  // namespace
}  // namespace rdsim::net
