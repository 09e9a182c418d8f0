// What the libFuzzer harnesses share: one model for the whole fuzzing session (a Model is large:
// made once, never freed) and a check whose failure is a finding.
#pragma once

#include <cstdlib>

#include "model/Model.h"

namespace rdsim::fuzz {

// The session's model, made with its default values on first use. Each input sets what it needs.
inline Model& model() {
  static Model* m = new Model();
  return *m;
}

// A broken promise: abort, so that libFuzzer keeps the input.
inline void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace rdsim::fuzz
