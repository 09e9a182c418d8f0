// The whole state of the population model: parameters, single-cell gates, phase-space profiles
// and the data tables read from files. Units: V, s, mS/cm², mF/cm², mA/cm², cm², pA, Hz.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "model/Names.h"
#include "model/Synapses.h"
#include "model/data/DataFiles.h"

namespace rdsim {

class RunHooks;
struct DirectSim;

// Cells 0..500 of every phase-space profile; cells 0..Nts are in use.
inline constexpr int kMaxNts = 500;
inline constexpr int kCells = kMaxNts + 1;
using Profile = std::array<double, kCells>;

// Mirrors HH_type so hot loops dispatch on an integer, never on a string compare.
enum class NeuronType { Other, Passive, Calmar, Destexhe, Chow, Tarn };

// The five neuron types by their names (HH_type), in menu order.
inline constexpr std::array<NamedValue<NeuronType>, 5> kNeuronTypeNames = {{
    {NeuronType::Passive, "Passive"},
    {NeuronType::Calmar, "Calmar"},
    {NeuronType::Destexhe, "Destexhe"},
    {NeuronType::Chow, "Chow"},
    {NeuronType::Tarn, "Tarn"},
}};
// Other for a name that is not a type's.
[[nodiscard]] NeuronType neuron_type_from_name(std::string_view name);

// The voltage noise that the hazard assumes in a cell whose conductance g_ph is k times the leak
// (k = g_ph*tau_m/C_membr): K, sgm_V/k; SqrtK, sgm_V/sqrt(k), the stationary spread of a
// membrane whose noise current gives sgm_V at rest (a larger conductance shortens its time
// constant by k and so narrows the variance by k).
enum class HazardNoise { K, SqrtK };
inline constexpr std::array<NamedValue<HazardNoise>, 2> kHazardNoiseNames = {{
    {HazardNoise::K, "k"},
    {HazardNoise::SqrtK, "sqrt-k"},
}};

// "k" or "sqrt-k", as files, rdsim-batch and Python name them.
[[nodiscard]] const char* hazard_noise_name(HazardNoise h);
// false, out unchanged, for any other name.
[[nodiscard]] bool hazard_noise_from_name(std::string_view name, HazardNoise& out);

// How the population's neurons start a run: all at rest (as the oldest cell of the density), or
// their potentials spread, uniform between two potentials or normal. The direct simulation
// draws each neuron's potential from its seed; the density model starts from the matching
// spread where it can (InitialState.h).
enum class InitialState { Rest, Uniform, Normal };

struct InitialPotentials {
  InitialState state = InitialState::Rest;
  double a = 0, b = 0;  // V: Uniform low and high, Normal mean and standard deviation
  bool operator==(const InitialPotentials&) const = default;
};

inline constexpr std::array<NamedValue<InitialState>, 3> kInitialStateNames = {{
    {InitialState::Rest, "rest"},
    {InitialState::Uniform, "uniform"},
    {InitialState::Normal, "normal"},
}};

// "rest", "uniform" or "normal", as files, rdsim-batch and Python name them.
[[nodiscard]] const char* initial_state_name(InitialState s);
// false, out unchanged, for any other name.
[[nodiscard]] bool initial_state_from_name(std::string_view name, InitialState& out);

// Which hazard the density step forms. Described: the hazard as it has always been. Refined:
// four changes, each one formula for every type: the noise sgm_V/sqrt(k) (as HazardNoise::SqrtK);
// for a threshold table, the effective threshold V* that a neuron meets at its own dV/dt inside
// its cell; the spread of the oldest cell's potentials growing from zero after the start from
// rest; the A term from the first cell past t_ref whose dV/dt >= 0 (the neurons have
// repolarised) instead of from t* = 8 ms.
enum class HazardForm { Described, Refined };
inline constexpr std::array<NamedValue<HazardForm>, 2> kHazardFormNames = {{
    {HazardForm::Described, "described"},
    {HazardForm::Refined, "refined"},
}};

// "described" or "refined", as files, rdsim-batch and Python name them.
[[nodiscard]] const char* hazard_form_name(HazardForm h);
// false, out unchanged, for any other name.
[[nodiscard]] bool hazard_form_from_name(std::string_view name, HazardForm& out);

// The voltage noise that a population's synaptic input adds in the refined hazard. Off: none.
// Diffusion: for every synapse s in force, the variance that Poisson conductance input of rate
// f_s with jumps g_s and decay tau_s gives in the diffusion approximation,
// f_s*(U_s*tau_s)²/(2*(tau_s + tau_eff)), U_s = g_s*(E_s - mu_V)/mu_G, tau_eff = C_membr/mu_G
// (mu_G the population's mean total conductance, mu_V its mean potential past t_ref).
enum class SynapticNoise { Off, Diffusion };
inline constexpr std::array<NamedValue<SynapticNoise>, 2> kSynapticNoiseNames = {{
    {SynapticNoise::Off, "off"},
    {SynapticNoise::Diffusion, "diffusion"},
}};

// "off" or "diffusion", as files, rdsim-batch and Python name them.
[[nodiscard]] const char* synaptic_noise_name(SynapticNoise s);
// false, out unchanged, for any other name.
[[nodiscard]] bool synaptic_noise_from_name(std::string_view name, SynapticNoise& out);

// The error-function table as read from "erfic.dat".
struct ErfTable {
  static constexpr int kMaxPairs = 1001;
  std::array<double, kMaxPairs> x{};
  std::array<double, kMaxPairs> y{};
  int erf_count = 0;        // index of the last pair (pairs - 1)
  bool erf_loaded = false;  // a load has been attempted
  bool erf_valid = false;   // the attempt succeeded; lookups use the table only then
};

// A Model's error-function table, read once per Model. Every Model that read the same pairs
// holds the one read-only copy (shared_erf_table, ErfFile.h): the lookups of many populations
// then touch one table that stays in the caches, not a table of their own each.
struct SharedErfTable {
  std::shared_ptr<const ErfTable> table;  // set whenever erf_valid
  bool erf_loaded = false;  // a load has been attempted
  bool erf_valid = false;   // the attempt succeeded; lookups use the table only then
};

// The points of a resampled threshold table, mV. Read-only once made; every Model whose table
// has the same points holds the one copy (shared_threshold_points, Threshold.h), so the lookups
// of many populations touch one table that stays in the caches.
class ThresholdPoints {
 public:
  static constexpr int kCount = 2001;
  using Values = std::array<double, kCount>;
  ThresholdPoints() = default;
  explicit ThresholdPoints(std::shared_ptr<const Values> values) : values_(std::move(values)) {}
  // Every point 0 until a table is made.
  [[nodiscard]] const double* data() const noexcept {
    return values_ ? values_->data() : kNone.data();
  }
  [[nodiscard]] double operator[](int j) const noexcept { return data()[j]; }
  // The copy held, nullptr before a table is made.
  [[nodiscard]] const Values* held() const noexcept { return values_.get(); }
  friend bool operator==(const ThresholdPoints& a, const ThresholdPoints& b) noexcept {
    for (int j = 0; j < kCount; ++j)
      if (a[j] != b[j]) return false;
    return true;
  }

