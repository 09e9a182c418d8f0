// Cost of the direct simulation.
//
// Direct/<type>/N/threads: one direct step of N neurons of the type, beside the density step of
// the same type measured in the same process. Counters:
//   direct_ns   CPU time (every thread of the process) per neuron-step
//   wall_ns     wall time per neuron-step
//   density_ns  CPU time of one density and voltage step per phase-space cell (Nts 100)
//   ratio       direct_ns / density_ns
// The model is a default one of the type, 300 steps into its firing; its state then stays as
// it is while the neurons are stepped with its stimulus of that step.
//
// Scaling/N/threads: the direct step of N = 10^4..10^6 Passive neurons (no density step) on 1..8
// threads, in their stationary firing (rate_Hz): wall time per neuron-step (wall_ns), its
// speed-up over one thread (vs_1_thread) and over four (vs_4_threads; the target at 10^6 on 8
// threads is at least 1.6, and wall_ns at most 6), every figure measured once in the run, the
// first time it is needed. The steps right after the start at rest, before any neuron fires,
// do less work per neuron and are not timed.
//
// Memory/N/threads: the floor that the memory traffic of a Passive neuron-step sets (floor_ns,
// GB_s); Sync/threads: the pool's per-step synchronisation (sync_us, sync_median_us). Set
// beside Scaling they tell a step bound by the memory or by waiting threads from one bound by
// its arithmetic.
//
// DefaultTarnRun/N: wall time of the default Tarn run (1000 steps of 0.1 ms, Nts 100) by the
// density model alone and with the direct simulation of N neurons beside it (every core from
// 10^4 neurons on).
//
//   build/release/bench/bench_direct --benchmark_counters_tabular=true --benchmark_repetitions=3
//       --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "bench/FiringModel.h"
#include "model/vector/CpuFeatures.h"
#include "model/data/DataFiles.h"
#include "model/direct/Direct.h"
#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/RunHooks.h"
#include "model/Threshold.h"
#include "model/WorkerPool.h"
#include "model/vector/VectorStep.h"
#include "model/ph_Dens.h"
#include "model/ph_Volt.h"

