// Wall time of the default Tarn run (1000 steps of 0.1 ms, Nts 100) by the density model alone
// and with the direct simulation of N = 10^3, 10^4 and 10^5 neurons beside it, side by side.
// The direct simulation spreads the neurons over every core from 10^4 neurons on.
//
//   build/release/bench/bench_direct --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <thread>

#include "model/DataFiles.h"
#include "model/Direct.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/RunHooks.h"

namespace {

void DefaultTarnRun(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  rdsim::Model m;
  m.data_dir = rdsim::default_data_dir();
  rdsim::load_defaults(m);
  m.n_steps = 1000;
  rdsim::DirectSim d;
  d.N = n;
  if (n > 0) m.direct = &d;
  rdsim::RunHooks none;
  for (auto _ : state) rdsim::run_simulation(m, none);
  state.counters["N"] = n;
  state.counters["threads"] = n > 0 ? d.threads_in_use : 1;
  // Wall time per neuron and step (s; the density model's share included).
  if (n > 0)
    state.counters["per_neuron_step"] = benchmark::Counter(
        1000.0 * n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Real time: the direct simulation runs on several threads.
BENCHMARK(DefaultTarnRun)->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
