// Sparse coupling of a network's direct simulation: each neuron of a projection's post
// population has exactly K presynaptic partners, drawn without replacement from the pre
// population's direct neurons (in-degree connectivity), or each of those neurons as a partner
// independently with probability p, a binomial in-degree (probability connectivity); a
// projection of a population onto itself without autapses never makes a neuron its own
// partner. A partner's spike in step k adds g to that neuron's conductance of
// the projection at step k + D, which then decays with tau. An external input gives each neuron
// an independent Poisson train of rate K * rate, each spike adding g.
//
// Partners are held by presynaptic neuron in contiguous arrays (targets of neuron i at
// targets[first[i] .. first[i+1])), the delayed deliveries as lists of fired presynaptic
// neurons in a ring of D+1 steps; everything is allocated at the start. The draws come from
// counter-based random numbers of the seed, so a seed gives the same network and the same
// input spikes on any number of threads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "network/Network.h"

namespace rdsim {
struct DirectSim;
}

namespace rdsim::net {

struct SparseProjection {
  int pre = 0, post = 0, slot = 0, D = 1;
  double g = 0, decay = 0;
  std::vector<std::int64_t> first;    // N_pre + 1 offsets
  std::vector<std::int32_t> targets;  // post neurons, by presynaptic neuron
  std::vector<std::vector<std::int32_t>> ring;  // fired pre neurons, by arrival step % (D + 1)
};

// Counts of a step's input spikes that the inversion finds in its table.
inline constexpr int kTabledCounts = 128;

struct SparseInput {
  int post = 0, slot = 0, index = 0;
  double g = 0, decay = 0, K = 0;
  // The mean count of the step in progress and what every neuron's draw takes from it.
  double lambda = 0, exp_minus_lambda = 0, sqrt_lambda = 0;
  // With a mean the inversion draws: P(count <= n) for n < kTabledCounts, each term
  // P(n) = P(n - 1) * lambda / n summed in turn, and the last term; cdf[reach - 1] is the first
  // at or above every uniform a draw gives (reach = kTabledCounts when none is).
  std::array<double, kTabledCounts> cdf{};
  double last_term = 0;
  int reach = kTabledCounts;
};

struct SparseCoupling {
  std::vector<SparseProjection> projections;
  std::vector<SparseInput> inputs;
  std::uint64_t seed = 1;
};

// Why the network cannot be coupled sparsely with these direct populations ("" when it can):
// an in-degree K not a whole number, or above the presynaptic direct neurons it is drawn from.
[[nodiscard]] std::string sparse_problem(const Network& net, const std::vector<int>& shares);

// Draws the partners of every projection and allocates the deliveries. slots: each
// projection's and input's index in its post population's Synapses.
void sparse_start(SparseCoupling& c, const Network& net, const std::vector<DirectSim*>& sims,
                  const std::vector<int>& slot_proj, const std::vector<int>& slot_in,
                  std::uint64_t seed);

// Before the populations' step k, in three parts: sparse_step_start takes the inputs' mean counts
// of the step (and what the draws take from them) once, on the calling thread;
// sparse_decay_and_inputs decays the conductances of neurons lo..hi-1 of population `pop` and
// adds their input spikes of the step, for disjoint ranges on any threads; sparse_deliver then
// adds the projections' spikes that arrive at step k, on the calling thread. Each slot's sum is
// formed in the same order however the neurons are shared out.
void sparse_step_start(SparseCoupling& c, const Network& net, int k);
void sparse_decay_and_inputs(const SparseCoupling& c, const std::vector<DirectSim*>& sims, int pop,
                             std::size_t lo, std::size_t hi, int k);
void sparse_deliver(SparseCoupling& c, const std::vector<DirectSim*>& sims, int k);

// After population `pop` took step k: queues its spikes for the projections it starts.
void sparse_after_step(SparseCoupling& c, int pop, const DirectSim& d, int k);

}  // namespace rdsim::net
