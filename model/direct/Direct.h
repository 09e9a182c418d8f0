// Direct (Monte Carlo) simulation of N individual neurons of the model's type, stepped beside the
// density model with the same kinetics, stimulus and threshold, each with its own white-noise
// current. It only reads the Model, so the density model's numbers do not change beside it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "model/Names.h"
#include "model/Synapses.h"
#include "model/direct/DirectVector.h"

namespace rdsim {

struct Model;

inline constexpr int kDirectMaxNeurons = 1000000;
// From this many neurons on, the neurons are spread over the cores.
inline constexpr int kDirectParallelFrom = 2048;
// Parts of the neurons start at multiples of this many: no two threads write one cache line.
inline constexpr std::size_t kDirectPartAlign = 64;
// A thread gets at least this many neurons in a step: fewer are stepped by fewer threads, the
// others not woken.
inline constexpr int kDirectNeuronsPerThread = 1024;
// The neurons of a step go to the threads in up to this many blocks per thread, of at least
// kDirectLeastBlock neurons: a thread that has finished its own takes the blocks left to one
// that runs slower (its core shared with other work), and the finer the blocks the less the
// step waits for the slowest.
inline constexpr int kDirectBlocksPerThread = 16;
inline constexpr int kDirectLeastBlock = 256;
// The smoothed rate is the mean over the last millisecond of steps.
inline constexpr double kDirectSmoothing = 0.001;  // s

class WorkerPool;
struct DirectStepState;

// When a neuron of the direct simulation fires.
enum class DirectRule {
  // Its potential rises across the threshold within the step (at the step's end, or by the
  // Brownian bridge in between); a neuron already at or above the threshold at the start of a
  // step does not fire. Catches more re-crossings of neurons that sit near the threshold the
  // smaller dt is.
  Upward,
  // As Upward, and a neuron at or above its threshold at the start of a step fires then (when
  // the threshold switches on over it, or drops under it). A Tarn neuron reset above the
  // threshold that its age switches on then fires again at once, in bursts.
  Level,
  // A neuron fires once its repolarisation after the last spike has ended: from the first step
  // at whose start its noise-free dV/dt is >= 0 on, it fires when at or above its threshold at
  // the start of a step or when it rises across it within the step (end value or bridge).
  // Converged in dt: the noise does not refire a neuron that the drift still carries down
  // through the threshold, however short the step.
  Repolarised,
  // No crossing: each neuron follows its noise-free potential and fires with the density
  // model's hazard for a cell of its age, potential, conductance and dV/dt, probability
  // 1 - exp(-H dt) per step. Takes apart what the density model's other approximations add.
  // Stepped on the reference path.
  Hazard,
};

// "upward", "level", "repolarised", "hazard", as rdsim-batch and Python name them.
inline constexpr std::array<NamedValue<DirectRule>, 4> kDirectRuleNames = {{
    {DirectRule::Upward, "upward"},
    {DirectRule::Level, "level"},
    {DirectRule::Repolarised, "repolarised"},
    {DirectRule::Hazard, "hazard"},
}};
[[nodiscard]] const char* direct_rule_name(DirectRule r);
// false, out unchanged, for any other name.
[[nodiscard]] bool direct_rule_from_name(std::string_view name, DirectRule& out);

// The potentials and thresholds of neurons 0..kDirectTraced-1 are kept every step when asked
// (on the reference path).
inline constexpr int kDirectTraced = 20;
// The raster files (rdsim-batch --raster, the window's "Export raster as CSV…") list the spikes
// of neurons 0..kRasterListed-1 of each population.
inline constexpr int kRasterListed = 1000;

struct DirectSim {
  DirectSim();
  ~DirectSim();
  DirectSim(const DirectSim&) = delete;
  DirectSim& operator=(const DirectSim&) = delete;

