/*
 * Maps names to the model's enum values and back, and sets a Model's values in bulk: by neuron
 * type, to defaults, to a blank state, or from where another Model's run ended. The presets form
 * one table whose NaN entries leave a field alone, so the result of a preset depends partly on
 * what the Model held before. The row is found through the type enum, not the name, so the type
 * has to be set before its preset is applied.
 */
#include "model/Model.h"

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace rdsim {

NeuronType neuron_type_from_name(std::string_view name) {
  // The result can be dropped: a name outside the table leaves type at the Other set above.
  NeuronType type = NeuronType::Other;
  (void)value_named(kNeuronTypeNames, name, type);
  return type;
}

const char* hazard_noise_name(HazardNoise h) { return name_of(kHazardNoiseNames, h); }

bool hazard_noise_from_name(std::string_view name, HazardNoise& out) {
  return value_named(kHazardNoiseNames, name, out);
}

const char* initial_state_name(InitialState s) { return name_of(kInitialStateNames, s); }

bool initial_state_from_name(std::string_view name, InitialState& out) {
  return value_named(kInitialStateNames, name, out);
}

const char* hazard_form_name(HazardForm h) { return name_of(kHazardFormNames, h); }

bool hazard_form_from_name(std::string_view name, HazardForm& out) {
  return value_named(kHazardFormNames, name, out);
}

const char* synaptic_noise_name(SynapticNoise s) { return name_of(kSynapticNoiseNames, s); }

bool synaptic_noise_from_name(std::string_view name, SynapticNoise& out) {
  return value_named(kSynapticNoiseNames, name, out);
}

// An unknown name is still stored in HH_type, while type becomes Other, for which apply_preset
// finds no row.
void set_HH_type(Model& m, std::string_view name) {
  m.HH_type = std::string(name);
  m.type = neuron_type_from_name(name);
}

namespace {

// 0 cannot be the marker, because rows use it as a real value (gKA of Calmar).
constexpr double keep = std::numeric_limits<double>::quiet_NaN();

// The type's own assignments; `keep` leaves a field as it was.
struct Preset {
  NeuronType type;
  double gK, gKA, gKM, gAHP, gL, Vrest, V_shift, EK, EKA, EKM, EAHP;
  double n_reset, yK_reset, nA_reset, lA_reset, t_ref, Vreset;
  // An int has no NaN, so each row must give a value, copied without assign.
  int rest_mode;
  double Square, C_membr, tau_m;
  bool EKM_copies_EK;
};

// clang-format off
constexpr Preset kPresets[] = {
  // type                gK    gKA   gKM   gAHP  gL    Vrest    V_shift EK      EKA    EKM    EAHP
  //                     n_reset yK_reset nA_reset lA_reset t_ref  Vreset   rest_mode Square    C_membr tau_m
  {NeuronType::Passive,  0,    0,    0,    0,    keep, keep,    keep,   keep,   keep,  keep,  -0.07,
                         keep,  keep,    keep,    keep,    0,      -0.0751, 2,        keep,     keep,   keep,   false},
  {NeuronType::Calmar,   36,   0,    0,    0,    keep, -0.06,   -60,    -0.077, keep,  keep,  -0.07,
                         keep,  keep,    keep,    keep,    0,      0,       2,        keep,     keep,   keep,   true},
  {NeuronType::Destexhe, 10,   0,    0.5,  0,    keep, keep,    -63,    -0.09,  keep,  keep,  -0.07,
                         0.5,   keep,    keep,    keep,    0,      0,       2,        keep,     keep,   keep,   false},
  {NeuronType::Chow,     20,   0,    0,    0,    0.1,  -0.06,   keep,   -0.08,  keep,  keep,  -0.07,
                         0.45,  keep,    keep,    keep,    0.0014, -0.04,   1,        keep,     keep,   keep,   false},
  {NeuronType::Tarn,     0.76, 4.36, 0.76, 0.6,  keep, -0.0657, keep,   -0.07,  -0.07, -0.08, -0.07,
                         0.262, 0.473,   0.743,   0.691,   0.0015, -0.04,   2,        0.000527, 0.0007, 0.0144, false},
};
// clang-format on

void assign(double& field, double value) {
  // NaN compares unequal even to itself, so a test against keep with == would never match.
  if (!std::isnan(value)) field = value;
}

}  // namespace

// Kept fields carry over between types: Chow sets gL to 0.1, and a later switch to Tarn leaves it
// there.
void apply_preset(Model& m) {
  // Common part, for every type.
  m.gK = m.gKA = m.gKM = m.gAHP = 0;
  m.EAHP = -0.07;
  // 0 is resolved only at the end, once the row has set Vrest: Calmar ends at -0.06, while Tarn
  // keeps its own -0.04.
  m.Vreset = 0;
  m.t_ref = 0;
  m.rest_mode = 2;

  for (const Preset& p : kPresets) {
    if (p.type != m.type) continue;
    assign(m.gK, p.gK);
    assign(m.gKA, p.gKA);
    assign(m.gKM, p.gKM);
    assign(m.gAHP, p.gAHP);
    assign(m.gL, p.gL);
    assign(m.Vrest, p.Vrest);
    assign(m.V_shift, p.V_shift);
    assign(m.EK, p.EK);
    assign(m.EKA, p.EKA);
    assign(m.EKM, p.EKM);
    // Must follow the assignment of EK: Calmar's EKM becomes its new -0.077, not the previous
    // type's EK.
    if (p.EKM_copies_EK) m.EKM = m.EK;
    assign(m.EAHP, p.EAHP);
    assign(m.n_reset, p.n_reset);
    assign(m.yK_reset, p.yK_reset);
    assign(m.nA_reset, p.nA_reset);
    assign(m.lA_reset, p.lA_reset);
    assign(m.t_ref, p.t_ref);
    assign(m.Vreset, p.Vreset);
    m.rest_mode = p.rest_mode;
    assign(m.Square, p.Square);
    assign(m.C_membr, p.C_membr);
    assign(m.tau_m, p.tau_m);
  }

  // A reset potential left at exactly 0 follows the resting potential in force.
  if (m.Vreset == 0) m.Vreset = m.Vrest;
}

void load_defaults(Model& m) {
  set_HH_type(m, "Tarn");
  apply_preset(m);
  m.I_ind = 500;
  m.t_ind = 0.5;
  m.t_end = 0.1;
  m.dt = 0.0001;
  m.Nts = 100;
  m.ts_end = 0.1;
  m.ThrCorr = 0;
  m.nu_ind = 0;
  m.t0s2 = 0;
  m.sgm_V = 0.002;
  m.TVD_on = 1;
}

void restart(Model& m) {
  // The new Model also drops a pending stop request, run_depth and the loaded tables, which are
  // then read again on need.
  auto fresh = std::make_unique<Model>();  // profiles and tables are large for a stack
  fresh->data_dir = std::move(m.data_dir);
  fresh->data_dir_only = m.data_dir_only;
  fresh->scalar_step = m.scalar_step;
  fresh->hooks = m.hooks;
  fresh->direct = m.direct;
  m = *fresh;
}

void take_run_end(Model& to, const Model& from) {
  // Lists every Profile member of Model; one added there must be added here too, or the next run
  // would start from a mixed state.
  Profile Model::* const profiles[] = {
      &Model::ro,       &Model::Hzrd,     &Model::V,        &Model::g_ph,     &Model::dVdt,
      &Model::nn,       &Model::yK,       &Model::nA,       &Model::lA,       &Model::nM,
      &Model::wAHP,     &Model::VT,       &Model::slope_V,  &Model::slope_nn, &Model::slope_yK,
      &Model::slope_nA, &Model::slope_lA, &Model::slope_nM, &Model::slope_wAHP,
      &Model::slope_ro, &Model::fs_var};
  // Nts and dts are not copied, so a cell stands for the same age in both Models only if their
  // grids agree.
  for (Profile Model::* p : profiles) to.*p = from.*p;
  to.runs_done = from.runs_done;
}

}  // namespace rdsim
