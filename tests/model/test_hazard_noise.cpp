// The noise scale of the hazard: sgm_V/k (the default) or sgm_V/sqrt(k). Under sqrt(k) the U
// and the F term's 1/sigma take sqrt(k), the A term's 1/tau keeps k; the vector and cell-by-cell
// paths are compared in test_vector_step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/direct/Direct.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/RunHooks.h"
#include "model/ph_Dens.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

TEST(HazardNoise, NamesRoundTrip) {
  for (HazardNoise h : {HazardNoise::K, HazardNoise::SqrtK}) {
    HazardNoise back = h == HazardNoise::K ? HazardNoise::SqrtK : HazardNoise::K;
    ASSERT_TRUE(hazard_noise_from_name(hazard_noise_name(h), back));
    EXPECT_EQ(back, h);
  }
  for (const char* bad : {"", "sqrtk", "K", "sqrt-k ", "sgm_V/k"}) {
    HazardNoise out = HazardNoise::SqrtK;
    EXPECT_FALSE(hazard_noise_from_name(bad, out)) << bad;
    EXPECT_EQ(out, HazardNoise::SqrtK);
  }
  for (DirectRule r : {DirectRule::Upward, DirectRule::Level, DirectRule::Repolarised,
                       DirectRule::Hazard}) {
    DirectRule back = r == DirectRule::Upward ? DirectRule::Hazard : DirectRule::Upward;
    ASSERT_TRUE(direct_rule_from_name(direct_rule_name(r), back));
    EXPECT_EQ(back, r);
  }
  DirectRule out = DirectRule::Level;
  EXPECT_FALSE(direct_rule_from_name("crossing", out));
  EXPECT_EQ(out, DirectRule::Level);
}

// sgm_V/sqrt(k) is the noise sgm_V*sqrt(k)/k: the hazard under sqrt(k) equals the default
// hazard with sgm_V*sqrt(k), F and A terms both (a prefactor with the wrong power of k, or an A
// term that took the noise's scale, breaks it). Cells on either side of the threshold, rising
// and falling, young (F only) and old (F and A), and both branches of F and A.
TEST(HazardNoise, SqrtKIsTheDefaultHazardWithTheNoiseWidenedBySqrtK) {
  struct Cell {
    double k, above_mV, dVdt, ts;
  };
  const Cell cells[] = {
      {1.0, -3, 0.5, 0.02},   {1.9, -3, 0.5, 0.02},  {1.9, -1, 0, 0.03},
      {4.0, 0.5, 2, 0.005},   {4.0, -8, -1, 0.05},   {25, -4, 0.1, 0.012},
      {9.0, -12, 0.2, 0.04},  {2.5, 1.5, 1, 0.009},  {16, -0.2, -0.3, 0.02},
  };
  Model m = test::started_model_of("Tarn");
  m.fix_threshold = true;  // a threshold that depends on neither dV/dt nor t*
  const double sgm = 0.002;
  for (const Cell& c : cells) {
    const double g = c.k * m.C_membr / m.tau_m;
    const double V = m.Vrest + m.ThrCorr + 0.01 + c.above_mV / 1000;
    m.hazard_noise = HazardNoise::SqrtK;
    m.sgm_V = sgm;
    const CellHazard got = cell_hazard(m, c.dVdt, c.ts, V, g);
    m.hazard_noise = HazardNoise::K;
    m.sgm_V = sgm * std::sqrt(c.k);
    const CellHazard want = cell_hazard(m, c.dVdt, c.ts, V, g);
    EXPECT_NEAR(got.H, want.H, 1e-12 * (1 + want.H)) << c.k << " " << c.above_mV;
    EXPECT_EQ(got.VT, want.VT);
  }
}

// Where the cell's conductance is the leak alone (k = 1) the two scales agree; where it is
// larger the noise the hazard assumes is wider under sqrt(k), so a cell below the threshold
// fires more.
TEST(HazardNoise, SqrtKRaisesTheHazardBelowTheThresholdOnlyWhereKExceedsOne) {
  Model m = test::started_model_of("Tarn");
  m.fix_threshold = true;
  const double V = m.Vrest + m.ThrCorr + 0.01 - 0.004;
  auto hazard = [&](HazardNoise h, double k) {
    m.hazard_noise = h;
    return cell_hazard(m, 0.3, 0.03, V, k * m.C_membr / m.tau_m).H;
  };
  EXPECT_NEAR(hazard(HazardNoise::SqrtK, 1), hazard(HazardNoise::K, 1), 1e-12);
  for (double k : {1.5, 2.0, 5.0}) EXPECT_GT(hazard(HazardNoise::SqrtK, k), 1.2 * hazard(HazardNoise::K, k)) << k;
}

double mean_rate_after(const std::vector<double>& nu, int from) {
  double s = 0;
  for (std::size_t i = static_cast<std::size_t>(from); i < nu.size(); ++i) s += nu[i];
  return s / static_cast<double>(nu.size() - static_cast<std::size_t>(from));
}

// The default Tarn run: its M and AHP conductances put k near 2 where the neurons fire, so the
// wider noise of sqrt(k) raises the rate after the transient by about an eighth; the Passive
// cell (k = 1) keeps its rate.
TEST(HazardNoise, EffectOnDefaultRuns) {
  struct Row {
    const char* type;
    double low, high;  // bounds of rate(sqrt k) / rate(k) over the last half
  };
  const Row rows[] = {{"Tarn", 1.08, 1.20}, {"Passive", 1 - 1e-9, 1 + 1e-9}};
  for (const Row& row : rows) {
    double rate[2];
    for (HazardNoise h : {HazardNoise::K, HazardNoise::SqrtK}) {
      Model m = test::started_model_of(row.type);
      m.hazard_noise = h;
      test::RecordingHooks rec;
      run_simulation(m, rec);
      ASSERT_EQ(rec.nu.size(), 1000u);
      rate[static_cast<int>(h)] = mean_rate_after(rec.nu, 500);
    }
    EXPECT_GT(rate[1] / rate[0], row.low) << row.type << " " << rate[0] << " " << rate[1];
    EXPECT_LT(rate[1] / rate[0], row.high) << row.type << " " << rate[0] << " " << rate[1];
  }
}

}  // namespace
}  // namespace rdsim