  // Settings, read when a run starts.
  int N = 0;               // neurons, 1..kDirectMaxNeurons
  std::uint64_t seed = 1;  // a given seed gives the same spikes whatever the thread count
  // 0: every core from kDirectParallelFrom neurons on, else one; n: up to n threads (each with
  // at least kDirectNeuronsPerThread neurons)
  int threads = 0;
  int raster_count = 0;    // spikes of neurons 0..raster_count-1 are listed every step
  // Counts the crossings that the noise makes and undoes within a step (Brownian bridge).
  // Off only to show what they add: the rate then depends on dt.
  bool bridge = true;
  DirectRule rule = DirectRule::Repolarised;
  bool trace = false;  // keep trace_V, trace_VT, trace_age of the first kDirectTraced neurons
  // Steps the neurons one by one through the kinetics dispatch instead of in vectorised passes:
  // the reference for the tests. Both give the same statistics; each is deterministic for a
  // seed, but their spikes differ in the rounding of the exponentials.
  bool reference_path = false;
  // Synaptic conductances every neuron sees in the step (mean-field coupling of a network), set
  // before each step like the density model's; none by default.
  Synapses syn;
  // Per-neuron conductances (nS) of the synapses in syn, entry p * N + j for synapse p and
  // neuron j (sparse coupling of a network); empty: every neuron sees syn.g_nS.
  std::vector<double> syn_g;
  // With syn_g, per synapse p: the factor that turns a conductance just after the step's
  // arrivals into its mean over the step while it decays with tau, tau/dt*(1 - e^(-dt/tau)),
  // so that the membrane sees the mean g*K*r*tau of a train of rate K*r exactly.
  std::vector<double> syn_g_mean;

  // Output of the last step.
  std::int64_t spikes = 0;       // neurons that fired in the step
  double nu_direct = 0;          // spikes / (N dt), Hz
  double nu_smoothed = 0;        // mean of nu_direct over the last millisecond of steps, Hz
  std::vector<int> raster_fired;  // neurons below raster_count that fired in the step, ascending
  std::uint64_t steps_done = 0;   // steps since the run started
  // With trace: potential (V), threshold (V; NaN within t_ref) and time since the last spike
  // (s) at the end of the step, of neurons 0..kDirectTraced-1 (fewer when N is smaller).
  std::vector<double> trace_V, trace_VT, trace_age;

  // State of every neuron (structure of arrays). age: time since its last spike, s.
  std::vector<double> V, nn, yK, nA, lA, nM, wAHP, age;
  std::vector<std::uint8_t> fired;  // 1 where the neuron fired in the last step
  std::vector<std::uint8_t> armed;  // Repolarised: 1 once its dV/dt was >= 0 since its spike
  // Spikes of every neuron since the run started.
  std::vector<std::int32_t> spike_count;

  // Ring of the spike counts of the last millisecond of steps.
  std::vector<std::int64_t> ring;
  std::size_t ring_pos = 0, ring_filled = 0;
  std::int64_t ring_sum = 0;

  int threads_in_use = 1;
  std::unique_ptr<WorkerPool> workers;
  std::unique_ptr<DirectStepState> state;  // of the step in progress
};

// Puts every neuron at rest as the oldest cell of the density starts: V = Vrest, gates at their
// steady values at Vrest, time since the last spike ts_end. Throws ModelError for an N outside
// 1..kDirectMaxNeurons. Called by direct_step at the first step of a run; the density step of
// that step must have built the initial profiles (gL, VL) before.
void direct_start(DirectSim& d, Model& m);

// Advances every neuron by one step dt, with the model's I_stim of the step (call after
// voltage_step). Reads the Model only; the threshold table is loaded by the density step first.
// Neuron j's random numbers at step s are keyed by (seed, s, j): a seed gives the same spikes
// whatever the thread count and the vector width.
void direct_step(DirectSim& d, Model& m);

// The threads a direct simulation of N neurons takes for the `threads` setting (DirectSim).
[[nodiscard]] int direct_parts(int N, int threads);
// Where part p of `parts` of n neurons starts (n for p = parts), at a multiple of
// kDirectPartAlign.
[[nodiscard]] std::size_t direct_part_bound(std::size_t n, int p, int parts);

// direct_step in three parts, for a caller that steps the neurons of several direct simulations
// on one pool (a network): direct_step_begin on the calling thread (the start at a run's first
// step, the tables, the constants of the step), then direct_step_neurons for disjoint ranges
// that together cover neurons 0..N-1, on any threads and in any order, without traps, then
// direct_step_end with the sum of their tallies. The numbers are those of direct_step.
void direct_step_begin(DirectSim& d, Model& m);
[[nodiscard]] DirectTally direct_step_neurons(DirectSim& d, const Model& m, std::size_t lo,
                                              std::size_t hi);
void direct_step_end(DirectSim& d, const Model& m, const DirectTally& total);
[[nodiscard]] DirectTally sum_tallies(const DirectTally* tallies, int count);

// The Brownian-bridge probability that a neuron with noise variance rate s2 (V²/s) that went
// from V0 to V1 in dt, both below theta, crossed theta in between.
[[nodiscard]] double bridge_crossing_probability(double theta, double V0, double V1, double s2,
                                                 double dt);

}  // namespace rdsim
