// Wall time of network runs (1000 steps of 0.1 ms, Nts 100, Passive populations):
//   NetworkDensity/1 and /2: the density model of one population, and of two coupled both ways
//     with an input (the second should cost at most 2.2 times the first);
//   NetworkDirect/<coupling>: the same pair with the direct simulation of 10^4 neurons in all,
//     mean-field (0) and sparse (1) coupling, with the cost per neuron-step; set against
//     NetworkDensity/2 it gives the density model's speed-up.
//
//   Populations/P/threads: a ring of P Passive populations (each driven by the one before and by
//     an input of its own) on 1..8 threads, 200 steps: wall time per population-step
//     (per_pop_us), its ratio to a ring of 32 on as many threads (vs_32; at most 1.15 is the
//     target: 512 populations cost per population what 32 do) and the speed-up over one thread
//     of the same ring (vs_1_thread; at least 5 on 8 threads for 512). The two references are
//     measured in the same run, the first time they are needed.
//
//   HighConductance/coupling/threads: examples/networks/high_conductance.json as it is (one
//     Passive population of Nts 500 under strong Poisson input, 500 ms), the density model alone
//     (coupling 0) and with its direct simulation of 10^4 neurons, mean-field (1) or sparse (2),
//     on 1 and 8 threads: wall time of a run and its ratio to the density run on as many threads
//     (vs_density; at most 40 is the target for the sparse direct simulation), measured in the
//     same run.
//
//   build/release/bench/bench_network --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <utility>

#include "files/NetworkFile.h"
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

std::string numbered(const char* prefix, int i) {
  std::string name = prefix;
  name += std::to_string(i);
  return name;
}

// P populations in a ring.
Network ring(int P, int steps) {
  Network net;
  set_time(net, 0.0001, steps * 0.0001);
  for (int i = 0; i < P; ++i) add_population(net, numbered("P", i), passive(300 + i % 7 * 20), 1000);
  for (int i = 0; i < P; ++i) {
    const std::string from = numbered("P", i);
    if (P > 1)
      connect(net, numbered("c", i), from, numbered("P", (i + 1) % P),
              synapse_of(Receptor::AMPA, 20, 0.2), 1);
    add_input(net, numbered("in", i), from, synapse_of(Receptor::AMPA, 50, 0.2),
              constant_rate(5));
  }
  return net;
}

constexpr int kRingSteps = 200;

// Wall seconds per population-step of one run of the ring (the pool already started).
double ring_seconds(Network& net, NetworkRun& run) {
  const auto t0 = std::chrono::steady_clock::now();
  run_network(net, run);
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count() /
         (static_cast<double>(kRingSteps) * static_cast<double>(net.populations.size()));
}

// The best of a few runs of a ring of P on `threads`, measured once per process.
double reference_seconds(int P, int threads) {
  static std::map<std::pair<int, int>, double> measured;
  const auto key = std::make_pair(P, threads);
  const auto found = measured.find(key);
  if (found != measured.end()) return found->second;
  Network net = ring(P, kRingSteps);
  NetworkRun run;
  run.threads = threads;
  run_network(net, run);  // starts the pool, warms the caches
  double best = 1e300;
  for (int k = 0; k < std::max(3, 2048 / P); ++k) best = std::min(best, ring_seconds(net, run));
  measured[key] = best;
  return best;
}

void Populations(benchmark::State& state) {
  const int P = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  Network net = ring(P, kRingSteps);
  NetworkRun run;
  run.threads = threads;
  run_network(net, run);
  double best = 1e300;
  for (auto _ : state) best = std::min(best, ring_seconds(net, run));
  state.counters["per_pop_us"] = best * 1e6;
  state.counters["vs_32"] = best / reference_seconds(32, threads);
  state.counters["vs_1_thread"] = reference_seconds(P, 1) / best;
}
BENCHMARK(Populations)
    ->ArgNames({"P", "threads"})
    ->ArgsProduct({{1, 8, 32, 128, 256, 512}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.3);

// The network of examples/networks/high_conductance.json.
Network high_conductance() {
  return rdsim::load_network_file(RDSIM_SOURCE_DIR "/examples/networks/high_conductance.json",
                                  rdsim::default_data_dir())
      .net;
}

// Wall seconds of one run (the best of `runs`, after one that starts the pool and warms the
// caches).
double run_seconds(Network& net, NetworkRun& run, int runs) {
  run_network(net, run);
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    run_network(net, run);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
                              .count());
  }
  return best;
}

void configure(NetworkRun& run, int coupling, int threads) {
  run.threads = threads;
  run.direct.M = coupling == 0 ? 0 : 10000;
  run.direct.coupling = coupling == 2 ? Coupling::Sparse : Coupling::MeanField;
}

double high_conductance_density_seconds(int threads) {
  static std::map<int, double> measured;
  const auto found = measured.find(threads);
  if (found != measured.end()) return found->second;
  Network net = high_conductance();
  NetworkRun run;
  configure(run, 0, threads);
  return measured[threads] = run_seconds(net, run, 5);
}

void HighConductance(benchmark::State& state) {
  const int coupling = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  Network net = high_conductance();
  NetworkRun run;
  configure(run, coupling, threads);
  double best = 1e300;
  for (auto _ : state) best = std::min(best, run_seconds(net, run, 1));
  state.counters["run_ms"] = best * 1e3;
  state.counters["vs_density"] = best / high_conductance_density_seconds(threads);
}
BENCHMARK(HighConductance)
    ->ArgNames({"coupling", "threads"})
    ->ArgsProduct({{0, 1, 2}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
