// Cost of one model step (density_step + voltage_step) of a finite population against the same
// population of infinitely many neurons: Passive and Tarn, Nts = 100, N = 0 (off), 100, 10^4 and
// 10^6. The count's draw and the variances' pass should cost a fraction of the step whatever N.
//
//   build/release/bench/bench_finite_size

#include <benchmark/benchmark.h>

#include "bench/FiringModel.h"
#include "model/Model.h"

namespace {

using rdsim::Model;

void BM_FiniteSizeStep(benchmark::State& state, const char* type) {
  Model m = rdsim::bench::firing_model(type);
  m.finite_size = static_cast<int>(state.range(0));
  m.I_ind = 400;
  m.t_ind = 1e9;  // the step lasts however long the benchmark runs
  const Model start = m;
  int steps = 0;
  for (auto _ : state) {
    rdsim::bench::model_step(m);
    if (++steps == 20000) {  // back to the start before t* or the step counter run far
      state.PauseTiming();
      m = start;
      steps = 0;
      state.ResumeTiming();
    }
  }
  state.SetLabel(m.finite_size > 0 ? "finite" : "deterministic");
}

BENCHMARK_CAPTURE(BM_FiniteSizeStep, Passive, "Passive")->Arg(0)->Arg(100)->Arg(10000)->Arg(1000000);
BENCHMARK_CAPTURE(BM_FiniteSizeStep, Tarn, "Tarn")->Arg(0)->Arg(100)->Arg(10000)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();
