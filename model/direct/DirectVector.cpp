/*
 * Forwards both entry points to the build of the passes that matches the instruction set
 * step_isa() reports, so callers need not name a width.
 */
#include "model/direct/DirectVector.h"

#include "model/vector/VectorPassesIsa.h"
#include "model/vector/VectorStep.h"

namespace rdsim {

DirectTally direct_neurons_vector(const neuron::StepConstants& c, const NeuronArrays& s,
                                  std::size_t lo, std::size_t hi, NeuronType type) {
  switch (step_isa()) {
#if defined(__x86_64__)
    case VectorIsa::AVX512:
      return vec_avx512::direct_neurons(c, s, lo, hi, type);
    case VectorIsa::AVX2:
      return vec_avx2::direct_neurons(c, s, lo, hi, type);
#endif
    // Takes any value without a case above; outside x86-64 it is the only branch left.
    default:
      return vec_sse2::direct_neurons(c, s, lo, hi, type);
  }
}

void direct_draws_vector(const neuron::StepConstants& c, std::uint32_t j0, int n, double* normal,
                         double* uniform) {
  // Same choice as in direct_neurons_vector, so while step_isa() is unchanged the draws come from
  // the build that steps the neurons.
  switch (step_isa()) {
#if defined(__x86_64__)
    case VectorIsa::AVX512:
      vec_avx512::direct_draws(c, j0, n, normal, uniform);
      return;
    case VectorIsa::AVX2:
      vec_avx2::direct_draws(c, j0, n, normal, uniform);
      return;
#endif
    default:
      vec_sse2::direct_draws(c, j0, n, normal, uniform);
      return;
  }
}

}  // namespace rdsim
