// rdsim-batch with the direct simulation: --direct, --seed, --raster and their usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/BatchSupport.h"
#include "support/TestSupport.h"

namespace {

using rdsim::test::BatchResult;
using rdsim::test::csv_rows;
using rdsim::test::read_file;
using rdsim::test::run_batch;

TEST(BatchDirect, UsageErrors) {
  rdsim::test::ScopedWorkDir wd;
  const std::pair<const char*, const char*> cases[] = {
      {"--direct 0 --seed 3", "--seed needs --direct"}, {"--direct -4", "--direct"},
      {"--direct 1000001", "--direct"}, {"--direct abc", "--direct"},
      {"--direct", "--direct"},         {"--seed 3", "--seed needs --direct"},
      {"--seed -1 --direct 5", "--seed"}, {"--raster r.csv", "--raster needs --direct"},
      {"--no-bridge", "--no-bridge needs --direct"}, {"--direct 5 --raster o.csv", "--raster"},
  };
  for (const auto& [args, says] : cases) {
    const BatchResult r = run_batch(std::string("--out o.csv ") + args);
    EXPECT_EQ(r.code, 2) << args;
    EXPECT_NE(r.err.find(says), std::string::npos) << args << ": " << r.err;
  }
  EXPECT_EQ(run_batch("--direct 5 --raster /nonexistent/dir/r.csv").code, 2);
}

TEST(BatchDirect, EveryTypeAddsTheColumnAndKeepsTheDensityColumns) {
  rdsim::test::ScopedWorkDir wd;
  for (const char* type : {"Passive", "Calmar", "Destexhe", "Chow", "Tarn"}) {
    const std::string common = std::string("--type ") + type + " --set t_end=30";
    ASSERT_EQ(run_batch(common + " --out plain.csv").code, 0) << type;
    ASSERT_EQ(run_batch(common + " --direct 1500 --seed 11 --out d.csv --raster r.csv").code, 0)
        << type;
    const auto plain = csv_rows("plain.csv");
    const auto with = csv_rows("d.csv");
    ASSERT_EQ(plain.size(), with.size()) << type;
    ASSERT_EQ(with[0], (std::vector<std::string>{"t_ms", "nu_Hz", "V_Nts_mV", "nu_direct_Hz",
                                                 "nu_fired_Hz"}));
    double spikes_from_rate = 0;
    for (std::size_t k = 1; k < with.size(); ++k) {
      ASSERT_EQ(with[k].size(), 5u);
      EXPECT_EQ(with[k][4], plain[k][3]);  // the fired flux, as without it
      // The density model's columns are the same text, digit for digit.
      EXPECT_EQ(std::vector<std::string>(with[k].begin(), with[k].begin() + 3),
                std::vector<std::string>(plain[k].begin(), plain[k].begin() + 3));
      spikes_from_rate += std::stod(with[k][3]) * 1500 * 1e-4;  // nu * N * dt
    }
    // Raster: the first 1000 neurons only, times inside the run.
    const auto raster = csv_rows("r.csv");
    ASSERT_GE(raster.size(), 1u);
    EXPECT_EQ(raster[0], (std::vector<std::string>{"t_ms", "neuron"}));
    for (std::size_t k = 1; k < raster.size(); ++k) {
      const int j = std::stoi(raster[k][1]);
      EXPECT_TRUE(j >= 0 && j < 1000) << type << " " << j;
      const double t = std::stod(raster[k][0]);
      EXPECT_TRUE(t > 0 && t <= 30.0001) << type << " " << t;
    }
    // Every listed spike is one of those the rate counts (the raster holds 1000 of 1500).
    EXPECT_LE(static_cast<double>(raster.size() - 1), spikes_from_rate + 0.5) << type;
    if (std::string(type) == "Tarn") {
      EXPECT_GT(spikes_from_rate, 100);
      EXPECT_GT(raster.size(), 50u);
    }
  }
}

TEST(BatchDirect, SameSeedSameFileOtherSeedOtherSpikes) {
  rdsim::test::ScopedWorkDir wd;
  const std::string common = "--set t_end=30 --direct 2000";
  ASSERT_EQ(run_batch(common + " --seed 3 --out a.csv --raster ra.csv").code, 0);
  ASSERT_EQ(run_batch(common + " --seed 3 --out b.csv --raster rb.csv").code, 0);
  ASSERT_EQ(run_batch(common + " --seed 4 --out c.csv").code, 0);
  EXPECT_EQ(read_file("a.csv"), read_file("b.csv"));
  EXPECT_EQ(read_file("ra.csv"), read_file("rb.csv"));
  EXPECT_NE(read_file("a.csv"), read_file("c.csv"));
}

// A parameter file carries N and the seed: --save-params writes those of --direct and --seed,
// --params takes them as if given, and --seed given acts over the file's.
TEST(BatchDirect, ParameterFileCarriesNAndSeed) {
  rdsim::test::ScopedWorkDir wd;
  const std::string common = "--set t_end=20 --direct 400 --seed 9";
  ASSERT_EQ(run_batch(common + " --save-params p.json --out given.csv").code, 0);
  EXPECT_NE(read_file("p.json").find("\"direct_simulation\""), std::string::npos);
  ASSERT_EQ(run_batch("--params p.json --out loaded.csv --raster r.csv").code, 0);
  EXPECT_EQ(read_file("loaded.csv"), read_file("given.csv"));
  EXPECT_EQ(read_file("loaded.csv").rfind("t_ms,nu_Hz,V_Nts_mV,nu_direct_Hz,nu_fired_Hz\n", 0), 0u);
  ASSERT_EQ(run_batch("--params p.json --seed 10 --out reseeded.csv").code, 0);
  EXPECT_NE(read_file("reseeded.csv"), read_file("given.csv"));
  // --direct 0 switches the file's direct simulation off (a file saved then keeps its seed)
  ASSERT_EQ(run_batch("--params p.json --direct 0 --out off.csv --save-params off.json").code, 0);
  ASSERT_EQ(run_batch("--set t_end=20 --out density.csv").code, 0);
  EXPECT_EQ(read_file("off.csv"), read_file("density.csv"));
  EXPECT_NE(read_file("off.json").find("\"N\": 0"), std::string::npos);
  ASSERT_EQ(run_batch("--set t_end=20 --save-params plain.json").code, 0);
  EXPECT_EQ(read_file("plain.json").find("direct_simulation"), std::string::npos);
  EXPECT_EQ(run_batch("--params plain.json --seed 3").code, 2);
}

// --direct-rule changes which Tarn neurons fire (upward leaves those the threshold switches on
// under; level fires them) and leaves the density columns alone; --trace lists the first 20
// neurons at every step, the threshold nan within t_ref.
TEST(BatchDirect, RulesAndTraces) {
  rdsim::test::ScopedWorkDir wd;
  const std::string common = "--set t_end=12 --direct 300 --seed 2";
  ASSERT_EQ(run_batch(common + " --out default.csv").code, 0);
  ASSERT_EQ(run_batch(common + " --direct-rule repolarised --out repolarised.csv").code, 0);
  EXPECT_EQ(read_file("default.csv"), read_file("repolarised.csv"));  // repolarised is the default
  ASSERT_EQ(run_batch(common + " --direct-rule upward --out upward.csv --trace tr.csv").code, 0);
  ASSERT_EQ(run_batch(common + " --direct-rule level --out level.csv").code, 0);
  ASSERT_EQ(run_batch(common + " --direct-rule hazard --out hazard.csv").code, 0);
  const auto up = csv_rows("upward.csv"), lv = csv_rows("level.csv"), hz = csv_rows("hazard.csv");
  ASSERT_EQ(up.size(), 121u);
  ASSERT_EQ(lv.size(), up.size());
  ASSERT_EQ(hz.size(), up.size());
  double up_sum = 0, lv_sum = 0;
  for (std::size_t i = 1; i < up.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(lv[i][c], up[i][c]) << i;
      EXPECT_EQ(hz[i][c], up[i][c]) << i;
    }
    up_sum += std::stod(up[i][3]);
    lv_sum += std::stod(lv[i][3]);
  }
  EXPECT_GT(lv_sum, 1.2 * up_sum);

