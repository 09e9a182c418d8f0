// The refined hazard's pieces, each against a case that shows it: the effective threshold V*
// on a table, the oldest cell's spread growing from zero against its exact solution, the
// drift its widening adds to the F term and the faster escape of its A term, the A term's first
// cell, the threshold's motion along the neurons in the F term; and its names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/HazardFormulas.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/RunHooks.h"
#include "model/Threshold.h"
#include "model/ph_Dens.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

TEST(RefinedHazard, NamesRoundTrip) {
  for (HazardForm h : {HazardForm::Described, HazardForm::Refined}) {
    HazardForm back = h == HazardForm::Described ? HazardForm::Refined : HazardForm::Described;
    ASSERT_TRUE(hazard_form_from_name(hazard_form_name(h), back));
    EXPECT_EQ(back, h);
  }
  for (const char* bad : {"", "Refined", "refined ", "default", "k"}) {
    HazardForm out = HazardForm::Refined;
    EXPECT_FALSE(hazard_form_from_name(bad, out)) << bad;
    EXPECT_EQ(out, HazardForm::Refined);
  }
  EXPECT_EQ(Model{}.hazard, HazardForm::Described);
}

// A table whose threshold is a + b*y (mV, y the dV/dt in V/s) on the usual quadratic grid.
ThresholdTable linear_table(double a_mV, double b_mV_per_Vs, double y_top) {
  ThresholdTable t;
  t.thr_points = 200;
  t.thr_step = y_top / (200.0 * 200.0);
  ThresholdPoints::Values points{};
  for (int j = 0; j <= 200; ++j)
    points[static_cast<std::size_t>(j)] = a_mV + b_mV_per_Vs * j * j * t.thr_step;
  t.thr_table = shared_threshold_points(points);
  t.thr_tmin = 0.001;
  t.thr_loaded = 1;
  return t;
}

// On a linear table V* - Vrest = A + B*(d - g*(V* - V)) has the root
// (A + B*(d + g*v))/(1 + B*g), v = V - Vrest: the bisection and one interpolation find it to
// rounding, at small and large conductances, for cells below, at and above their threshold.
TEST(RefinedHazard, EffectiveThresholdIsTheRootOnALinearTable) {
  const ThresholdTable tab = linear_table(8, 0.02, 40);  // 8 mV, +0.02 mV per V/s, up to 40 V/s
  const int steps = hazard::bisections(tab.thr_points);
  EXPECT_EQ(steps, 8);
  const double ThrCorr = 0.001;
  const double A = 0.008 + ThrCorr, B = 0.02 / 1000;
  struct Cell {
    double v_mV, d, g;  // above rest; V/s; 1/s
  };
  const Cell cells[] = {{3, 10, 70}, {9, 5, 70}, {12, 30, 70}, {6, 9, 1200}, {8.5, 25, 1200},
                        {-5, 20, 300}};
  for (const Cell& c : cells) {
    const double v = c.v_mV / 1000;
    const double want = (A + B * (c.d + c.g * v)) / (1 + B * c.g);
    const double y = c.d - c.g * (want - v);
    ASSERT_GT(y, tab.thr_step) << "the case must lie inside the table";
    ASSERT_LT(y, 40);
    EXPECT_NEAR(hazard::effective_threshold(tab, steps, ThrCorr, v, c.d, c.g), want, 1e-13)
        << c.v_mV << " mV, " << c.d << " V/s, g " << c.g;
    // Above the cell's mean the drift is smaller and so is the threshold: V* lies below VT(d)
    // when V* > V, above it when V* < V.
    const double plain = hazard::threshold_lookup(tab, c.d) + ThrCorr;
    if (want > v) {
      EXPECT_LT(want, plain);
    }
    if (want < v) {
      EXPECT_GT(want, plain);
    }
  }
}

