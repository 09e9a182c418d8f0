// The vectorised step against the cell-by-cell reference path: every step's nu and V[Nts] and the
// final profiles agree within 1e-9 of each column's largest magnitude, for every neuron type and
// option and for every instruction set this processor offers; floating-point faults end the run
// at the same step with the same report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/vector/CpuFeatures.h"
#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/RunHooks.h"
#include "model/vector/VectorStep.h"
#include "model/ph_Dens.h"
#include "model/ph_Volt.h"
#include "support/IsaSupport.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

using test::IsaCap;
using test::isas_here;

constexpr double kTolerance = 1e-9;

struct Case {
  const char* name;
  const char* type;
  int Nts = 100;
  int TVD_on = 1;
  bool without_A = false;
  bool without_F = false;
  bool fix_threshold = false;
  double t_ref = -1;  // s; < 0: the preset's
  double t_end = 0.1;
  double nu_ind = 0;  // stimulus modulation
  double I_ind = 500;  // pA
  HazardNoise hazard_noise = HazardNoise::K;
  HazardForm hazard = HazardForm::Described;
  double sgm2_syn = 0;  // V²: synaptic noise of the refined hazard
  // Synaptic conductances held over the run: nS of an excitatory, an inhibitory and a
  // magnesium-blocked excitatory synapse (0: that synapse is absent).
  double g_exc = 0, g_inh = 0, g_nmda = 0;
};

void add_synapse(Model& m, double g_nS, double E, bool blocked) {
  if (g_nS == 0) return;
  const int p = m.syn.count++;
  m.syn.g_nS[p] = g_nS;
  m.syn.E[p] = E;
  m.syn.blocked[p] = blocked;
}

// Every step's nu and V[Nts].
class TraceHooks : public RunHooks {
 public:
  void plot_time_point(Model& m) override {
    nu.push_back(m.nu);
    V_last.push_back(m.V[m.Nts]);
  }
  std::vector<double> nu, V_last;
};

struct Outcome {
  explicit Outcome(const Model& start) : m(start) {}
  TraceHooks trace;
  Model m;
  std::string fault;  // what() of the ModelError that ended the run, if any
};

Model case_model(const Case& c) {
  Model m = test::started_model();
  set_HH_type(m, c.type);
  apply_preset(m);
  m.Nts = c.Nts;
  m.TVD_on = c.TVD_on;
  m.without_A = c.without_A;
  m.without_F = c.without_F;
  m.fix_threshold = c.fix_threshold;
  m.hazard_noise = c.hazard_noise;
  m.hazard = c.hazard;
  m.sgm2_syn = c.sgm2_syn;
  if (c.t_ref >= 0) m.t_ref = c.t_ref;
  m.t_end = c.t_end;
  m.nu_ind = c.nu_ind;
  m.I_ind = c.I_ind;
  add_synapse(m, c.g_exc, 0, false);
  add_synapse(m, c.g_inh, -0.08, false);
  add_synapse(m, c.g_nmda, 0, true);
  m.n_steps = static_cast<int>(std::lround(m.t_end / m.dt));
  return m;
}

void run(Outcome& o, bool scalar) {
  o.m.scalar_step = scalar;
  try {
    run_simulation(o.m, o.trace);
  } catch (const ModelError& e) {
    o.fault = e.what();
  }
  o.m.hooks = nullptr;
}

double largest(const std::vector<double>& v) {
  double l = 0;
  for (double x : v) l = std::max(l, std::fabs(x));
  return l;
}

// Each series within kTolerance of its largest magnitude in the reference.
void expect_close(const std::vector<double>& ref, const std::vector<double>& got, const char* what,
                  const std::string& where) {
  ASSERT_EQ(ref.size(), got.size()) << what << where;
  const double scale = std::max(largest(ref), 1e-300);
  for (std::size_t k = 0; k < ref.size(); ++k)
    ASSERT_LE(std::fabs(ref[k] - got[k]), kTolerance * scale)
        << what << "[" << k << "]: " << ref[k] << " vs " << got[k] << where;
}

std::vector<double> cells(const Profile& p, int N) { return {p.begin(), p.begin() + N + 1}; }

void expect_same_run(const Outcome& ref, const Outcome& got, const std::string& where) {
  EXPECT_EQ(ref.fault, got.fault) << where;
  EXPECT_EQ(ref.m.step_count, got.m.step_count) << where;
  expect_close(ref.trace.nu, got.trace.nu, "nu", where);
  expect_close(ref.trace.V_last, got.trace.V_last, "V[Nts]", where);
  const int N = ref.m.Nts;
  const struct {
    const char* name;
    Profile Model::*p;
  } profiles[] = {{"ro", &Model::ro},     {"Hzrd", &Model::Hzrd}, {"V", &Model::V},
                  {"VT", &Model::VT},     {"g_ph", &Model::g_ph}, {"dVdt", &Model::dVdt},
                  {"nn", &Model::nn},     {"yK", &Model::yK},     {"nA", &Model::nA},
                  {"lA", &Model::lA},     {"nM", &Model::nM},     {"wAHP", &Model::wAHP}};
  for (const auto& pr : profiles)
    expect_close(cells(ref.m.*pr.p, N), cells(got.m.*pr.p, N), pr.name, where);
  EXPECT_NEAR(ref.m.I_stim, got.m.I_stim, kTolerance * std::fabs(ref.m.I_stim)) << where;
}

