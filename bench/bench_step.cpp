// Cost of one model step (density_step + voltage_step) per phase-space cell, for every neuron
// type at Nts = 100 and 500: the vectorised step (step_ns) and the cell-by-cell reference path
// (scalar_ns), the cost of the exponentials and logarithms that one cell-step of the reference
// path evaluates (exp_log_ns), ratio = step_ns / exp_log_ns and speedup = scalar_ns / step_ns.
// The StepRefined rows take the refined hazard; their counters described_ns and refined_ns are
// the vectorised step of each hazard from the same state, in alternated rounds, and
// vs_described = refined_ns / described_ns (the cost of the refined hazard per cell-step,
// relative; at most 1.5 for Chow and Tarn, 1.1 for the others).
// hazard_ns and hazard_scalar_ns are the density step alone (the hazard of every cell, its carry
// and depletion, over the profiles of the state reached) per cell-step on the vectorised and
// the reference path, the least of three alternated rounds; hazard_speedup =
// hazard_scalar_ns / hazard_ns.
// The StepDirty rows leave the upper halves of the vector registers dirty before every step, as
// toolkit code may (an AVX instruction without vzeroupper): both paths must keep their speed.
// all_gates_ns is the vectorised step with every channel on at a conductance too small to
// matter (kTinyConductance), that is with the work of every gate, as the step did it for every
// type before channels without conductance were left alone; vs_all_gates = step_ns /
// all_gates_ns (targets: Passive at most 0.6, Calmar and Chow at most 0.8).
// The context line "vector_isa" names the instruction set the vectorised step picked. The
// counters count the thread's CPU time.
//
//   build/release/bench/bench_step --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <vector>

#include "bench/FiringModel.h"
#include "model/vector/CpuFeatures.h"
#include "model/data/DataFiles.h"
#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/Threshold.h"
#include "model/ph_Dens.h"
#include "model/vector/VectorStep.h"
#include "model/ph_Volt.h"

namespace {

using rdsim::Model;
using rdsim::bench::firing_model;

// CPU time of this thread: the machine may be shared, and waiting for a core is not the step's
// cost.
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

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
  const double start = cpu_seconds();
  for (int s = 0; s < kSteps; ++s) {
    for (long k = 0; k < exps_per_step; ++k) sink += std::exp(args[k & 511]);
    for (long k = 0; k < logs_per_step; ++k) sink += std::log(pos[k & 511]);
    benchmark::DoNotOptimize(sink);
  }
  return (cpu_seconds() - start) / (static_cast<double>(kSteps) * Nts);
}

// Leaves the upper halves of YMM register 8 non-zero (no vzeroupper after it).
void dirty_upper_state() {
#if defined(__x86_64__)
  static const bool avx = __builtin_cpu_supports("avx");
  if (avx) asm volatile("vcmpps $15, %%ymm8, %%ymm8, %%ymm8" ::: "xmm8");
#endif
}

// One step as the run loop makes it.
inline void step(Model& m, bool dirty) {
  if (dirty) dirty_upper_state();
  m.t += m.dt;
  ++m.step_count;
  m.nu = rdsim::density_step(m);
  rdsim::voltage_step(m);
  benchmark::DoNotOptimize(m.nu);
}

// Seconds per cell-step of `steps` calls of one_step(m) from `start` (back to it every 5000
// steps, to stay within a run's stimulus window), the thread's CPU time.
template <class OneStep>
double timed_per_cell_step(const Model& start, long steps, OneStep&& one_step) {
  Model m = start;
  int since_start = 0;
  double seconds = 0;
  auto t0 = cpu_seconds();
  for (long s = 0; s < steps; ++s) {
    one_step(m);
    if (++since_start == 5000) {
      seconds += cpu_seconds() - t0;
      m = start;
      since_start = 0;
      t0 = cpu_seconds();
    }
  }
  seconds += cpu_seconds() - t0;
  return seconds / (static_cast<double>(steps) * start.Nts);
}

// Seconds per cell-step of whole steps (density and voltage).
double seconds_per_cell_step(const Model& start, long steps, bool dirty) {
  return timed_per_cell_step(start, steps, [dirty](Model& m) { step(m, dirty); });
}

// Seconds per cell-step of the density step alone, over the potentials, conductances and rates
// of change of `start` as they stand.
double density_seconds_per_cell_step(const Model& start, long steps, bool dirty) {
  return timed_per_cell_step(start, steps, [dirty](Model& m) {
    if (dirty) dirty_upper_state();
    m.t += m.dt;
    ++m.step_count;
    m.nu = rdsim::density_step(m);
    benchmark::DoNotOptimize(m.nu);
  });
}

// mS/cm²: a channel that is computed but changes no figure that matters.
constexpr double kTinyConductance = 1e-30;