// On Chow's own table (steep near dV/dt = 0): wherever the neuron's drift at V* lies inside the
// table past its first grid interval, V* is the table's threshold at that drift, to rounding;
// beyond the table's ends it is the end value.
TEST(RefinedHazard, EffectiveThresholdSolvesTheEquationOnChowsTable) {
  Model m = test::started_model_of("Chow");
  (void)spike_threshold(m, 1, 1);  // loads the table
  const ThresholdTable& tab = m.thr;
  const int steps = hazard::bisections(tab.thr_points);
  const double y1 = tab.thr_step, y_top = tab.thr_points * tab.thr_points * tab.thr_step;
  int inside = 0;
  for (double g : {50.0, 70.0, 300.0, 1200.0}) {
    for (double v_mV = -10; v_mV <= 20; v_mV += 0.7) {
      for (double d : {-3.0, 0.0, 0.4, 2.0, 9.0, 40.0}) {
        const double v = v_mV / 1000;
        const double x = hazard::effective_threshold(tab, steps, m.ThrCorr, v, d, g);
        const double y = d - g * (x - v);
        if (y >= y1 && y <= y_top) {
          ++inside;
          EXPECT_NEAR(x, hazard::threshold_lookup(tab, y) + m.ThrCorr, 1e-12)
              << "g " << g << " v " << v_mV << " mV d " << d;
        } else if (y < 0) {
          EXPECT_EQ(x, tab.thr_table[0] / 1000 + m.ThrCorr);
        } else if (y > y_top) {
          EXPECT_EQ(x, tab.thr_table[tab.thr_points] / 1000 + m.ThrCorr);
        }
      }
    }
  }
  EXPECT_GT(inside, 100);
}

// The refined cell takes V* for the table types, and the fixed threshold as it is otherwise.
TEST(RefinedHazard, CellsTakeTheEffectiveThresholdOnlyWithATable) {
  struct Row {
    const char* type;
    bool fix;
  };
  for (const Row& r : {Row{"Chow", false}, Row{"Tarn", false}, Row{"Tarn", true},
                       Row{"Passive", false}, Row{"Destexhe", false}}) {
    Model m = test::started_model_of(r.type);
    m.fix_threshold = r.fix;
    const double g_ph = 3 * m.C_membr / m.tau_m;
    const double V = m.Vrest + 0.006, d = 4, ts = 0.03;
    m.hazard = HazardForm::Described;
    const double plain = cell_hazard(m, d, ts, V, g_ph).VT;
    m.hazard = HazardForm::Refined;
    const double got = cell_hazard(m, d, ts, V, g_ph).VT;
    if (threshold_tabled(m)) {
      EXPECT_EQ(got, hazard::effective_threshold(m.thr, hazard::bisections(m.thr.thr_points),
                                                 m.ThrCorr, V - m.Vrest, d, g_ph / m.C_membr))
          << r.type;
      EXPECT_NE(got, plain) << r.type;
    } else {
      EXPECT_EQ(got, plain) << r.type << (r.fix ? " fixed" : "");
    }
  }
}

// The share of a spread moving at d that lies above a threshold moving at r grows at d - r: a
// threshold that rose by r*dt over the step along the cell's neurons leaves the F term
// hazard_F(U)/sigma * max(0, d - r), one that fell adds to it. Without motion (the first step,
// a fixed threshold) the threshold it had before does not count.
TEST(RefinedHazard, ThresholdMovingAlongTheNeuronsCountsInTheFTerm) {
  Model m = test::started_model_of("Chow");
  m.hazard = HazardForm::Refined;
  const double k = 1.6;
  const double g_ph = k * m.C_membr / m.tau_m;
  const double d = 0.8;           // V/s
  const double ts = 0.03, A_off = 1;  // no A term: the F term alone
  const double V = m.Vrest + 0.004;
  const double still = cell_hazard(m, d, ts, V, g_ph, {false, A_off}).H;
  const double VT = cell_hazard(m, d, ts, V, g_ph, {false, A_off}).VT;
  const double sigma = m.sgm_V / std::sqrt(k);
  const double U = (V - m.Vrest - VT) / (std::sqrt(2.0) * sigma);
  ASSERT_GT(still, 0);
  for (double r : {-2.0, -0.3, 0.0, 0.25, 0.7, 0.8, 1.5}) {
    const double before = VT - r * m.dt;
    const double want = hazard_F(m, U) / sigma * std::max(0.0, d - r);
    EXPECT_NEAR(cell_hazard(m, d, ts, V, g_ph, {false, A_off, true, before}).H, want,
                1e-9 * still)
        << "threshold moving at " << r << " V/s";
    EXPECT_EQ(cell_hazard(m, d, ts, V, g_ph, {false, A_off, false, before}).H, still) << r;
  }
}