 private:
  static constexpr Values kNone{};
  std::shared_ptr<const Values> values_;
};

// The resampled threshold table read from "set_VTh(dVdt)_<type>.dat", once per Model.
struct ThresholdTable {
  ThresholdPoints thr_table;  // points 0..thr_points
  int thr_points = 0;
  double thr_step = 0;  // V/s: grid point j lies at dV/dt = j*j*thr_step
  double thr_tmin = 0;  // s: below it the threshold is 0.05 V
  int thr_loaded = 0;
  // The type whose file the table holds: Chow and Tarn read different files, so a table loaded
  // for one is loaded again when the other type steps.
  NeuronType thr_type = NeuronType::Other;
};

// A request to stop the run, set from anywhere (a button, a signal handler, another thread) and
// read by the run loop between steps. Copies carry the state, so a Model stays copyable.
struct StopRequest {
  std::atomic<bool> requested{false};
  static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler must be able to set it");
  StopRequest() = default;
  StopRequest(const StopRequest& o) : requested(o.requested.load()) {}
  StopRequest& operator=(const StopRequest& o) {
    requested.store(o.requested.load());
    return *this;
  }
};

struct Model {
  // Neuron type. Assign through set_HH_type so that `type` follows.
  std::string HH_type;
  NeuronType type = NeuronType::Other;

  // Membrane and leak.
  double Vrest = 0, C_membr = 0, tau_m = 0, Square = 0, gL = 0, VL = 0;
  int rest_mode = 0;
  double g_act0 = 0;

  // Maximal conductances, reversal potentials, kinetic constants.
  double gK = 0, gKA = 0, gKM = 0, gAHP = 0;
  double EK = 0, EKA = 0, EKM = 0, EAHP = 0;
  double V_shift = 0;  // mV
  double FRT = 0;      // 1/mV

  // Reset after a spike and refractoriness.
  double Vreset = 0, t_ref = 0, n_reset = 0, yK_reset = 0, nA_reset = 0, lA_reset = 0;

  // Single-cell gates of the resting balance.
  double nn0 = 0, yK0 = 0, nA0 = 0, lA0 = 0, nM0 = 0, wAHP0 = 0;

  // Noise and threshold.
  double sgm_V = 0, ThrCorr = 0, min_dVdt = 0;

  // Stimulus.
  double I_ind = 0, nu_ind = 0, t_ind = 0, t0s2 = 0, I_stim = 0;
  // Synaptic conductances of the step, set by a network before each step (none by default).
  Synapses syn;
  // The conductances the external inputs hold in their steady state at their rates at t = 0,
  // set by a network when a run starts: the input under which the initial spread of the
  // density is placed (none by default).
  Synapses syn_start;

  // How the neurons start a run.
  InitialPotentials initial;

