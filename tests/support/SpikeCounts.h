// Per-neuron spike counts of the direct simulation over the later part of a run: a hook that
// keeps the counts at one step, and the mean count per neuron since then.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "model/direct/Direct.h"
#include "model/Model.h"
#include "model/RunHooks.h"

namespace rdsim::test {

// Keeps a copy of the per-neuron spike counts at one step.
class SpikeCountsAt : public RunHooks {
 public:
  int at_step = 0;
  std::vector<std::int32_t> counts;
  void plot_time_point(Model& m) override {
    if (m.step_count == at_step) counts = m.direct->spike_count;
  }
};

struct CountStats {
  double mean = 0, se = 0;  // mean count per neuron and its standard error
};

// The spikes of every neuron since `before` (counts kept earlier in the run). The neurons are
// independent, so the spread of their counts gives the standard error.
inline CountStats counts_since(const DirectSim& d, const std::vector<std::int32_t>& before) {
  const double n = d.N;
  double sum = 0, sum2 = 0;
  for (int j = 0; j < d.N; ++j) {
    const double k = d.spike_count[j] - before[j];
    sum += k;
    sum2 += k * k;
  }
  CountStats r;
  r.mean = sum / n;
  r.se = std::sqrt((sum2 - n * r.mean * r.mean) / (n - 1) / n);
  return r;
}

}  // namespace rdsim::test
