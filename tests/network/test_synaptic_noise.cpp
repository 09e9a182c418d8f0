// The synaptic noise of the refined hazard: the diffusion variance of a Poisson input against
// its closed form at the population's means, only where it is asked for, a population whose
// only noise is synaptic runs and fires, the notes at the end of a run, and the note of a
// synaptic noise that a run leaves without effect.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/AccuracyNotes.h"
#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "network/Network.h"
#include "network/NetworkRun.h"
#include "network/SynapticNoise.h"
#include "support/TestSupport.h"

namespace rdsim::net {
namespace {

Model population_model(const char* type, double I_ind, double t_end) {
  Model m = test::started_model_of(type);
  m.I_ind = I_ind;
  m.t_ind = 10;
  m.t_end = t_end;
  m.n_steps = steps_for(m.t_end, m.dt);
  return m;
}

// The variance of every step, and the means it was formed at.
class Watch : public NetworkObserver {
 public:
  void step_done(const Network& net, const NetworkRun&) override {
    s2.push_back(net.populations[0].model.sgm2_syn);
    shift2.push_back(net.populations[0].model.syn_shift2);
    fired.push_back(net.populations[0].model.nu_fired);
  }
  std::vector<double> s2, shift2, fired;
};

Network one_input(HazardForm h, SynapticNoise sn, double sgm_V) {
  Network net;
  set_time(net, 0.0001, 0.05);
  Model m = population_model("Passive", 100, 0.05);
  m.hazard = h;
  m.synaptic_noise = sn;
  m.sgm_V = sgm_V;
  add_population(net, "P", m, 1000);
  add_input(net, "in", "P", synapse_of(Receptor::AMPA, 400, 0.5), constant_rate(10));
  return net;
}

// sigma_s² = f*(U*tau_s)²/(2*(tau_s + tau_eff)), U = g*(E - mu_V)/mu_G, tau_eff = C/mu_G, with
// f = K*rate, and the threshold's rise for its correlation |zeta(1/2)|*sigma_s²*sqrt(r)/(1 + 2r),
// r = tau_s/tau_eff: after the run, formed again from the population's last means.
TEST(SynapticNoise, DiffusionVarianceOfAPoissonInput) {
  Network net = one_input(HazardForm::Refined, SynapticNoise::Diffusion, 0.002);
  NetworkRun run;
  Watch w;
  run_network(net, run, &w);
  const Model& m = net.populations[0].model;
  const PopulationMeans mu = population_means(m);
  const double g = 0.5 * 1e-6 / m.Square;
  const double U = g * (0 - mu.mu_V) / mu.mu_G;
  const double tau = 0.005, tau_eff = m.C_membr / mu.mu_G;
  const double want = 400 * 10 * (U * tau) * (U * tau) / (2 * (tau + tau_eff));
  ASSERT_GT(want, 0);
  // The run's last step formed it from the means before that step; the same within 1 %.
  EXPECT_NEAR(w.s2.back(), want, 0.01 * want);
  const double r = tau / tau_eff;
  const double want_shift = 1.4603545088095868 * want * std::sqrt(r) / (1 + 2 * r);
  EXPECT_NEAR(w.shift2.back(), want_shift, 0.01 * want_shift);
  // Of the order of the intrinsic noise here (2 mV): it matters.
  EXPECT_GT(std::sqrt(want), 0.0003);
}

// The spread grows from none at the start of the run towards its stationary value with the
// membrane's time constant over 2: the first step closes 1 - exp(-2 dt/tau_eff) of the gap,
// about tau_eff/2 (here some 6 ms) closes some 63 % of it, a few tau_eff all of it.
TEST(SynapticNoise, SpreadFollowsTheInputWithTheMembrane) {
  Network net = one_input(HazardForm::Refined, SynapticNoise::Diffusion, 0.002);
  NetworkRun run;
  Watch w;
  run_network(net, run, &w);
  ASSERT_GT(w.s2.size(), 400u);
  const double last = w.s2.back(), tau_eff_guess = 0.012;  // about tau_m/k here
  const double first_gap = 1 - std::exp(-2 * 0.0001 / tau_eff_guess);
  EXPECT_GT(w.s2[0], 0);
  EXPECT_LT(w.s2[0], 3 * first_gap * last);
  EXPECT_GT(w.s2[59], 0.4 * last);
  EXPECT_LT(w.s2[59], 0.85 * last);
  EXPECT_NEAR(w.s2[w.s2.size() - 2], last, 0.01 * last);
}

// Off, or with the described hazard, there is none; a network with it runs otherwise as before.
TEST(SynapticNoise, OnlyWhereAsked) {
  for (const auto& [h, sn] : {std::pair{HazardForm::Refined, SynapticNoise::Off},
                              std::pair{HazardForm::Described, SynapticNoise::Diffusion}}) {
    Network net = one_input(h, sn, 0.002);
    NetworkRun run;
    Watch w;
    run_network(net, run, &w);
    for (double s2 : w.s2) ASSERT_EQ(s2, 0);
    for (double s : w.shift2) ASSERT_EQ(s, 0);
  }
  // It changes the refined run.
  Network off = one_input(HazardForm::Refined, SynapticNoise::Off, 0.002);
  Network on = one_input(HazardForm::Refined, SynapticNoise::Diffusion, 0.002);
  NetworkRun r1, r2;
  Watch w1, w2;
  run_network(off, r1, &w1);
  run_network(on, r2, &w2);
  EXPECT_NE(w1.fired, w2.fired);
}

// sgm_V = 0: refused without synaptic noise; with it the input's noise alone fires the
// population (a stimulus below the threshold: the noise-free neurons would stay silent).
TEST(SynapticNoise, IsTheOnlyNoiseOfAPopulation) {
  Network refused = one_input(HazardForm::Refined, SynapticNoise::Off, 0);
  NetworkRun r0;
  EXPECT_THROW(run_network(refused, r0), RunRefused);
  Network net = one_input(HazardForm::Refined, SynapticNoise::Diffusion, 0);
  NetworkRun run;
  Watch w;
  run_network(net, run, &w);
  double total = 0;
  for (double f : w.fired) {
    ASSERT_TRUE(std::isfinite(f));
    total += f;
  }
  EXPECT_GT(total / static_cast<double>(w.fired.size()), 0.5);  // Hz
}

// A synapse slower than the membrane's effective time constant: the note names it and its
// population, the diffusion noise being outside its accuracy there; the described hazard at
// high conductance: the note names the refined one.
TEST(SynapticNoise, NotesAtTheEndOfARun) {
  Network net;
  set_time(net, 0.0001, 0.05);
  Model m = population_model("Passive", 1400, 0.05);
  m.sgm_V = 0.004;
  add_population(net, "P", m, 1000);
  add_input(net, "exc", "P", synapse_of(Receptor::AMPA, 2000, 1.0), constant_rate(10));
  add_input(net, "inh", "P", synapse_of(Receptor::GABA_A, 1000, 3.0), constant_rate(10));
  NetworkRun run;
  run_network(net, run);
  std::string all;
  for (const std::string& n : network_accuracy_notes(net)) all += n + "\n";
  EXPECT_NE(all.find("P: The described hazard is outside its accuracy"), std::string::npos) << all;
  EXPECT_NE(all.find("wider than a quarter"), std::string::npos) << all;

  // With synaptic noise, each synapse slower than the membrane's effective time constant over
  // the run (here about 0.9 ms) is named with its population; a fast one is not.
  struct Case {
    double exc_tau_ms, inh_tau_ms;
    bool exc_noted, inh_noted;
  };
  for (const Case& c : {Case{5, 10, true, true}, Case{0.5, 10, false, true}, Case{0.5, 0.5, false, false}}) {
    Network refined = net;
    refined.populations[0].model.hazard = HazardForm::Refined;
    refined.populations[0].model.synaptic_noise = SynapticNoise::Diffusion;
    refined.populations[0].model.Nts = 500;
    refined.inputs[0].syn.tau_ms = c.exc_tau_ms;
    refined.inputs[1].syn.tau_ms = c.inh_tau_ms;
    NetworkRun run2;
    run_network(refined, run2);
    all.clear();
    for (const std::string& n : network_accuracy_notes(refined)) all += n + "\n";
    const std::string what = std::to_string(c.exc_tau_ms) + "/" + std::to_string(c.inh_tau_ms) + ": " + all;
    EXPECT_EQ(all.find("described hazard"), std::string::npos) << what;
    EXPECT_EQ(all.find("wider than a quarter"), std::string::npos) << what;
    EXPECT_EQ(all.find("P: the synaptic noise of exc (tau") != std::string::npos, c.exc_noted) << what;
    EXPECT_EQ(all.find("P: the synaptic noise of inh (tau") != std::string::npos, c.inh_noted) << what;
  }

  // The run's mean conductance decides, not its last step's: input that stops after 10 ms of
  // the 50 leaves the membrane near its own slow time constant at the end.
  Network stops = net;
  stops.populations[0].model.hazard = HazardForm::Refined;
  stops.populations[0].model.synaptic_noise = SynapticNoise::Diffusion;
  stops.populations[0].model.Nts = 500;
  for (Input& in : stops.inputs) {
    in.rate.kind = RateCourse::Kind::Steps;
    in.rate.t_ms = {0, 10};
    in.rate.rates_Hz = {10, 0};
  }
  NetworkRun run3;
  run_network(stops, run3);
  ASSERT_GT(1000 * stops.populations[0].model.C_membr / population_means(stops.populations[0].model).mu_G, 10.0)
      << "the last step's tau_eff is above both synapses' tau";
  all.clear();
  for (const std::string& n : network_accuracy_notes(stops)) all += n + "\n";
  EXPECT_NE(all.find("P: the synaptic noise of inh (tau"), std::string::npos) << all;
}

// Synaptic noise takes effect only in a network population under the refined hazard: elsewhere
// the run says that it had none, led by the population's name in a network.
TEST(SynapticNoise, ANoiseWithoutEffectIsNoted) {
  struct Case {
    HazardForm hazard;
    SynapticNoise noise;
    const char* network;  // the note of the population P ("" none)
    const char* single;   // the note of a run of its own ("" none)
  };
  const Case cases[] = {
      {HazardForm::Described, SynapticNoise::Diffusion, "P: The synaptic noise (\"synaptic_noise\": "
       "\"diffusion\") takes effect only with the refined hazard", "takes effect only in a network population"},
      {HazardForm::Refined, SynapticNoise::Diffusion, "", "takes effect only in a network population"},
      {HazardForm::Described, SynapticNoise::Off, "", ""},
      {HazardForm::Refined, SynapticNoise::Off, "", ""},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(hazard_form_name(c.hazard)) + "/" + synaptic_noise_name(c.noise);
    const Network net = one_input(c.hazard, c.noise, 0.002);
    const std::vector<std::string> notes = network_unused_setting_notes(net);
    if (*c.network == 0) {
      EXPECT_TRUE(notes.empty()) << what << ": " << (notes.empty() ? "" : notes[0]);
    } else {
      ASSERT_EQ(notes.size(), 1u) << what;
      EXPECT_EQ(notes[0].rfind(c.network, 0), 0u) << what << ": " << notes[0];
    }
    const std::vector<std::string> single = unused_setting_notes(net.populations[0].model, RunOf::Single);
    if (*c.single == 0) {
      EXPECT_TRUE(single.empty()) << what;
    } else {
      ASSERT_EQ(single.size(), 1u) << what;
      EXPECT_NE(single[0].find(c.single), std::string::npos) << what << ": " << single[0];
    }
  }
}

// A population with projections and inputs of every receptor onto it, listed among those onto
// the others: at every step its noise relaxes towards the sum of its synapses' shares in the
// network's order (the projections onto it as listed, each at its presynaptic rate of its delay
// before, then its inputs), bit for bit, on one thread and on several.
TEST(SynapticNoise, IsTheSumOfItsSynapsesSharesInTheNetworksOrder) {
  constexpr double t_end = 0.03;
  const auto network = [&] {
    Network net;
    set_time(net, 0.0001, t_end);
    add_population(net, "A", population_model("Passive", 300, t_end), 1000);
    add_population(net, "B", population_model("Passive", 260, t_end), 1000);
    Model m = population_model("Passive", 150, t_end);
    m.hazard = HazardForm::Refined;
    m.synaptic_noise = SynapticNoise::Diffusion;
    m.sgm_V = 0.002;
    add_population(net, "P", m, 1000);
    connect(net, "A->P", "A", "P", synapse_of(Receptor::AMPA, 100, 0.3), 1);
    connect(net, "A->B", "A", "B", synapse_of(Receptor::AMPA, 40, 0.2), 1);
    connect(net, "B->P", "B", "P", synapse_of(Receptor::GABA_A, 50, 2.0), 2.5);
    connect(net, "P->A", "P", "A", synapse_of(Receptor::AMPA, 30, 0.2), 1);
    connect(net, "B->P slow", "B", "P", synapse_of(Receptor::NMDA, 20, 0.15), 0.5);
    add_input(net, "inA", "A", synapse_of(Receptor::AMPA, 200, 0.3), constant_rate(10));
    add_input(net, "inP", "P", synapse_of(Receptor::AMPA, 400, 0.5), constant_rate(10));
    add_input(net, "inB", "B", synapse_of(Receptor::AMPA, 200, 0.3), constant_rate(8));
    add_input(net, "inP inh", "P", synapse_of(Receptor::GABA_A, 100, 0.7), constant_rate(3));
    return net;
  };
  // At each step the sums the next step should form, from the state it starts from.
  struct Sums : NetworkObserver {
    void step_done(const Network& net, const NetworkRun& run) override {
      const std::size_t P = 2;
      const Model& m = net.populations[P].model;
      if (run.step_count >= 2) {  // the first step's means are those of the initial state
        ASSERT_EQ(m.sgm2_syn, want_s2) << "step " << run.step_count;
        ASSERT_EQ(m.syn_shift2, want_shift2) << "step " << run.step_count;
        ++checked;
      }
      fired.resize(net.populations.size());
      for (std::size_t i = 0; i < net.populations.size(); ++i)
        fired[i].push_back(net.populations[i].model.nu_fired);
      const int k = run.step_count + 1;
      const PopulationMeans mu = population_means(m);
      double s2 = 0, shift2 = 0;
      const auto add = [&](double f, const SynapseParams& s) {
        const SynapseNoise n = synapse_noise(m, mu, f, s);
        s2 += n.s2;
        shift2 += n.shift2;
      };
      for (const Projection& p : net.projections) {
        if (p.post != static_cast<int>(P)) continue;
        const int from = k - delay_steps(p.delay_ms, net.dt);
        add(from >= 1 ? p.syn.K * fired[static_cast<std::size_t>(p.pre)][static_cast<std::size_t>(from - 1)] : 0, p.syn);
      }
      for (const Input& in : net.inputs)
        if (in.post == static_cast<int>(P)) add(in.syn.K * rate_at(in.rate, (k - 1) * net.dt * 1000), in.syn);
      // relaxed from this step's values towards the sums (SpreadFollowsTheInputWithTheMembrane)
      const double a = std::exp(-2 * net.dt * mu.mu_G / m.C_membr);
      const double sum_shift2 = kZetaHalf * shift2;
      want_s2 = s2 + (m.sgm2_syn - s2) * a;
      want_shift2 = sum_shift2 + (m.syn_shift2 - sum_shift2) * a;
    }
    std::vector<std::vector<double>> fired;
    double want_s2 = 0, want_shift2 = 0;
    int checked = 0;
  };
  for (int threads : {1, 3}) {
    Network net = network();
    NetworkRun run;
    run.threads = threads;
    Sums sums;
    run_network(net, run, &sums);
    EXPECT_EQ(sums.checked, run.n_steps - 1) << threads << " threads";
    EXPECT_GT(sums.want_s2, 0) << threads << " threads";
  }
}

}  // namespace
}  // namespace rdsim::net
