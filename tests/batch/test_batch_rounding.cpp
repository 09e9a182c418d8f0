// rdsim-batch takes a value with more decimals than its field keeps as the field does, rounded
// to them, and warns; a value that rounds out of the field's domain is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batch/BatchSupport.h"
#include "support/TestSupport.h"

namespace {

using rdsim::test::BatchResult;
using rdsim::test::read_file;
using rdsim::test::run_batch;

TEST(BatchRounding, RoundedValuesAreWarnedAndRunAsShown) {
  rdsim::test::ScopedWorkDir wd;
  const BatchResult shown = run_batch("--set t_end=10 --set gKA=4.37 --out shown.csv");
  ASSERT_EQ(shown.code, 0) << shown.err;
  EXPECT_EQ(shown.err, "");
  const BatchResult typed =
      run_batch("--set t_end=10 --set gKA=4.367 --out typed.csv --save-params p.json");
  ASSERT_EQ(typed.code, 0) << typed.err;
  EXPECT_EQ(typed.err, "rdsim-batch: warning: gKA keeps 2 decimals: 4.367 \u2192 4.37\n");
  EXPECT_EQ(read_file("typed.csv"), read_file("shown.csv"));
  EXPECT_NE(read_file("p.json").find("\"gKA\": 4.37,"), std::string::npos) << read_file("p.json");

  // from a parameter file, each value so rounded
  rdsim::test::write_file("more.json", R"({"format_version": 1, "type": "Tarn",
      "controls": {"gKA": 4.367, "t_end": 10.4}})");
  const BatchResult file = run_batch("--params more.json --out file.csv");
  ASSERT_EQ(file.code, 0) << file.err;
  EXPECT_NE(file.err.find("rdsim-batch: warning: gKA keeps 2 decimals: 4.367 \u2192 4.37\n"),
            std::string::npos)
      << file.err;
  EXPECT_NE(file.err.find("rdsim-batch: warning: t_end keeps 0 decimals: 10.4 \u2192 10\n"),
            std::string::npos)
      << file.err;
  rdsim::test::write_file("as-shown.json", R"({"format_version": 1, "type": "Tarn",
      "controls": {"gKA": 4.37, "t_end": 10}})");
  const BatchResult as_shown = run_batch("--params as-shown.json --out as-shown.csv");
  ASSERT_EQ(as_shown.code, 0) << as_shown.err;
  EXPECT_EQ(as_shown.err, "");
  EXPECT_EQ(read_file("file.csv"), read_file("as-shown.csv"));

  // a file saved by the program loads without a word
  const BatchResult again = run_batch("--params p.json --out again.csv");
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(read_file("again.csv"), read_file("shown.csv"));
}

TEST(BatchRounding, NetworkValuesAreWarnedWithTheirPopulation) {
  rdsim::test::ScopedWorkDir wd;
  rdsim::test::write_file("net.json", R"({"format": "rdsim-network", "format_version": 1,
    "dt": 0.1, "t_end": 2, "populations": {"E": {"type": "Passive"}}, "projections": {}, "inputs": {}})");
  const BatchResult r = run_batch("--network net.json --set E.I_ind=300.6");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "rdsim-batch: warning: population E: I_ind keeps 0 decimals: 300.6 \u2192 301\n");
  // the network's own dt and t_end once, for all its populations
  rdsim::test::write_file("two.json", R"({"format": "rdsim-network", "format_version": 1,
    "dt": 0.1, "t_end": 2.4, "populations": {"E": {"type": "Passive"}, "I": {"type": "Passive"}},
    "projections": {}, "inputs": {}})");
  const BatchResult two = run_batch("--network two.json");
  ASSERT_EQ(two.code, 0) << two.err;
  EXPECT_EQ(two.err, "rdsim-batch: warning: t_end keeps 0 decimals: 2.4 \u2192 2\n");
  const BatchResult refused = run_batch("--network net.json --set E.Nts=0.2");
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find("Nts keeps 0 decimals: 0.2 \u2192 0, and Nts must be > 0"), std::string::npos)
      << refused.err;
}