  // Time and run.
  double t = 0, dt = 0, t_end = 0;
  int n_steps = 0, step_count = 0;
  double nu = 0;
  double nu_fired = 0;  // Hz: the flux that fired in the last step (what entered the reset cell)
  StopRequest stop;          // see request_stop
  int run_depth = 0;         // runs in progress (a run started during a run nests)
  bool run_stopped = false;  // the last run to end ended on a stop request
  // Runs whose steps began since the model was (re)started: the profiles over t* hold what the
  // last of them left, and the next run starts from them (0: from the state of a fresh process).
  int runs_done = 0;

  // Phase space.
  int Nts = 0;
  double ts_end = 0, dts = 0;
  int TVD_on = 0;
  double tvd_coef = 0;

  // Profiles over t*.
  Profile ro{}, Hzrd{}, V{}, g_ph{}, dVdt{}, nn{}, yK{}, nA{}, lA{}, nM{}, wAHP{}, VT{};
  Profile slope_V{}, slope_nn{}, slope_yK{}, slope_nA{}, slope_lA{}, slope_nM{}, slope_wAHP{};
  Profile slope_ro{};

  // A population of finite_size neurons (0: infinitely many): each step's count of spikes is
  // drawn (FiniteSize.h), from finite_size_seed and finite_size_stream (a network's population
  // index), so a given seed gives the same run whatever else runs beside it.
  int finite_size = 0;
  std::uint64_t finite_size_seed = 1;
  std::uint32_t finite_size_stream = 0;
  Profile fs_var{};        // neurons²: variance of each cell's count about N*ro*dts
  double fs_expected = 0;  // the last step's expected count
  std::int64_t fs_drawn = 0;  // and the count drawn

  // Options that live in the parameters window; the window writes them when they change.
  bool fix_threshold = false;    // "FixThreshold=10mV"
  bool without_A = false;        // "without A"
  bool without_F = false;        // "without F"
  double min_dVdt_shown = 0.05;  // the value shown by " min dV/dt" (V/s)
  HazardNoise hazard_noise = HazardNoise::K;
  HazardForm hazard = HazardForm::Described;
  SynapticNoise synaptic_noise = SynapticNoise::Off;

  // State of the refined hazard during a run: the variance (V²) of the potentials of the
  // neurons in the oldest cell, 0 at the start from rest, relaxing towards sgm_V²/k; and the
  // first cell of the A term in the step.
  double sgm2_oldest = 0;
  int A_onset = 0;
  // Variance (V²) of the potential that the population's synaptic input adds in every cell of
  // the refined hazard, relaxed by a network before each step towards its stationary value
  // (network/SynapticNoise.h; 0: none).
  double sgm2_syn = 0;
  // The synaptic noise's correlation (V², network/SynapticNoise.h), which lowers every cell's
  // distance to its threshold by it over the cell's sigma, set with sgm2_syn (0: none).
  double syn_shift2 = 0;
  // The run's sum over its steps of the mean conductance mu_G the synaptic noise was formed at,
  // and the count of those steps (the run's mean tau_eff for its end-of-run note).
  double syn_G_sum = 0;
  long long syn_G_steps = 0;
  // The run's firing weights (AccuracyNotes.h): sum of Hzrd and of Hzrd*g_ph over the cells
  // and steps.
  double fired_weight = 0, fired_g = 0;

  // Data tables, loaded on first need.
  SharedErfTable erf;
  ThresholdTable thr;
  // Folder of the shipped data files, searched after the working directory; with
  // data_dir_only (a folder picked outright) the only one searched.
  std::string data_dir;
  bool data_dir_only = false;
  // Where each data file was read from, by DataFile (an empty path: not read).
  std::array<FoundDataFile, kDataFileCount> data_files_read{};

  // The step's cell loops: false (default) the vectorised passes, true the reference path that
  // takes one cell at a time through the kinetics dispatch (tests, benchmarks).
  bool scalar_step = false;

  // Call-back points of the user interface during a run (none: nothing is called).
  RunHooks* hooks = nullptr;
  // A direct simulation stepped beside the density model (none: nothing is stepped).
  DirectSim* direct = nullptr;
};

// Sets HH_type and the type enum that follows it.
void set_HH_type(Model& m, std::string_view name);

// Applies the preset of the current HH_type on top of the parameter set.
void apply_preset(Model& m);

// Type Tarn, its preset, the numerical and stimulus defaults.
void load_defaults(Model& m);

// Every value as at process start (all zero, no table loaded), so that nothing of earlier runs,
// types or edits survives. Keeps what is not the model's state: data_dir, data_dir_only,
// scalar_step, hooks and direct.
void restart(Model& m);

// `to` starts its next run from where `from` ended: every profile over t* (and the variance of
// a finite population's counts) and runs_done taken from `from`, the rest of `to` kept. What a
// run of the same Model starting from the last one's end finds in its profiles.
void take_run_end(Model& to, const Model& from);

}  // namespace rdsim
