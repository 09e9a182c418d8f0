// Cost of one model step (density_step + voltage_step) per phase-space cell, for every neuron
// type at Nts = 100 and 500, next to the cost of the exponentials and logarithms that one
// cell-step evaluates, and their ratio.
//
//   build/release/bench/bench_step --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <chrono>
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

// Seconds per cell-step of the same count of exp and log calls as a cell-step of the type
// makes, on arguments like the model's (clamped exponents, densities).
double exp_log_seconds_per_cell_step(const TypeCost& tc, int Nts) {
  static std::vector<double> args, pos;
  if (args.empty()) {
    for (int i = 0; i < 512; ++i) {
      args.push_back(-20 + 40.0 * i / 511);
      pos.push_back(std::exp(-5 + 12.0 * i / 511));
    }
  }
  const long exps_per_step = std::lround(tc.exps * Nts);
  const long logs_per_step = std::lround(tc.logs * Nts);
  constexpr int kSteps = 2000;
  double sink = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int s = 0; s < kSteps; ++s) {
    for (long k = 0; k < exps_per_step; ++k) sink += std::exp(args[k & 511]);
    for (long k = 0; k < logs_per_step; ++k) sink += std::log(pos[k & 511]);
    benchmark::DoNotOptimize(sink);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count() / (static_cast<double>(kSteps) * Nts);
}

// Counters, in nanoseconds per cell-step: step_ns, the model step; exp_log_ns, its exponentials
// and logarithms alone; ratio = step_ns / exp_log_ns.
void BM_Step(benchmark::State& state, const TypeCost& tc) {
  const int Nts = static_cast<int>(state.range(0));
  const Model start = firing_model(tc.type, Nts);
  Model m = start;
  int since_start = 0;
  double seconds = 0;  // the steps alone
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    m.t += m.dt;
    ++m.step_count;
    m.nu = rdsim::density_step(m);
    rdsim::voltage_step(m);
    benchmark::DoNotOptimize(m.nu);
    if (++since_start == 5000) {  // stay within a run's stimulus window
      state.PauseTiming();
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      m = start;
      since_start = 0;
      t0 = std::chrono::steady_clock::now();
      state.ResumeTiming();
    }
  }
  seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double step_ns = seconds * 1e9 / (static_cast<double>(state.iterations()) * Nts);
  const double ref_ns = exp_log_seconds_per_cell_step(tc, Nts) * 1e9;
  state.counters["step_ns"] = step_ns;
  state.counters["exp_log_ns"] = ref_ns;
  state.counters["ratio"] = step_ns / ref_ns;
}

const bool registered = [] {
  for (const TypeCost& tc : kTypes) {
    benchmark::RegisterBenchmark((std::string("Step/") + tc.type).c_str(), BM_Step, tc)
        ->Arg(100)
        ->Arg(500);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
