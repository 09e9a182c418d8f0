#include "model/ph_Dens.h"

#include <cmath>
#include <string>

#include "model/DataFiles.h"
#include "model/Faults.h"
#include "model/Model.h"
#include "model/Numerics.h"
#include "model/Threshold.h"
#include "model/ph_Volt.h"

namespace rdsim {

namespace {

constexpr const char* kErfFile = "erfic.dat";
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrtPi = 1.7724538509055160;
constexpr double kSqrt2OverPi = 0.79788456080286536;
// |x| above this uses the asymptotic form; the table must cover it.
constexpr double kErfTableEdge = 2.8;

}  // namespace

void load_erf_table(Model& m) {
  TrapPause pause;
  const std::string path = find_data_file(kErfFile, m.data_dir);
  if (path.empty())
    throw DataFileError(kErfFile, 0, "not found in the working directory nor in " + m.data_dir);
  NumberReader in(path, kErfFile);
  ErfTable t;
  int n = 0;  // pairs read
  // One pair per line until the end of the data.
  while (!in.at_end()) {
    if (n == ErfTable::kMaxPairs)
      throw DataFileError(kErfFile, in.line(), "more than 1001 lines");
    t.x[n] = in.read_real();
    t.y[n] = in.read_real();
    in.skip_line();
    ++n;
  }
  if (n < 2) throw DataFileError(kErfFile, 0, "fewer than 2 lines");
  t.erf_count = n - 1;
  const double h = (t.x[n - 1] - t.x[0]) / t.erf_count;
  if (!(h > 0)) throw DataFileError(kErfFile, 0, "the x values do not ascend");
  for (int j = 1; j < n; ++j) {
    if (std::fabs(t.x[j] - (t.x[0] + j * h)) > 1e-6 * h)
      throw DataFileError(kErfFile, j + 1, "the grid of x is not uniform");
  }
  if (t.x[0] > -kErfTableEdge || t.x[n - 1] < kErfTableEdge)
    throw DataFileError(kErfFile, 0, "the grid does not cover -2.8 <= x <= 2.8");
  t.erf_loaded = true;
  t.erf_valid = true;
  m.erf = t;
}

double erf_asympt(double x) {
  const double tail = std::exp(-x * x) / (x * kSqrtPi);
  return x > 0 ? 1 - tail : -1 - tail;
}

double erf_tab(Model& m, double x) {
  if (!m.erf.erf_valid) {
    // Read once per Model; a failed load ends the run, and the next run tries again.
    m.erf.erf_loaded = true;
    load_erf_table(m);
  }
  const ErfTable& e = m.erf;
  if (std::fabs(x) > kErfTableEdge) return erf_asympt(x);
  const double x0 = e.x[0];
  const double h = (e.x[e.erf_count] - x0) / e.erf_count;
  int j = static_cast<int>((x - x0) / h);
  // A value on a node uses the interval to its left; on the first node, the first interval.
  if (x0 + j * h == x && j >= 1) j = j - 1;
  // The grid covers [-2.8, 2.8], so j stays inside; keep it there against rounding.
  if (j < 0) j = 0;
  if (j > e.erf_count - 1) j = e.erf_count - 1;
  return e.y[j] + (e.y[j + 1] - e.y[j]) / h * (x - e.x[j]);
}

double hazard_F(Model& m, double U) {
  if (U > 4) return kSqrt2 * U;
  if (U < -5) return 0;
  return kSqrt2OverPi * exp_clamped(-U * U) / (1 - erf_tab(m, U));
}

double hazard_A(double T) {
  double v;
  if (T > 2.5) {
    v = std::exp(6.286870461772 - 5.021314568377 * T);
  } else {
    const double P =
        -0.002478 +
        T * (-1.123 +
             T * (-0.2375 +
                  T * (-0.06567 +
                       T * (-0.01813 + T * (-0.001713 + T * (0.0005484 + T * 0.0001034))))));
    v = exp_clamped(P);
  }
  return real_max(v, 0);
}

void tvd_slopes_ro(Model& m) {
  const int N = m.Nts;
  for (int i = 1; i < N; ++i)
    m.slope_ro[i] = mc_limiter(m.ro[i + 1] - m.ro[i], m.ro[i] - m.ro[i - 1]);
  m.slope_ro[0] = 0;
  m.slope_ro[N] = 0;
}

double density_step(Model& m) {
  if (m.step_count <= 1) init_profiles(m);
  check_Nts(m);
  if (m.TVD_on == 1) tvd_slopes_ro(m);

  const int N = m.Nts;
  const double c = m.dt / m.dts;
  const double tvd = c * (1 - c) / 2;
  double sum = 0;
  for (int i = N; i >= 1; --i) {
    const double ts = i * m.dts;
    double d = m.dVdt[i];
    // "without A" lifts small rates of change to min_dVdt; dVdt itself is not written.
    if (m.without_A && d >= -m.min_dVdt) d = real_max(d, m.min_dVdt);
    m.VT[i] = spike_threshold(m, d, ts);
    const double k = m.g_ph[i] * m.tau_m / m.C_membr;
    const double U = k * (m.V[i] - m.Vrest - m.VT[i]) / (kSqrt2 * m.sgm_V);
    double F = d >= 0 ? hazard_F(m, U) / m.sgm_V * d * k : 0;
    double A = ts >= 0.008 ? hazard_A(-U) / m.tau_m * k : 0;
    if (m.without_A) A = 0;
    if (m.without_F) F = 0;
    if (ts <= m.t_ref) A = F = 0;

    // Upwind carry; cell Nts has no outflow: its right neighbour counts as 0.
    const double r = i < N ? m.ro[i] : 0;
    m.ro[i] = m.ro[i] - (r - m.ro[i - 1]) * m.dt / m.dts;
    if (m.TVD_on == 1) m.ro[i] = m.ro[i] - tvd * (m.slope_ro[i] - m.slope_ro[i - 1]);

    // Exponential depletion by the hazard.
    const double H = F + A;
    double fired = real_min(m.ro[i], m.dt * m.ro[i] * H);
    if (m.ro[i] < 1e-8) {
      m.ro[i] = 0;
    } else {
      const double e = exp_clamped(std::log(m.ro[i]) - H * m.dt);
      fired = m.ro[i] - e;
      m.ro[i] = m.ro[i] - fired;
    }
    m.Hzrd[i] = fired / m.dt;
    sum = sum + fired;
  }
  // Cell 0 passes c*ro[0] on to cell 1 and gains everything that fired.
  m.ro[0] = m.ro[0] - m.dt * m.ro[0] / m.dts + sum;
  return m.ro[0];
}

}  // namespace rdsim