namespace {

using rdsim::Model;
using rdsim::bench::firing_model;
using rdsim::bench::model_step;

double cpu_seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// CPU seconds of this thread per cell of one density and voltage step, over 2000 steps from
// `start` (back to it every 500 steps, to stay in the firing).
double density_seconds_per_cell(const Model& start) {
  constexpr int kSteps = 2000;
  Model m = start;
  double seconds = 0;
  for (int s = 0; s < kSteps; s += 500) {
    m = start;
    const double t0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    for (int k = 0; k < 500; ++k) model_step(m);
    seconds += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - t0;
    benchmark::DoNotOptimize(m.nu);
  }
  return seconds / (static_cast<double>(kSteps) * start.Nts);
}

// n neurons of m's type on `threads`, seed 3: the first call starts them at rest, `steps` more
// bring them into firing.
void start_direct(rdsim::DirectSim& d, Model& m, int n, int threads, int steps) {
  d.N = n;
  d.threads = threads;
  d.seed = 3;
  m.step_count = 1;
  rdsim::direct_step(d, m);
  m.step_count = 2;
  for (int s = 0; s < steps; ++s) rdsim::direct_step(d, m);
}

void BM_Direct(benchmark::State& state, const char* type) {
  const int n = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  Model m = firing_model(type);
  rdsim::DirectSim d;
  start_direct(d, m, n, threads, 200);

  std::int64_t spikes = 0;
  const double cpu0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
  const double wall0 = wall_seconds();
  for (auto _ : state) {
    rdsim::direct_step(d, m);
    spikes += d.spikes;
  }
  const double cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  const double wall = wall_seconds() - wall0;
  const double neuron_steps = static_cast<double>(state.iterations()) * n;
  const double direct_ns = cpu * 1e9 / neuron_steps;
  const double density_ns = density_seconds_per_cell(firing_model(type)) * 1e9;
  state.counters["N"] = n;
  state.counters["threads"] = d.threads_in_use;
  state.counters["direct_ns"] = direct_ns;
  state.counters["wall_ns"] = wall * 1e9 / neuron_steps;
  state.counters["density_ns"] = density_ns;
  state.counters["ratio"] = direct_ns / density_ns;
  state.counters["rate_Hz"] = static_cast<double>(spikes) / (neuron_steps * m.dt);
}

// Steps of the Passive scaling rows before they are timed: the neurons start at rest and fire
// at their stationary rate from about 20 ms on.
constexpr int kScalingWarmSteps = 300;
constexpr int kScalingBlocks = 5;

struct ScalingFigure {
  double seconds;  // wall time per neuron-step, the best block
  double rate_Hz;  // of the timed steps
};

// The direct step of n Passive neurons on `threads`, from a model stepped into its firing and
// the neurons stepped into theirs: wall seconds per neuron-step, the best of kScalingBlocks
// blocks of steps (each at least 2*10^7 neuron-steps), measured once per process.
ScalingFigure scaling_figure(int n, int threads) {
  static std::map<std::pair<int, int>, ScalingFigure> measured;
  const auto key = std::make_pair(n, threads);
  const auto found = measured.find(key);
  if (found != measured.end()) return found->second;
  Model m = firing_model("Passive");
  rdsim::DirectSim d;
  start_direct(d, m, n, threads, kScalingWarmSteps);
  const int steps = std::max(20, 20000000 / n);
  double best = 1e300;
  std::int64_t spikes = 0;
  for (int b = 0; b < kScalingBlocks; ++b) {
    const double t0 = wall_seconds();
    for (int s = 0; s < steps; ++s) {
      rdsim::direct_step(d, m);
      spikes += d.spikes;
    }
    best = std::min(best, (wall_seconds() - t0) / (static_cast<double>(steps) * n));
  }
  const double neuron_steps = static_cast<double>(kScalingBlocks) * steps * n;
  return measured[key] = {best, static_cast<double>(spikes) / (neuron_steps * m.dt)};
}

void Scaling(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  ScalingFigure f{};
  for (auto _ : state) {
    f = scaling_figure(n, threads);
    state.SetIterationTime(f.seconds * n);  // the time column: wall time per step
  }
  state.counters["N"] = n;
  state.counters["threads"] = threads;
  state.counters["wall_ns"] = f.seconds * 1e9;
  state.counters["rate_Hz"] = f.rate_Hz;
  state.counters["vs_1_thread"] = scaling_figure(n, 1).seconds / f.seconds;
  state.counters["vs_4_threads"] = scaling_figure(n, 4).seconds / f.seconds;
}

void DefaultTarnRun(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Model m;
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

// Memory/N/threads: the memory floor of the direct step. One pass over the arrays a Passive
// neuron-step touches (V and age read and written, fired written, armed read and written, the
// spike count read and written: bytes_per_neuron with the write-allocate of fired's lines), with
// as little arithmetic as keeps the compiler from dropping it, on the pool's parts as the
// direct step takes them: wall time per neuron (floor_ns) and the bandwidth it reached (GB_s).
// Where Scaling's wall_ns meets floor_ns, more threads only queue for the memory.
constexpr double kPassiveBytesPerNeuron = 2 * 8 + 2 * 8 + 2 * 1 + 2 * 1 + 2 * 4;

struct MemoryArrays {
  std::vector<double> V, age;
  std::vector<std::uint8_t> fired, armed;
  std::vector<std::int32_t> spikes;
  explicit MemoryArrays(std::size_t n)
      : V(n, -0.06), age(n, 0.01), fired(n, 0), armed(n, 1), spikes(n, 0) {}
};

void memory_pass(MemoryArrays& a, std::size_t lo, std::size_t hi) {
  double* __restrict V = a.V.data();
  double* __restrict age = a.age.data();
  std::uint8_t* __restrict fired = a.fired.data();
  std::uint8_t* __restrict armed = a.armed.data();
  std::int32_t* __restrict spikes = a.spikes.data();
  for (std::size_t j = lo; j < hi; ++j) {
    const double v = V[j] * 0.999 - 6e-5;
    const int f = v > -0.05 ? 1 : 0;
    V[j] = f ? -0.07 : v;
    age[j] = f ? 0.0 : age[j] + 1e-4;
    fired[j] = static_cast<std::uint8_t>(f);
    armed[j] = static_cast<std::uint8_t>(armed[j] & (1 - f));
    spikes[j] += f;
  }
}

void Memory(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  MemoryArrays a(n);
  rdsim::WorkerPool pool(threads);
  auto part = [&](int p) {
    memory_pass(a, rdsim::direct_part_bound(n, p, threads),
                rdsim::direct_part_bound(n, p + 1, threads));
  };
  const int steps = static_cast<int>(std::max<std::size_t>(4, 2000000 / n));
  for (int s = 0; s < steps; ++s) pool.run(threads, part);
  double best = 1e300;
  for (auto _ : state) {
    const double t0 = wall_seconds();
    for (int s = 0; s < steps; ++s) pool.run(threads, part);
    best = std::min(best, (wall_seconds() - t0) / (static_cast<double>(steps) * n));
  }
  benchmark::DoNotOptimize(a.V.data());
  state.counters["N"] = static_cast<double>(n);
  state.counters["threads"] = threads;
  state.counters["bytes_per_neuron"] = kPassiveBytesPerNeuron;
  state.counters["floor_ns"] = best * 1e9;
  state.counters["GB_s"] = kPassiveBytesPerNeuron / best * 1e-9;
}

// Sync/threads: the synchronisation every step of the direct simulation takes on the pool, one
// run of `threads` empty parts: wall time per run, the best (sync_us) and the median
// (sync_median_us) of 20000. Set beside a step's wall time (Scaling's wall_ns times N) it is
// the share of the step in the barrier.
void Sync(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  rdsim::WorkerPool pool(threads);
  auto part = [](int p) { benchmark::DoNotOptimize(p); };
  constexpr int kRuns = 20000;
  std::vector<double> runs(kRuns);
  for (int r = 0; r < 1000; ++r) pool.run(threads, part);
  double best = 1e300, median = 0;
  for (auto _ : state) {
    for (double& t : runs) {
      const double t0 = wall_seconds();
      pool.run(threads, part);
      t = wall_seconds() - t0;
    }
    std::nth_element(runs.begin(), runs.begin() + kRuns / 2, runs.end());
    median = runs[kRuns / 2];
    best = std::min(best, *std::min_element(runs.begin(), runs.end()));
  }
  state.counters["threads"] = threads;
  state.counters["sync_us"] = best * 1e6;
  state.counters["sync_median_us"] = median * 1e6;
}

const bool registered = [] {
  benchmark::AddCustomContext("vector_isa", rdsim::vector_isa_name(rdsim::step_isa()));
  for (const char* type : {"Passive", "Calmar", "Destexhe", "Chow", "Tarn"}) {
    auto* b = benchmark::RegisterBenchmark((std::string("Direct/") + type).c_str(), BM_Direct,
                                           type);
    b->ArgNames({"N", "threads"})->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3);
    for (int n : {1000, 10000, 100000})
      for (int threads : {1, 2}) b->Args({n, threads});
  }
  benchmark::RegisterBenchmark("Scaling", Scaling)
      ->ArgNames({"N", "threads"})
      ->ArgsProduct({{10000, 100000, 1000000}, {1, 2, 4, 8}})
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1);
  benchmark::RegisterBenchmark("Memory", Memory)
      ->ArgNames({"N", "threads"})
      ->ArgsProduct({{10000, 100000, 1000000}, {1, 2, 4, 8}})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3);
  benchmark::RegisterBenchmark("Sync", Sync)
      ->ArgName("threads")
      ->DenseRange(2, 8, 2)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1);
  // Real time: the direct simulation runs on several threads.
  benchmark::RegisterBenchmark("DefaultTarnRun", DefaultTarnRun)
      ->Arg(0)
      ->Arg(1000)
      ->Arg(10000)
      ->Arg(100000)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(0.5);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
