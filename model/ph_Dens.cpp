#include "model/ph_Dens.h"

#include "model/AccuracyNotes.h"

#include <cmath>
#include <string>

#include "model/AccuracyNotes.h"
#include "model/vector/CpuFeatures.h"
#include "model/data/DataFiles.h"
#include "model/Faults.h"
#include "model/FiniteSize.h"
#include "model/HazardFormulas.h"
#include "model/Model.h"
#include "model/Numerics.h"
#include "model/Threshold.h"
#include "model/vector/VectorStep.h"
#include "model/ph_Volt.h"

namespace rdsim {

namespace {

using hazard::kErfTableEdge;
using hazard::kSqrt2;

}  // namespace

double erf_asympt(double x) { return hazard::erf_asympt_from(x, std::exp(-x * x)); }

double erf_tab(Model& m, double x) {
  if (!m.erf.erf_valid) {
    // Read once per Model; a failed load ends the run, and the next run tries again.
    m.erf.erf_loaded = true;
    load_erf_table(m);
  }
  if (std::fabs(x) > kErfTableEdge) return erf_asympt(x);
  return hazard::erf_lookup(m.erf, x);
}

double hazard_F(Model& m, double U) {
  if (U > hazard::kFLinear) return kSqrt2 * U;
  if (U < hazard::kFZero) return 0;
  // -U*U >= -25 here: its plain exponential is the clamped one wherever that is not 0.
  const double erf_U = erf_tab(m, U);
  return hazard::hazard_F_middle(U, std::exp(-U * U), erf_U);
}

double hazard_A(double T) {
  const double v = T > hazard::kAExpBranch ? std::exp(hazard::hazard_A_exp_arg(T))
                                           : exp_clamped(hazard::hazard_A_poly(T));
  return real_max(v, 0);
}

void tvd_slopes_ro(Model& m) {
  const int N = m.Nts;
  for (int i = 1; i < N; ++i)
    m.slope_ro[i] = mc_limiter(m.ro[i + 1] - m.ro[i], m.ro[i] - m.ro[i - 1]);
  m.slope_ro[0] = 0;
  m.slope_ro[N] = 0;
}

namespace {

CellHazard cell_hazard_described(Model& m, double dVdt, double ts, double V, double g_ph) {
  double d = dVdt;
  // "without A" lifts small rates of change to min_dVdt; dVdt itself is not written.
  if (m.without_A && d >= -m.min_dVdt) d = real_max(d, m.min_dVdt);
  const double VT = spike_threshold(m, d, ts);
  const double k = g_ph * m.tau_m / m.C_membr;
  const double s = hazard::noise_scale(m.hazard_noise == HazardNoise::SqrtK, k);
  const double U = s * (V - m.Vrest - VT) / (kSqrt2 * m.sgm_V);
  double F = d >= 0 ? hazard_F(m, U) / m.sgm_V * d * s : 0;
  double A = ts >= hazard::kAFrom ? hazard_A(-U) / m.tau_m * k : 0;
  if (m.without_A) A = 0;
  if (m.without_F) F = 0;
  if (ts <= m.t_ref) A = F = 0;
  return {VT, F + A};
}

CellHazard cell_hazard_refined(Model& m, double dVdt, double ts, double V, double g_ph,
                               const CellPlace& at) {
  double d = dVdt;
  // "without A" lifts small rates of change to min_dVdt; dVdt itself is not written.
  if (m.without_A && d >= -m.min_dVdt) d = real_max(d, m.min_dVdt);
  // The fixed and the early thresholds as spike_threshold gives them (it loads the table).
  double VT = spike_threshold(m, d, ts);
  if (threshold_tabled(m) && ts >= m.thr.thr_tmin)
    VT = hazard::effective_threshold(m.thr, hazard::bisections(m.thr.thr_points), m.ThrCorr,
                                     V - m.Vrest, d, g_ph / m.C_membr);
  const double k = g_ph * m.tau_m / m.C_membr;
  const hazard::CellNoise noise =
      hazard::refined_noise(m.sgm_V, m.tau_m, k, at.oldest, m.sgm2_oldest, m.sgm2_syn);
  const double sigma = std::sqrt(noise.sigma2);
  const double x = hazard::refined_distance(V - m.Vrest - VT, m.syn_shift2, sigma);
  const double U = x / (kSqrt2 * sigma);
  const double rate = hazard::threshold_rate(at.moves, VT, at.VT_before, m.dt);
  const double drive = hazard::refined_drift(d, x, noise.widen, rate);
  double F = drive >= 0 ? hazard_F(m, U) / sigma * drive : 0;
  const double k_A = hazard::refined_A_rate(k, m.tau_m, noise.widen);
  double A = ts >= at.A_from ? hazard_A(-U) / m.tau_m * k_A : 0;
  if (m.without_A) A = 0;
  if (m.without_F) F = 0;
  if (ts <= m.t_ref) A = F = 0;
  return {VT, F + A};
}

}  // namespace

CellHazard cell_hazard(Model& m, double dVdt, double ts, double V, double g_ph,
                       const CellPlace& at) {
  return m.hazard == HazardForm::Refined ? cell_hazard_refined(m, dVdt, ts, V, g_ph, at)
                                         : cell_hazard_described(m, dVdt, ts, V, g_ph);
}

CellHazard cell_hazard(Model& m, double dVdt, double ts, double V, double g_ph) {
  return cell_hazard(m, dVdt, ts, V, g_ph, {false, m.A_onset * m.dts});
}

int A_onset_cell(const Model& m) {
  for (int i = 1; i <= m.Nts; ++i)
    if (i * m.dts > m.t_ref && m.dVdt[i] >= 0) return i;
  return m.Nts;
}

void refined_hazard_setup(Model& m) {
  if (m.step_count <= 1) m.sgm2_oldest = 0;  // every neuron starts at rest
  const double k = m.g_ph[m.Nts] * m.tau_m / m.C_membr;
  m.sgm2_oldest = hazard::relax_oldest_spread(m.sgm2_oldest, m.sgm_V, m.tau_m, k, m.dt);
  m.A_onset = A_onset_cell(m);
}

namespace {

// Cells Nts down to 1, one at a time, through hazard_F, hazard_A and spike_threshold: the
// reference for the vectorised passes. Returns the density fired in the step.
double density_cells_scalar(Model& m) {
  const int N = m.Nts;
  const double c = m.dt / m.dts;
  const double tvd = c * (1 - c) / 2;
  double sum = 0;
  const double A_from = m.A_onset * m.dts;
  const bool tabled = threshold_tabled(m);
  for (int i = N; i >= 1; --i) {
    CellPlace at{i == N, A_from};
    if (m.hazard == HazardForm::Refined) {
      // m.VT holds the last step's thresholds: cell i - 1's is still the old one here.
      at.moves = hazard::threshold_moves(tabled, m.step_count, (at.oldest ? i : i - 1) * m.dts,
                                         m.thr.thr_tmin);
      at.VT_before = hazard::threshold_before(at.oldest, c, m.VT[i], m.VT[i - 1]);
    }
    const CellHazard h = cell_hazard(m, m.dVdt[i], i * m.dts, m.V[i], m.g_ph[i], at);
    m.VT[i] = h.VT;

    // Upwind carry; cell Nts has no outflow: its right neighbour counts as 0.
    const double r = i < N ? m.ro[i] : 0;
    m.ro[i] = m.ro[i] - (r - m.ro[i - 1]) * m.dt / m.dts;
    if (m.TVD_on == 1) m.ro[i] = m.ro[i] - tvd * (m.slope_ro[i] - m.slope_ro[i - 1]);

    // Exponential depletion by the hazard.
    const double H = h.H;
    double fired = real_min(m.ro[i], m.dt * m.ro[i] * H);
    if (m.ro[i] < hazard::kEmptyCell) {
      m.ro[i] = 0;
    } else {
      const double e = exp_clamped(std::log(m.ro[i]) - H * m.dt);
      fired = m.ro[i] - e;
      m.ro[i] = m.ro[i] - fired;
    }
    m.Hzrd[i] = fired / m.dt;
    sum = sum + fired;
  }
  return sum;
}

}  // namespace

double density_step(Model& m) {
  clear_upper_state();
  if (m.step_count <= 1) init_profiles(m);
  check_Nts(m);
  if (m.hazard == HazardForm::Refined) refined_hazard_setup(m);
  if (m.TVD_on == 1) {
    if (m.scalar_step)
      tvd_slopes_ro(m);
    else
      density_slopes_vector(m);
  }

  double sum = m.scalar_step ? density_cells_scalar(m) : density_cells_vector(m);
  if (m.finite_size > 0) sum = finite_size_fired(m, sum);
  // Cell 0 passes c*ro[0] on to cell 1 and gains everything that fired.
  m.ro[0] = m.ro[0] - m.dt * m.ro[0] / m.dts + sum;
  m.nu_fired = sum * m.dts / m.dt;
  note_firing(m);
  return m.ro[0];
}

}  // namespace rdsim
