// The instruction sets of the vectorised passes for tests that run every one of them.
#pragma once

#include <vector>

#include "model/vector/CpuFeatures.h"
#include "model/vector/VectorStep.h"

namespace rdsim::test {

// The instruction sets this processor runs, narrowest first.
inline std::vector<VectorIsa> isas_here() {
  std::vector<VectorIsa> v{VectorIsa::SSE2};
  if (static_cast<int>(best_vector_isa()) >= static_cast<int>(VectorIsa::AVX2))
    v.push_back(VectorIsa::AVX2);
  if (best_vector_isa() == VectorIsa::AVX512) v.push_back(VectorIsa::AVX512);
  return v;
}

// Restores the uncapped instruction set at the end of a test.
struct IsaCap {
  ~IsaCap() { limit_step_isa(VectorIsa::AVX512); }
};

}  // namespace rdsim::test