  const auto tr = csv_rows("tr.csv");
  ASSERT_EQ(tr.size(), 1 + 120 * 20u);
  EXPECT_EQ(tr[0], (std::vector<std::string>{"t_ms", "neuron", "V_mV", "VT_mV", "age_ms"}));
  bool refractory_seen = false;
  for (std::size_t i = 1; i < tr.size(); ++i) {
    ASSERT_EQ(tr[i].size(), 5u);
    EXPECT_EQ(std::stoi(tr[i][1]), static_cast<int>((i - 1) % 20));
    const double age = std::stod(tr[i][4]);
    if (tr[i][3] == "nan") {
      refractory_seen = true;
      EXPECT_LE(age, 1.5 + 1e-9) << i;  // Tarn's t_ref
    }
  }
  EXPECT_TRUE(refractory_seen);
}

TEST(BatchDirect, SummaryCountsTheDirectSpikes) {
  rdsim::test::ScopedWorkDir wd;
  const BatchResult r = run_batch("--set t_end=20 --direct 100");
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("direct spikes: "), std::string::npos);
}

#ifdef RDSIM_WITH_CHARTS
TEST(BatchDirect, PngWithTheDirectRate) {
  rdsim::test::ScopedWorkDir wd;
  ASSERT_EQ(run_batch("--set t_end=20 --direct 500 --png chart.png").code, 0);
  ASSERT_EQ(run_batch("--set t_end=20 --png density.png").code, 0);
  const std::string chart = read_file("chart.png");
  EXPECT_GT(chart.size(), 1000u);
  EXPECT_EQ(chart.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // the same density run with a third line drawn over it
  EXPECT_NE(chart, read_file("density.png"));
}
#endif

}  // namespace
