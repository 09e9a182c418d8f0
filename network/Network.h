// A network of populations coupled by conductance-based synapses: one Model per population,
// projections between populations (a population may project onto itself) and external inputs
// of a given rate. The populations share dt and t_end; everything else is their own.
//
// Units as written in the names: g in nS, tau, delay and times in ms, E in mV, rates in Hz.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Model.h"
#include "model/Names.h"
#include "network/RateCourse.h"

namespace rdsim::net {

enum class Receptor { AMPA, GABA_A, NMDA };

// The decay time constant (ms) and reversal potential (mV) a receptor has unless given.
struct ReceptorDefaults {
  double tau_ms, E_mV;
};
// Every receptor: its name in files, the window and Python, its defaults, and whether the
// magnesium block acts on it.
struct ReceptorEntry {
  Receptor value;
  const char* name;
  ReceptorDefaults defaults;
  bool blocked;
};
inline constexpr std::array<ReceptorEntry, 3> kReceptors = {{
    {Receptor::AMPA, "AMPA", {5, 0}, false},
    {Receptor::GABA_A, "GABA_A", {10, -80}, false},
    {Receptor::NMDA, "NMDA", {100, 0}, true},
}};
[[nodiscard]] const ReceptorEntry& receptor_entry(Receptor r);

[[nodiscard]] std::string_view receptor_name(Receptor r);
[[nodiscard]] std::optional<Receptor> receptor_from_name(std::string_view name);
[[nodiscard]] ReceptorDefaults receptor_defaults(Receptor r);

// The longest delay, in steps.
inline constexpr int kMaxDelaySteps = 100000;

struct Population {
  std::string name;
  Model model;     // type, parameters, options; dt and t_end are the network's
  int N = 10000;   // neurons it stands for (the direct simulation's share)
  // The density model runs as a population of N neurons, its counts of spikes drawn from the
  // direct simulation's seed (a stream of numbers per population).
  bool finite_size = false;
};

// The synapse of a projection or an input onto each neuron of `post`.
struct SynapseParams {
  Receptor receptor = Receptor::AMPA;
  double K = 0;        // presynaptic neurons (or input trains) per postsynaptic neuron
  double g_nS = 0;     // peak conductance per synapse
  double tau_ms = 5;   // decay time constant
  double E_mV = 0;     // reversal potential
};

// Receptor and defaults of its time constant and reversal potential, K and g as given.
[[nodiscard]] SynapseParams synapse_of(Receptor r, double K, double g_nS);

// How a projection picks the presynaptic partners of each postsynaptic neuron.
enum class Connectivity {
  InDegree,     // exactly syn.K partners
  Probability,  // each presynaptic neuron independently with probability p: a binomial in-degree
};

inline constexpr std::array<NamedValue<Connectivity>, 2> kConnectivityNames = {{
    {Connectivity::InDegree, "in-degree"},
    {Connectivity::Probability, "probability"},
}};

// "in-degree" or "probability", as files, rdsim-batch and Python name them.
[[nodiscard]] std::string_view connectivity_name(Connectivity c);
[[nodiscard]] std::optional<Connectivity> connectivity_from_name(std::string_view name);

struct Projection {
  std::string name;
  int pre = 0, post = 0;  // population indices
  SynapseParams syn;      // with Connectivity::Probability, syn.K is the mean in-degree
  double delay_ms = 1;
  Connectivity connectivity = Connectivity::InDegree;
  double p = 0;  // with Connectivity::Probability: the probability of each pair, 0..1
  // Of a population onto itself: whether a neuron may be its own partner. Ignored between two
  // populations.
  bool autapses = true;
};

// Whether the projection connects a population with itself and leaves out self-connections.
[[nodiscard]] bool excludes_self(const Projection& p);

// The mean in-degree of a projection from a population of n_pre neurons: K, or p times the
// candidates (n_pre, one fewer without self-connections).
[[nodiscard]] double mean_in_degree(const Projection& p, int n_pre);


struct Input {
  std::string name;
  int post = 0;
  SynapseParams syn;
  RateCourse rate;
};

struct Network {
  double dt = 0.0001;  // s, as the Model holds it
  double t_end = 0.1;  // s
  std::vector<Population> populations;
  std::vector<Projection> projections;
  std::vector<Input> inputs;
};

// Sets syn.K of every projection by probability to its mean in-degree over the presynaptic
// population's N: the coupling the density model (and mean-field coupling) gives it.
void update_mean_in_degrees(Network& net);

// Index of the population, projection or input of that name; -1 if none.
[[nodiscard]] int population_index(const Network& net, std::string_view name);
[[nodiscard]] int projection_index(const Network& net, std::string_view name);
[[nodiscard]] int input_index(const Network& net, std::string_view name);

// Builders. Each refuses (std::invalid_argument, with the reason) a duplicate name or an unknown
// population; the values themselves are checked by check_network.
Population& add_population(Network& net, std::string name, const Model& model, int N);
// In-degree syn.K; connect_by_probability: each pair with probability p (syn.K is set to the
// mean in-degree).
Projection& connect(Network& net, std::string name, std::string_view pre, std::string_view post,
                    const SynapseParams& syn, double delay_ms);
Projection& connect_by_probability(Network& net, std::string name, std::string_view pre,
                                   std::string_view post, const SynapseParams& syn, double p,
                                   double delay_ms, bool autapses = true);
Input& add_input(Network& net, std::string name, std::string_view post,
                 const SynapseParams& syn, RateCourse rate);

// Every population of `to` that `from` has (by name) starts its next run from where its run in
// `from` ended (take_run_end); the others start as they are.
void take_run_end(Network& to, const Network& from);

// dt and t_end of the network and of every population.
void set_time(Network& net, double dt, double t_end);

// Steps of a delay: max(1, round(delay/dt)).
[[nodiscard]] int delay_steps(double delay_ms, double dt);
// The delay a run takes, in ms: its steps times dt, to twelve digits (1.03 ms at dt 0.1 ms: 1).
[[nodiscard]] double run_delay_ms(double delay_ms, double dt);
// "" when a run takes the delay as it is (a whole number of steps of dt, or 0: one step), else
// what the step grid does to it: "delay keeps whole steps of dt (0.1 ms): 1.03 → 1 ms", or
// "delay keeps at least one step of dt (0.1 ms): 0.04 → 0.1 ms".
[[nodiscard]] std::string delay_rounding_note(double delay_ms, double dt);
// The note of every projection whose delay runs other than it is written, with its name:
// "projection EE: delay keeps whole steps of dt (0.1 ms): 1.03 → 1 ms".
[[nodiscard]] std::vector<std::string> delay_rounding_notes(const Network& net);

// Whether the network can run: one message per fault ("projection E->I: K = -1 is below 0").
// Empty when it can.
[[nodiscard]] std::vector<std::string> network_problems(const Network& net);

}  // namespace rdsim::net
