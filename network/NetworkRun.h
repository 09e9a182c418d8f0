// The network run: one loop over the single-population step. In a network step every
// population sets its synaptic conductances and synaptic noise from the synaptic variables and
// the presynaptic fired fluxes of the steps before, then takes its own step; the populations do
// this side by side on the run's pool, each reading the others' state of earlier steps only.
//
// Per projection or input one synaptic variable s (an expected count, Hz*s), exact for a rate
// held over the step:
//   s <- s * exp(-dt/tau) + r(k - D) * tau * (1 - exp(-dt/tau)),   s = 0 at the start,
// (the gain formed as -tau * expm1(-dt/tau), exact also for a tau far longer than the run)
// with r the presynaptic population's fired flux (Model::nu_fired) of step k - D, D the delay in
// steps (at least 1), or an input's rate at the start of the step. Its conductance onto each
// postsynaptic neuron is g * K * s (nS); in a steady state g * K * r * tau.
//
// With a direct simulation, every population has one beside its density model. Mean-field
// coupling: its own synaptic variables, driven by the direct populations' spikes/(N dt), the
// same for every neuron of a population. Sparse coupling: every neuron its own partners and
// conductances (SparseCoupling.h).
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "model/direct/Direct.h"
#include "model/Model.h"
#include "model/Names.h"
#include "model/WorkerPool.h"
#include "network/Network.h"
#include "network/SparseCoupling.h"

namespace rdsim::net {

enum class Coupling { MeanField, Sparse };
// "mean-field" or "sparse", as network files, rdsim-batch, the window and Python name them.
inline constexpr std::array<NamedValue<Coupling>, 2> kCouplingNames = {{
    {Coupling::MeanField, "mean-field"},
    {Coupling::Sparse, "sparse"},
}};

// The direct simulation of a network: M neurons in all, shared among the populations in
// proportion to their N.
struct DirectNetworkSettings {
  int M = 0;  // 0: none
  std::uint64_t seed = 1;
  Coupling coupling = Coupling::MeanField;
  int raster_count = 0;  // spikes of every population's first neurons, as DirectSim
};

// The synaptic variables of one side (density or direct) of a run.
struct SynapticState {
  std::vector<double> s_proj, s_in;  // per projection, per input
  std::vector<double> g_proj, g_in;  // nS onto one neuron, of the step in progress
  std::vector<double> history;       // fired flux of population p, step k: [p * ring + k % ring]
};

struct NetworkRun {
  DirectNetworkSettings direct;  // settings, read at the start
  // Threads that step the populations and the direct simulation's neurons: 0 every available
  // core, n up to n. The numbers are the same bit for bit whatever the count.
  int threads = 0;

  // State during and after a run.
  int step_count = 0;  // steps done
  int n_steps = 0;
  double t = 0;  // s
  bool stopped = false;  // the run ended on a stop request
  StopRequest stop;      // asks the run to end after the step in progress
  int failed_population = -1;  // the population whose step ended the run early, or -1
  SynapticState density, direct_side;
  std::vector<std::unique_ptr<DirectSim>> sims;  // one per population with a direct simulation
  std::vector<DirectSim*> sim_ptrs;               // the same, as plain pointers
  SparseCoupling sparse;                          // with sparse coupling
  std::unique_ptr<WorkerPool> pool;               // of `threads`, kept from run to run
  std::vector<std::exception_ptr> faults;         // per population, of the step in progress
  // Per population, of its synapses or synaptic noise in the step in progress: reported as a
  // fault of the synapses, before any population's own.
  std::vector<std::exception_ptr> synapse_faults;
  // The direct simulation's neurons in blocks, the pool's parts, and what each block found.
  struct DirectTask {
    int population;
    std::size_t lo, hi;
  };
  std::vector<DirectTask> direct_tasks;
  std::vector<DirectTally> direct_tallies;
  std::vector<std::exception_ptr> block_faults;  // of a block's sparse input, in the step

  // Layout fixed at the start.
  int ring = 1;
  std::vector<int> delay;                  // steps, per projection
  std::vector<double> decay_proj, gain_proj, decay_in, gain_in;  // exp(-dt/tau), tau(1-exp)
  std::vector<int> slot_proj, slot_in;     // index in the post population's Synapses
  // The projections and inputs onto each population, in the network's order: those onto
  // population p are onto_proj[onto_proj_at[p]] .. onto_proj[onto_proj_at[p + 1] - 1], and the
  // same for inputs.
  std::vector<int> onto_proj, onto_proj_at, onto_in, onto_in_at;
};

// The presynaptic fired flux that projection j delivers at step k on side s: population p.pre's
// of the step its delay reaches back to (0 before the first step).
[[nodiscard]] inline double arriving_flux(const NetworkRun& run, const SynapticState& s,
                                          const Projection& p, std::size_t j, int k) {
  const int from = k - run.delay[j];
  return from >= 1 ? s.history[static_cast<std::size_t>(p.pre) * run.ring + from % run.ring] : 0;
}

// What a run shows after every network step.
class NetworkObserver {
 public:
  virtual ~NetworkObserver() = default;
  virtual void step_done(const Network& /*net*/, const NetworkRun& /*run*/) {}
};

// The direct simulation's neurons of each population: round(M * N_p / sum N), at least 1.
[[nodiscard]] std::vector<int> direct_shares(const Network& net, int M);

// One whole run. Throws RunRefused naming every problem of network_problems before anything
// changes; a ModelError from a population's step ends the run (run.failed_population says
// which). The populations' Models hold their state at the end (profiles, nu, ...).
void run_network(Network& net, NetworkRun& run, NetworkObserver* observer = nullptr);

// Asks the run to end after the step in progress; safe from a signal handler.
void request_stop(NetworkRun& run) noexcept;

}  // namespace rdsim::net