// Only the effective threshold of a table moves along a neuron's path: a fixed threshold stays,
// the first step of a run has no thresholds of a step before, and a cell whose neurons met the
// early threshold a step before (t* below the table's first) has no path of a threshold to
// follow.
TEST(RefinedHazard, ThresholdMovesOnlyAlongATablesPath) {
  struct Row {
    bool tabled;
    int step;
    double ts_before, tmin;
    bool moves;
  };
  const Row rows[] = {{true, 2, 0.003, 0.002, true},   {true, 2, 0.002, 0.002, true},
                      {true, 1, 0.003, 0.002, false},  {false, 9, 0.003, 0.002, false},
                      {true, 9, 0.0019, 0.002, false}, {true, 0, 0.1, 0.002, false}};
  for (const Row& r : rows)
    EXPECT_EQ(hazard::threshold_moves(r.tabled, r.step, r.ts_before, r.tmin), r.moves)
        << r.tabled << " step " << r.step << " t* " << r.ts_before;
}

// In a step of a firing Chow population each cell's hazard counts its threshold's motion since
// the last step along its neurons: they move dt/dts of a cell per step, so cell i's neurons met
// the last step's thresholds of cells i and i - 1 interpolated, the oldest cell's its own. The
// hazard each cell took is read back from its depletion, ro_after = ro_carried*exp(-H*dt).
TEST(RefinedHazard, StepCountsEachThresholdsMotionAlongItsNeurons) {
  Model m = test::started_model_of("Chow");
  m.hazard = HazardForm::Refined;
  m.scalar_step = true;
  m.Nts = 500;
  m.n_steps = 120;
  RunHooks none;
  run_simulation(m, none);
  m.hooks = nullptr;
  const Profile VT_old = m.VT;
  Model step = m;
  step.t += step.dt;
  ++step.step_count;
  (void)density_step(step);
  const int N = step.Nts;
  const double c = step.dt / step.dts;
  int moving = 0;
  for (int i = 1; i <= N; ++i) {
    const bool oldest = i == N;
    const double ts = i * step.dts;
    const double ts_before = (oldest ? i : i - 1) * step.dts;
    if (ts_before < step.thr.thr_tmin || step.ro[i] < 1e-3 || step.Hzrd[i] <= 0) continue;
    const double before = oldest ? VT_old[i] : (1 - c) * VT_old[i] + c * VT_old[i - 1];
    if (std::fabs(step.VT[i] - before) < 1e-6) continue;  // moved less than 1 uV
    ++moving;
    const CellHazard h = cell_hazard(step, step.dVdt[i], ts, step.V[i], step.g_ph[i],
                                     {oldest, step.A_onset * step.dts, true, before});
    ASSERT_EQ(h.VT, step.VT[i]) << "cell " << i;
    const double H = std::log((step.ro[i] + step.Hzrd[i] * step.dt) / step.ro[i]) / step.dt;
    EXPECT_NEAR(H, h.H, 1e-6 * h.H + 1e-9) << "cell " << i;
  }
  EXPECT_GT(moving, 20);
}

