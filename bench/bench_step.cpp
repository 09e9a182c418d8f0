// Cost of one model step (density_step + voltage_step) per phase-space cell, for every neuron
// type at Nts = 100 and 500, next to the cost of the exponentials and logarithms that one
// cell-step evaluates. Both are reported as time per cell-step ("per_cell_step"); the reference
// benchmarks' names end in "/exp_log". Ratio = step / exp_log of the same type.
//
//   build/release/bench/bench_step --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "model/DataFiles.h"
#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/Threshold.h"
#include "model/ph_Dens.h"
#include "model/ph_Volt.h"

namespace {

using rdsim::Model;

struct TypeCost {
  const char* type;
  // Calls of exp and log per cell-step in a firing population, counted by interposing the
  // library's exp and log (1000 steps after 300 of warm-up, default parameters).
  double exps, logs;
};
constexpr TypeCost kTypes[] = {
    {"Passive", 19.9, 0.41}, {"Calmar", 19.9, 0.40}, {"Destexhe", 18.9, 0.68},
    {"Chow", 19.7, 0.76},    {"Tarn", 20.5, 0.76},
};

// A default model of the type, past its first step and into firing.
Model firing_model(const char* type, int Nts) {
  Model m;
  m.data_dir = rdsim::default_data_dir();
  rdsim::load_defaults(m);
  rdsim::set_HH_type(m, type);
  rdsim::apply_preset(m);
  m.Nts = Nts;
  try {
    rdsim::load_threshold_table(m);
  } catch (const rdsim::ModelError&) {
    m.fix_threshold = true;  // no table shipped for this type: the fixed threshold
  }
  rdsim::init_run(m);
  m.t = 0;
  m.step_count = 0;
  for (int s = 0; s < 300; ++s) {
    m.t += m.dt;
    ++m.step_count;
    m.nu = rdsim::density_step(m);
    rdsim::voltage_step(m);
  }
  return m;
}

void BM_Step(benchmark::State& state, const TypeCost& tc) {
  const int Nts = static_cast<int>(state.range(0));
  const Model start = firing_model(tc.type, Nts);
  Model m = start;
  int since_start = 0;
  for (auto _ : state) {
    m.t += m.dt;
    ++m.step_count;
    m.nu = rdsim::density_step(m);
    rdsim::voltage_step(m);
    benchmark::DoNotOptimize(m.nu);
    if (++since_start == 5000) {  // stay within a run's stimulus window
      state.PauseTiming();
      m = start;
      since_start = 0;
      state.ResumeTiming();
    }
  }
  state.counters["per_cell_step"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * Nts,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same count of exp and log calls per cell, on arguments like the model's.
void BM_ExpLog(benchmark::State& state, const TypeCost& tc) {
  const int Nts = static_cast<int>(state.range(0));
  std::vector<double> args(512), pos(512);
  for (int i = 0; i < 512; ++i) {
    args[i] = -20 + 40.0 * i / 511;          // clamped exponents
    pos[i] = std::exp(-5 + 12.0 * i / 511);  // densities
  }
  const long exps_per_step = std::lround(tc.exps * Nts);
  const long logs_per_step = std::lround(tc.logs * Nts);
  double sink = 0;
  for (auto _ : state) {
    for (long k = 0; k < exps_per_step; ++k) sink += std::exp(args[k & 511]);
    for (long k = 0; k < logs_per_step; ++k) sink += std::log(pos[k & 511]);
    benchmark::DoNotOptimize(sink);
  }
  state.counters["per_cell_step"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * Nts,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const bool registered = [] {
  for (const TypeCost& tc : kTypes) {
    benchmark::RegisterBenchmark((std::string("Step/") + tc.type).c_str(), BM_Step, tc)
        ->Arg(100)
        ->Arg(500);
    benchmark::RegisterBenchmark((std::string("Step/") + tc.type + "/exp_log").c_str(),
                                 BM_ExpLog, tc)
        ->Arg(100)
        ->Arg(500);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