// A delay runs as whole steps of the network's dt (at least one): one off that grid is
// warned with its projection, for the dt the run takes, and runs as the rounded delay would;
// the saved file keeps the delay as written (a finer dt may take it). A delay that rounds to
// more steps than a run holds is refused.
TEST(BatchRounding, DelaysOffTheStepGridAreWarned) {
  rdsim::test::ScopedWorkDir wd;
  const auto network = [](const char* delay_ms) {
    return std::string(R"({"format": "rdsim-network", "format_version": 1, "dt": 0.1, "t_end": 5,
    "populations": {"E": {"type": "Passive", "controls": {"I_ind": 200}}},
    "projections": {"EE": {"pre": "E", "post": "E", "receptor": "AMPA", "K": 50, "g_nS": 2,
                           "tau_ms": 5, "E_mV": 0, "delay_ms": )") + delay_ms + "}}}";
  };
  struct Case {
    const char* delay_ms;
    const char* args;
    const char* runs_as;  // the delay on the grid, "" when the delay is on it
    const char* warning;
  };
  const Case cases[] = {
      {"1.03", "", "1", "projection EE: delay keeps whole steps of dt (0.1 ms): 1.03 \u2192 1 ms"},
      {"1.06", "", "1.1", "projection EE: delay keeps whole steps of dt (0.1 ms): 1.06 \u2192 1.1 ms"},
      {"0.04", "", "0.1", "projection EE: delay keeps at least one step of dt (0.1 ms): 0.04 \u2192 0.1 ms"},
      // on the grid of the dt the run takes, not of the file's
      {"1.5", " --set dt=0.2", "1.6", "projection EE: delay keeps whole steps of dt (0.2 ms): 1.5 \u2192 1.6 ms"},
      {"1.5", "", "", ""},
      {"0", "", "", ""},  // 0: the shortest delay, one step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.delay_ms) + c.args);
    rdsim::test::write_file("net.json", network(c.delay_ms));
    const BatchResult r = run_batch(std::string("--network net.json --out typed.csv --save-network saved.json") + c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, *c.warning ? "rdsim-batch: warning: " + std::string(c.warning) + "\n" : std::string());
    EXPECT_NE(read_file("saved.json").find("\"delay_ms\": " + std::string(c.delay_ms)), std::string::npos)
        << read_file("saved.json");
    if (!*c.runs_as) continue;
    rdsim::test::write_file("net.json", network(c.runs_as));
    const BatchResult grid = run_batch(std::string("--network net.json --out grid.csv") + c.args);
    ASSERT_EQ(grid.code, 0) << grid.err;
    EXPECT_EQ(grid.err, "");
    EXPECT_EQ(read_file("typed.csv"), read_file("grid.csv"));
  }
  rdsim::test::write_file("net.json", network("10000.04"));
  const BatchResult longest = run_batch("--network net.json --out long.csv");
  EXPECT_EQ(longest.code, 0) << longest.err;  // 100000 steps: the longest a delay may be
  rdsim::test::write_file("net.json", network("10000.06"));
  const BatchResult refused = run_batch("--network net.json --out never.csv");
  EXPECT_EQ(refused.code, 2) << refused.err;
  EXPECT_NE(refused.err.find("is longer than 100000 steps"), std::string::npos) << refused.err;
  EXPECT_EQ(read_file("never.csv"), "");
}

TEST(BatchRounding, AParameterFileThatRoundsOutOfTheDomainIsRefused) {
  rdsim::test::ScopedWorkDir wd;
  rdsim::test::write_file("zero.json", R"({"format_version": 1, "type": "Tarn",
      "controls": {"t_end": 0.44}})");
  const BatchResult r = run_batch("--params zero.json --out never.csv");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("t_end keeps 0 decimals: 0.44 \u2192 0, and t_end must be > 0"), std::string::npos)
      << r.err;
  EXPECT_EQ(read_file("never.csv"), "");
}

// The time column holds the steps' times on the dt grid, as a reader writes them: 0.3, not
// 0.30000000000000004, and 100 at the end, not 100.00000000000183.
TEST(BatchTimes, TimesAreOnTheStepGrid) {
  rdsim::test::ScopedWorkDir wd;
  rdsim::test::write_file("net.json", R"({"format": "rdsim-network", "format_version": 1,
    "dt": 0.1, "t_end": 100, "populations": {"E": {"type": "Passive"}}, "projections": {}, "inputs": {}})");
  for (const char* args : {"--type Passive --out t.csv", "--network net.json --out t.csv"}) {
    ASSERT_EQ(run_batch(args).code, 0) << args;
    const std::vector<std::vector<std::string>> rows = rdsim::test::csv_rows("t.csv");
    ASSERT_EQ(rows.size(), 1001u) << args;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      char want[32];
      std::snprintf(want, sizeof want, "%g", static_cast<double>(i) / 10);
      ASSERT_EQ(rows[i].at(0), want) << args << ", row " << i;
    }
  }
}

}  // namespace