class SpreadHooks : public RunHooks {
 public:
  void plot_time_point(Model& m) override {
    s2.push_back(m.sgm2_oldest);
    k.push_back(m.g_ph[m.Nts] * m.tau_m / m.C_membr);
  }
  std::vector<double> s2, k;
};

// Every neuron starts at rest: the oldest cell's spread obeys ds2/dt = 2 sgm_V²/tau_m -
// 2 k s2/tau_m from s2 = 0, so with the constant k of a Passive membrane at rest it is
// sgm_V²/k * (1 - exp(-2 k t/tau_m)) at every step. A second run starts from 0 again.
TEST(RefinedHazard, OldestCellsSpreadGrowsFromZeroAsItsExactSolution) {
  Model m = test::started_model_of("Passive");
  m.hazard = HazardForm::Refined;
  m.I_ind = 0;  // the oldest cell stays at rest
  m.n_steps = 300;
  for (int run = 0; run < 2; ++run) {
    SpreadHooks h;
    run_simulation(m, h);
    ASSERT_EQ(h.s2.size(), 300u);
    for (std::size_t n : {0u, 1u, 9u, 99u, 299u}) {
      const double k = h.k[n];
      ASSERT_NEAR(k, 1, 1e-9);
      const double t = static_cast<double>(n + 1) * m.dt;
      const double exact = m.sgm_V * m.sgm_V / k * -std::expm1(-2 * k * t / m.tau_m);
      EXPECT_NEAR(h.s2[n], exact, 1e-12 * exact) << "run " << run << " step " << n + 1;
    }
  }
}

// In the oldest cell a spread still widening carries the neurons below the threshold upwards:
// F = hazard_F(U)/sigma * max(0, d - x*(sgm_V² - k*s2)/(tau_m*s2)), x = V - Vrest - VT. At the
// stationary spread sgm_V²/k the oldest cell is any other cell.
TEST(RefinedHazard, WideningSpreadCountsAsDriftInTheOldestCell) {
  Model m = test::started_model_of("Destexhe");  // fixed threshold
  m.hazard = HazardForm::Refined;
  const double k = 2.5;
  const double g_ph = k * m.C_membr / m.tau_m;
  const double VT = m.ThrCorr + 0.01;
  const double x = -0.003;  // 3 mV below the threshold
  const double V = m.Vrest + VT + x;
  const double ts = 0.05, A_off = 1;  // no A term: the F term alone
  for (double d : {0.5, -0.2}) {
    const double sgm2 = m.sgm_V * m.sgm_V;
    m.sgm2_oldest = sgm2 / k;
    const double other = cell_hazard(m, d, ts, V, g_ph, {false, A_off}).H;
    EXPECT_NEAR(cell_hazard(m, d, ts, V, g_ph, {true, A_off}).H, other, 1e-12 * (1 + other));

    const double s2 = sgm2 / (4 * k);
    m.sgm2_oldest = s2;
    const double sigma = std::sqrt(s2);
    const double U = x / (std::sqrt(2.0) * sigma);
    const double drive = d - x * (sgm2 - k * s2) / (m.tau_m * s2);
    ASSERT_GT(drive, 0);
    const double want = hazard_F(m, U) / sigma * drive;
    EXPECT_NEAR(cell_hazard(m, d, ts, V, g_ph, {true, A_off}).H, want, 1e-9 * want) << d;
    // The same spread in a younger cell is sgm_V²/k, without widening.
    EXPECT_NEAR(cell_hazard(m, d, ts, V, g_ph, {false, A_off}).H, other, 1e-12 * (1 + other));
  }
}

