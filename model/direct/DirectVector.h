// The direct simulation's neurons stepped in passes over blocks of neighbouring neurons
// (DirectPasses.h), compiled for SSE2, AVX2 and AVX-512; the widest the processor has (within
// the cap of limit_step_isa) is picked at run time. A neuron gets the same numbers at every
// width and in every part.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdsim {

enum class NeuronType;

namespace neuron {
struct StepConstants;
}

// The state of every neuron (structure of arrays), by neuron index.
struct NeuronArrays {
  double* V;
  double* gate[6];  // nn, yK, nA, lA, nM, wAHP
  double* age;
  std::uint8_t* fired;
  std::int32_t* spike_count;
  std::uint8_t* armed;  // see DirectSim::armed
};

// What the step of a range of neurons found.
struct DirectTally {
  std::int64_t spikes = 0;
  bool finite = true;  // every potential finite
};

// Steps neurons lo..hi-1 of the type by one step.
DirectTally direct_neurons_vector(const neuron::StepConstants& c, const NeuronArrays& s,
                                  std::size_t lo, std::size_t hi, NeuronType type);

// Neuron j0+k's normal and uniform number at the step, k < n, as the passes draw them.
void direct_draws_vector(const neuron::StepConstants& c, std::uint32_t j0, int n, double* normal,
                         double* uniform);

}  // namespace rdsim
