// Wall time of network runs (1000 steps of 0.1 ms, Nts 100, Passive populations):
//   NetworkDensity/1 and /2: the density model of one population, and of two coupled both ways
//     with an input (the second should cost at most 2.2 times the first);
//   NetworkDirect/<coupling>: the same pair with the direct simulation of 10^4 neurons in all,
//     mean-field (0) and sparse (1) coupling, with the cost per neuron-step; set against
//     NetworkDensity/2 it gives the density model's speed-up.
//
//   build/release/bench/bench_network --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include "model/data/DataFiles.h"
#include "model/Model.h"
#include "model/Run.h"
#include "network/Network.h"
#include "network/NetworkRun.h"

namespace {

using namespace rdsim::net;

constexpr int kSteps = 1000;

rdsim::Model passive(double I_ind) {
  rdsim::Model m;
  m.data_dir = rdsim::default_data_dir();
  rdsim::load_defaults(m);
  rdsim::set_HH_type(m, "Passive");
  rdsim::apply_preset(m);
  m.I_ind = I_ind;
  m.t_ind = 1;
  return m;
}

Network network(int populations) {
  Network net;
  set_time(net, 0.0001, kSteps * 0.0001);
  add_population(net, "E", passive(350), 8000);
  if (populations == 1) return net;
  add_population(net, "I", passive(150), 2000);
  connect(net, "E->I", "E", "I", synapse_of(Receptor::AMPA, 80, 0.2), 1.5);
  connect(net, "I->E", "I", "E", synapse_of(Receptor::GABA_A, 20, 1.0), 1.5);
  add_input(net, "bg", "E", synapse_of(Receptor::AMPA, 200, 0.3), constant_rate(10));
  return net;
}

void NetworkDensity(benchmark::State& state) {
  Network net = network(static_cast<int>(state.range(0)));
  NetworkRun run;
  for (auto _ : state) run_network(net, run);
  state.counters["populations"] = static_cast<double>(state.range(0));
}
BENCHMARK(NetworkDensity)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void NetworkDirect(benchmark::State& state) {
  Network net = network(2);
  NetworkRun run;
  run.direct.M = 10000;
  run.direct.coupling = state.range(0) == 0 ? Coupling::MeanField : Coupling::Sparse;
  for (auto _ : state) run_network(net, run);
  state.counters["M"] = run.direct.M;
  state.counters["threads"] = run.sims.empty() ? 1 : run.sims[0]->threads_in_use;
  // Wall time per neuron and step (s; the density model's share included).
  state.counters["per_neuron_step"] = benchmark::Counter(
      1.0 * kSteps * run.direct.M,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Real time: the direct simulation may run on several threads.
BENCHMARK(NetworkDirect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