// The A term's neurons escape the threshold by the diffusion sgm_V²/tau_m against the spread
// they have: in the oldest cell, whose spread s2 still grows from zero, at the rate
// sgm_V²/(tau_m*s2), faster than the k/tau_m of the stationary spread sgm_V²/k, which it meets
// when s2 has grown to that.
TEST(RefinedHazard, NarrowSpreadEscapesFasterInTheATerm) {
  Model m = test::started_model_of("Destexhe");  // fixed threshold
  m.hazard = HazardForm::Refined;
  m.without_F = true;  // the A term alone
  const double k = 2.5;
  const double g_ph = k * m.C_membr / m.tau_m;
  const double VT = m.ThrCorr + 0.01;
  const double sgm2 = m.sgm_V * m.sgm_V;
  const double ts = 0.05, A_from = 0;
  for (double below : {0.001, 0.004}) {      // V below the threshold
    for (double share : {1.0, 0.5, 0.1}) {   // s2 over the stationary spread
      const double x = -below;
      const double V = m.Vrest + VT + x;
      const double s2 = share * sgm2 / k;
      m.sgm2_oldest = s2;
      const double U = x / (std::sqrt(2.0) * std::sqrt(s2));
      const double want = hazard_A(-U) * sgm2 / (m.tau_m * s2);
      ASSERT_GT(want, 0);
      EXPECT_NEAR(cell_hazard(m, 0.2, ts, V, g_ph, {true, A_from}).H, want, 1e-9 * want)
          << below << " V below, spread share " << share;
    }
  }
}

// The A term starts at the first cell past t_ref whose dV/dt >= 0; where no cell has turned,
// at cell Nts.
TEST(RefinedHazard, ATermStartsWhereTheNeuronsHaveRepolarised) {
  Model m = test::started_model_of("Tarn");
  m.Nts = 100;
  m.dts = 0.001;
  m.t_ref = 0.0025;
  for (int i = 0; i <= m.Nts; ++i) m.dVdt[i] = i < 12 ? -0.5 : 0.3;
  m.dVdt[1] = m.dVdt[2] = 1;  // rising within t_ref: not yet
  EXPECT_EQ(A_onset_cell(m), 12);
  m.dVdt[12] = 0;  // dV/dt = 0 counts as turned
  m.dVdt[11] = 0;
  EXPECT_EQ(A_onset_cell(m), 11);
  for (int i = 0; i <= m.Nts; ++i) m.dVdt[i] = -0.1;
  EXPECT_EQ(A_onset_cell(m), m.Nts);

  // A cell deep below its threshold and falling fires only by the A term: from the onset on.
  m.hazard = HazardForm::Refined;
  m.fix_threshold = true;
  const double g_ph = m.C_membr / m.tau_m;
  const double V = m.Vrest + m.ThrCorr + 0.01 - 0.003;
  const double A_from = 11 * m.dts;
  EXPECT_EQ(cell_hazard(m, -0.1, 10 * m.dts, V, g_ph, {false, A_from}).H, 0);
  EXPECT_GT(cell_hazard(m, -0.1, 11 * m.dts, V, g_ph, {false, A_from}).H, 0);
}

// From rest with the default stimulus, a Tarn neuron repolarises about 9 ms after its spike:
// the A term starts there, as the described hazard's t* = 8 ms; Passive neurons rise at once
// after their reset, so theirs starts right after t_ref.
TEST(RefinedHazard, OnsetOfTheDefaultRuns) {
  for (const char* type : {"Tarn", "Passive"}) {
    Model m = test::started_model_of(type);
    m.hazard = HazardForm::Refined;
    m.n_steps = 500;
    RunHooks none;
    run_simulation(m, none);
    const double onset_ms = m.A_onset * m.dts * 1000;
    if (std::string(type) == "Tarn") {
      EXPECT_GT(onset_ms, 8) << type;
      EXPECT_LT(onset_ms, 11) << type;
    } else {
      EXPECT_GT(onset_ms, m.t_ref * 1000) << type;
      EXPECT_LE(onset_ms, m.t_ref * 1000 + m.dts * 1000 + 1e-9) << type;
    }
  }
}

}  // namespace
}  // namespace rdsim