const Case kCases[] = {
    {.name = "Passive", .type = "Passive"},
    {.name = "Calmar", .type = "Calmar"},
    {.name = "Destexhe", .type = "Destexhe"},
    {.name = "Chow", .type = "Chow"},
    {.name = "Tarn", .type = "Tarn"},
    {.name = "Tarn_Nts500", .type = "Tarn", .Nts = 500},
    {.name = "Destexhe_Nts500", .type = "Destexhe", .Nts = 500},
    {.name = "Tarn_Nts1", .type = "Tarn", .Nts = 1},
    {.name = "Chow_Nts2", .type = "Chow", .Nts = 2},
    {.name = "Calmar_Nts7", .type = "Calmar", .Nts = 7},
    {.name = "Tarn_first_order", .type = "Tarn", .TVD_on = 0},
    {.name = "Passive_first_order", .type = "Passive", .TVD_on = 0},
    {.name = "Tarn_without_A", .type = "Tarn", .without_A = true},
    {.name = "Chow_without_A", .type = "Chow", .without_A = true},
    {.name = "Tarn_without_F", .type = "Tarn", .without_F = true},
    {.name = "Calmar_without_both", .type = "Calmar", .without_A = true, .without_F = true},
    {.name = "Tarn_fixed_threshold", .type = "Tarn", .fix_threshold = true},
    {.name = "Destexhe_refractory", .type = "Destexhe", .t_ref = 0.004},
    {.name = "Tarn_refractory_late", .type = "Tarn", .t_ref = 0.02},
    // Tarn resets nM and wAHP from the cell of the largest Hzrd. While nobody fires, Hzrd holds
    // only rounding noise, whose last bits differ between the paths: stimuli that pause the
    // firing show that the peak cell does not depend on them.
    {.name = "Passive_sine", .type = "Passive", .t_end = 0.07, .nu_ind = 20, .I_ind = 1500},
    {.name = "Tarn_sine", .type = "Tarn", .t_end = 0.07, .nu_ind = 20, .I_ind = 1500},
    {.name = "Tarn_chirp", .type = "Tarn", .nu_ind = -200, .I_ind = 1500},
    {.name = "Calmar_chirp", .type = "Calmar", .nu_ind = -200, .I_ind = 1500},
    {.name = "Chow_long", .type = "Chow", .t_end = 0.5},
    {.name = "Tarn_sqrt_k", .type = "Tarn", .hazard_noise = HazardNoise::SqrtK},
    {.name = "Chow_sqrt_k_without_A", .type = "Chow", .without_A = true,
     .hazard_noise = HazardNoise::SqrtK},
    {.name = "Destexhe_sqrt_k_first_order", .type = "Destexhe", .TVD_on = 0,
     .hazard_noise = HazardNoise::SqrtK},
    // The synaptic term in the cells' current and conductance.
    {.name = "Tarn_synapses", .type = "Tarn", .I_ind = 200, .g_exc = 8, .g_inh = 10},
    {.name = "Passive_blocked", .type = "Passive", .I_ind = 300, .g_nmda = 6},
    {.name = "Chow_every_synapse", .type = "Chow", .I_ind = 100, .g_exc = 4, .g_inh = 3,
     .g_nmda = 5},
    {.name = "Destexhe_Nts7_synapses", .type = "Destexhe", .Nts = 7, .g_exc = 5, .g_nmda = 2},
    // The refined hazard: the effective threshold (Chow, Tarn), the oldest cell's spread, the
    // A term's first cell, the synaptic noise.
    {.name = "Passive_refined", .type = "Passive", .hazard = HazardForm::Refined},
    {.name = "Calmar_refined", .type = "Calmar", .hazard = HazardForm::Refined},
    {.name = "Destexhe_refined_Nts500", .type = "Destexhe", .Nts = 500,
     .hazard = HazardForm::Refined},
    {.name = "Chow_refined", .type = "Chow", .hazard = HazardForm::Refined},
    {.name = "Tarn_refined", .type = "Tarn", .hazard = HazardForm::Refined},
    {.name = "Tarn_refined_Nts1", .type = "Tarn", .Nts = 1, .hazard = HazardForm::Refined},
    {.name = "Chow_refined_without_A", .type = "Chow", .without_A = true,
     .hazard = HazardForm::Refined},
    {.name = "Tarn_refined_fixed_threshold", .type = "Tarn", .fix_threshold = true,
     .hazard = HazardForm::Refined},
    {.name = "Tarn_refined_synapses", .type = "Tarn", .I_ind = 200, .hazard = HazardForm::Refined,
     .sgm2_syn = 4e-6, .g_exc = 8, .g_inh = 10},
    {.name = "Chow_refined_sine", .type = "Chow", .t_end = 0.07, .nu_ind = 20, .I_ind = 1500,
     .hazard = HazardForm::Refined},
};

