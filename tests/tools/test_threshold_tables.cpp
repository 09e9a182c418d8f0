// The shipped threshold tables: the tool regenerates them byte for byte, they keep the file
// invariants, and the model's loader takes them with plausible thresholds.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "model/Model.h"
#include "model/Threshold.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

const char* const kTypes[] = {"Tarn", "Chow"};

std::string shipped_path(const std::string& type) {
  return std::string(RDSIM_SOURCE_DIR) + "/data/set_VTh(dVdt)_" + type + ".dat";
}

// Runs the tool with the given arguments; returns its exit status.
int run_tool(const std::string& args) {
  const std::string cmd =
      std::string("\"") + RDSIM_MAKE_THRESHOLD_EXE + "\" " + args + " 2>/dev/null";
  return std::system(cmd.c_str());
}

struct Row {
  double amplitude, interval, spike, rank, threshold, dVdt;
};

std::vector<Row> parse_rows(const std::string& text) {
  std::vector<Row> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    Row r{};
    fields >> r.amplitude >> r.interval >> r.spike >> r.rank >> r.threshold >> r.dVdt;
    EXPECT_TRUE(fields) << "not six numbers: \"" << line << "\"";
    std::string extra;
    EXPECT_FALSE(fields >> extra) << "more than six numbers: \"" << line << "\"";
    rows.push_back(r);
  }
  return rows;
}

class ShippedTable : public ::testing::TestWithParam<const char*> {};

TEST_P(ShippedTable, ToolRegeneratesTheShippedFileByteForByte) {
  test::ScopedWorkDir wd;
  const std::string type = GetParam();
  ASSERT_EQ(run_tool("--type " + type + " --out regenerated.dat"), 0);
  const std::string shipped = test::read_file(shipped_path(type));
  ASSERT_FALSE(shipped.empty());
  EXPECT_TRUE(test::read_file("regenerated.dat") == shipped)
      << "data/set_VTh(dVdt)_" << type << ".dat is not what the tool makes now; regenerate it";
}

TEST_P(ShippedTable, ShippedFileKeepsTheRecordInvariants) {
  const std::string text = test::read_file(shipped_path(GetParam()));
  ASSERT_FALSE(text.empty());
  // One record per line, the last line ended, no empty line after it.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find("\n\n"), std::string::npos);
  const std::vector<Row> rows = parse_rows(text);
  ASSERT_GE(rows.size(), 2U);
  ASSERT_LE(rows.size(), 2000U);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const Row& r = rows[k];
    SCOPED_TRACE("record " + std::to_string(k + 1));
    EXPECT_GT(r.interval, 0);
    EXPECT_GE(r.spike, 2);  // the first spike of a train gives no record
    EXPECT_EQ(r.rank, static_cast<double>(k + 1));
    EXPECT_GT(r.threshold, 0);
    EXPECT_GT(r.amplitude, 0);
    if (k > 0) {
      EXPECT_GT(r.dVdt, rows[k - 1].dVdt);
      EXPECT_GE(r.amplitude, rows[k - 1].amplitude);
    }
  }
  EXPECT_GT(rows.back().dVdt, 0);
  // The stimuli reach up to a dV/dt of about 20 mV/ms, not far beyond.
  EXPECT_GT(rows.back().dVdt, 19);
  EXPECT_LT(rows.back().dVdt, 25);
}

TEST_P(ShippedTable, LoaderTakesTheShippedFileWithPlausibleThresholds) {
  test::ScopedWorkDir wd;  // empty: the file comes from the source tree's data/
  Model m = test::started_model();
  set_HH_type(m, GetParam());
  apply_preset(m);
  load_threshold_table(m);
  const ThresholdTable& t = m.thr;
  EXPECT_EQ(t.thr_loaded, 1);
  EXPECT_EQ(t.thr_points, 200);
  EXPECT_GT(t.thr_step, 0);
  // The shortest interspike interval of the fastest trains: beyond t_ref, a few ms.
  EXPECT_GT(t.thr_tmin, m.t_ref);
  EXPECT_LT(t.thr_tmin, 0.005);
  for (int j = 0; j <= t.thr_points; ++j) {
    SCOPED_TRACE("grid point " + std::to_string(j));
    EXPECT_GT(t.thr_table[j], 2);   // mV
    EXPECT_LT(t.thr_table[j], 60);  // mV
    // Rising with dV/dt up to 10 mV/ms, but for small wiggles between neighbouring records.
    if (j > 0 && j * j * t.thr_step <= 10) {
      EXPECT_GE(t.thr_table[j], t.thr_table[j - 1] - 0.5);
    }
  }
  const double at_01 = threshold_from_table(m, 0.1);
  const double at_1 = threshold_from_table(m, 1);
  const double at_10 = threshold_from_table(m, 10);
  EXPECT_LT(at_01, at_1);
  EXPECT_LT(at_1, at_10);
  EXPECT_GT(at_01, 0.002);
  EXPECT_LT(at_10, 0.06);
}

INSTANTIATE_TEST_SUITE_P(Types, ShippedTable, ::testing::ValuesIn(kTypes),
                         [](const auto& info) { return std::string(info.param); });

TEST(MakeThresholdTable, ChangedCellGivesItsOwnTable) {
  test::ScopedWorkDir wd;
  // Twice the leak: a higher rheobase, so the first train needs a larger current.
  ASSERT_EQ(run_tool("--type Chow --set gL=0.2 --out changed.dat"), 0);
  const std::vector<Row> changed = parse_rows(test::read_file("changed.dat"));
  const std::vector<Row> shipped = parse_rows(test::read_file(shipped_path("Chow")));
  ASSERT_FALSE(changed.empty());
  ASSERT_FALSE(shipped.empty());
  EXPECT_GT(changed.front().amplitude, 1.5 * shipped.front().amplitude);
}

TEST(MakeThresholdTable, RefusesWhatItCannotMake) {
  test::ScopedWorkDir wd;
  const char* const bad[] = {
      "--type Calmar --out x.dat",           // a type without a table
      "--out x.dat",                         // no type
      "--type Tarn --set gQ=1 --out x.dat",  // not a parameter of the cell
      "--type Tarn --set gK=fast --out x.dat",
  };
  for (const char* args : bad) EXPECT_NE(run_tool(args), 0) << args;
}

}  // namespace
}  // namespace rdsim