// The model with every channel on.
Model with_all_gates(const Model& start) {
  Model m = start;
  for (double* g : {&m.gK, &m.gKA, &m.gKM, &m.gAHP})
    if (*g == 0) *g = kTinyConductance;
  return m;
}

// Counters, in nanoseconds per cell-step: step_ns, the vectorised step; scalar_ns, the reference
// path; exp_log_ns, the reference path's exponentials and logarithms alone; ratio =
// step_ns / exp_log_ns; speedup = scalar_ns / step_ns.
void BM_Step(benchmark::State& state, const TypeCost& tc, bool dirty, rdsim::HazardForm form) {
  const int Nts = static_cast<int>(state.range(0));
  Model start = firing_model(tc.type, Nts);
  start.hazard = form;
  Model m = start;
  int since_start = 0;
  double seconds = 0;  // the steps alone
  auto t0 = cpu_seconds();
  for (auto _ : state) {
    step(m, dirty);
    if (++since_start == 5000) {  // stay within a run's stimulus window
      state.PauseTiming();
      seconds += cpu_seconds() - t0;
      m = start;
      since_start = 0;
      t0 = cpu_seconds();
      state.ResumeTiming();
    }
  }
  seconds += cpu_seconds() - t0;
  const double step_ns = seconds * 1e9 / (static_cast<double>(state.iterations()) * Nts);
  Model scalar = start;
  scalar.scalar_step = true;
  const long scalar_steps = std::max<long>(200, std::min<long>(state.iterations(), 20000));
  const double scalar_ns = seconds_per_cell_step(scalar, scalar_steps, dirty) * 1e9;
  const double ref_ns = exp_log_seconds_per_cell_step(tc, Nts) * 1e9;
  const long vector_steps = std::max<long>(2000, std::min<long>(state.iterations(), 100000));
  const double all_gates_ns =
      seconds_per_cell_step(with_all_gates(start), vector_steps, dirty) * 1e9;
  state.counters["step_ns"] = step_ns;
  state.counters["all_gates_ns"] = all_gates_ns;
  state.counters["vs_all_gates"] = step_ns / all_gates_ns;
  state.counters["scalar_ns"] = scalar_ns;
  state.counters["exp_log_ns"] = ref_ns;
  state.counters["ratio"] = step_ns / ref_ns;
  state.counters["speedup"] = scalar_ns / step_ns;
  {
    Model scalar_density = start;
    scalar_density.scalar_step = true;
    const long steps = std::max<long>(2000, std::min<long>(state.iterations(), 20000));
    double vec = 1e300, ref = 1e300;
    for (int round = 0; round < 3; ++round) {
      vec = std::min(vec, density_seconds_per_cell_step(start, steps, dirty));
      ref = std::min(ref, density_seconds_per_cell_step(scalar_density, steps, dirty));
    }
    state.counters["hazard_ns"] = vec * 1e9;
    state.counters["hazard_scalar_ns"] = ref * 1e9;
    state.counters["hazard_speedup"] = ref / vec;
  }
  if (form == rdsim::HazardForm::Refined) {
    Model described = start;
    described.hazard = rdsim::HazardForm::Described;
    Model refined = start;
    const long steps = std::max<long>(2000, std::min<long>(state.iterations(), 20000));
    // Alternated, so that both see the same state of a shared machine.
    double t_described = 0, t_refined = 0;
    for (int round = 0; round < 3; ++round) {
      t_described += seconds_per_cell_step(described, steps, dirty);
      t_refined += seconds_per_cell_step(refined, steps, dirty);
    }
    state.counters["described_ns"] = t_described / 3 * 1e9;
    state.counters["refined_ns"] = t_refined / 3 * 1e9;
    state.counters["vs_described"] = t_refined / t_described;
  }
}

const bool registered = [] {
  benchmark::AddCustomContext("vector_isa", rdsim::vector_isa_name(rdsim::step_isa()));
  for (const TypeCost& tc : kTypes) {
    benchmark::RegisterBenchmark((std::string("Step/") + tc.type).c_str(), BM_Step, tc, false,
                                 rdsim::HazardForm::Described)
        ->Arg(100)
        ->Arg(500);
  }
  for (const TypeCost& tc : kTypes) {
    benchmark::RegisterBenchmark((std::string("StepRefined/") + tc.type).c_str(), BM_Step, tc,
                                 false, rdsim::HazardForm::Refined)
        ->Arg(100)
        ->Arg(500);
  }
  for (const TypeCost& tc : kTypes) {
    if (std::string(tc.type) != "Tarn" && std::string(tc.type) != "Passive") continue;
    benchmark::RegisterBenchmark((std::string("StepDirty/") + tc.type).c_str(), BM_Step, tc, true,
                                 rdsim::HazardForm::Described)
        ->Arg(100)
        ->Arg(500);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