class VectorStep : public ::testing::TestWithParam<Case> {};

TEST_P(VectorStep, AgreesWithTheCellByCellPath) {
  const Case& c = GetParam();
  Outcome ref(case_model(c));
  run(ref, true);
  ASSERT_EQ(ref.fault, "");
  ASSERT_GT(largest(ref.trace.nu), 0);
  IsaCap restore;
  for (VectorIsa isa : isas_here()) {
    limit_step_isa(isa);
    ASSERT_EQ(step_isa(), isa);
    Outcome got(case_model(c));
    run(got, false);
    expect_same_run(ref, got, std::string(" (") + vector_isa_name(isa) + ")");
  }
}

INSTANTIATE_TEST_SUITE_P(EveryTypeAndOption, VectorStep, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A second run and a change of type in the same Model: nothing of the first carries over
// differently on the two paths.
TEST(VectorStepRuns, RunAfterRunAndTypeChange) {
  Outcome ref(test::started_model());
  Outcome got(test::started_model());
  for (Outcome* o : {&ref, &got}) {
    run(*o, o == &ref);
    set_HH_type(o->m, "Destexhe");
    apply_preset(o->m);
    run(*o, o == &ref);
  }
  expect_same_run(ref, got, "");
}

// A fault ends the run at the same step, with the same report, on both paths: an overflow in
// the hazard (a noise of 1e-312 V, whose quotient overflows; a noise of 0 is refused before the
// run) and a division by zero in the stimulus (Square = 0).
TEST(VectorStepRuns, FaultsEndTheRunAtTheSameStep) {
  const struct {
    double Model::*field;
    double value;
    const char* report;
  } faults[] = {{&Model::sgm_V, 1e-312, "Floating point overflow"},
                {&Model::Square, 0, "Floating point division by zero"}};
  for (const auto& f : faults) {
    Outcome ref(test::started_model());
    Outcome got(test::started_model());
    ref.m.*f.field = f.value;
    got.m.*f.field = f.value;
    run(ref, true);
    run(got, false);
    EXPECT_EQ(ref.fault.substr(0, ref.fault.find('\n')), f.report);
    EXPECT_EQ(got.fault, ref.fault);
    EXPECT_EQ(got.m.step_count, ref.m.step_count);
  }
}

// Padding lanes and untaken branches raise no trap: Nts from 1 to 17 covers every remainder of
// every vector width, with potentials far outside the usual range in the cells (the branches of
// lin_exp, hazard_F and hazard_A that the cell-by-cell step does not take).
TEST(VectorStepRuns, NoTrapOutsideTheCellsAndBranchesInUse) {
  IsaCap restore;
  for (VectorIsa isa : isas_here()) {
    limit_step_isa(isa);
    for (const char* type : {"Destexhe", "Tarn", "Chow", "Calmar"}) {
      for (int N = 1; N <= 17; ++N) {
        Model m = test::started_model();
        set_HH_type(m, type);
        apply_preset(m);
        m.Nts = N;
        init_run(m);
        m.t = m.dt;
        m.step_count = 1;
        m.V_shift = -15;  // Destexhe: u near 15 mV puts lin_exp on its series form
        const std::string where = std::string(type) + " Nts " + std::to_string(N) + " (" +
                                  vector_isa_name(isa) + ")";
        Model r = m;
        r.scalar_step = true;
        EXPECT_NO_THROW(run_trapped([&] {
          density_step(m);
          density_step(r);
          for (int i = 1; i <= N; ++i) {
            const double V = i % 3 == 0 ? 0.0 : i % 3 == 1 ? -0.2 : 0.3;  // 0, -200, +300 mV
            m.V[i] = r.V[i] = V;
          }
          voltage_step(m);
          voltage_step(r);
          m.step_count = r.step_count = 2;
          density_step(m);
          density_step(r);
        })) << where;
        for (int i = 0; i <= N; ++i) {
          EXPECT_NEAR(m.V[i], r.V[i], 1e-12) << where << " cell " << i;
          EXPECT_NEAR(m.ro[i], r.ro[i], 1e-9 * (1 / r.dts)) << where << " cell " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace rdsim
