// Every canonical run against its stored output: each step's t, nu and V of cell Nts, and every
// final profile, within 1e-9 of the largest magnitude of its column. A change of the numbers that
// is intended is stored again with scripts/regenerate-golden; anything else must keep this green.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "golden/GoldenRuns.h"

namespace rdsim::golden {
namespace {

constexpr double kRelative = 1e-9;
const std::string kStored = RDSIM_SOURCE_DIR "/tests/golden/data";
const std::string kDataDir = RDSIM_SOURCE_DIR "/data";

// Compares column by column; reports the first few differences of each column.
void expect_close(const Table& want, const Table& got, const std::string& what) {
  ASSERT_EQ(want.header, got.header) << what;
  ASSERT_EQ(want.rows.size(), got.rows.size()) << what << ": number of rows";
  for (std::size_t j = 0; j < want.header.size(); ++j) {
    double largest = 0;
    for (const auto& row : want.rows) largest = std::max(largest, std::fabs(row[j]));
    const double tol = kRelative * largest;
    int reported = 0;
    for (std::size_t i = 0; i < want.rows.size() && reported < 3; ++i) {
      const double a = want.rows[i][j], b = got.rows[i][j];
      if (std::fabs(a - b) <= tol) continue;  // false for NaN: a NaN is always a difference
      ++reported;
      ADD_FAILURE() << what << ", column " << want.header[j] << ", row " << i << ": stored " << a
                    << ", now " << b << " (allowed difference " << tol << ")";
    }
  }
}

class Golden : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Golden, MatchesStoredOutput) {
  const Case& c = cases()[GetParam()];
  const Result r = run_case(c, kDataDir);
  expect_close(read_table(steps_path(kStored, c)), r.steps, std::string(c.name) + " steps");
  expect_close(read_table(profiles_path(kStored, c)), r.profiles,
               std::string(c.name) + " profiles");
}

INSTANTIATE_TEST_SUITE_P(CanonicalRuns, Golden, ::testing::Range<std::size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(cases()[info.param].name);
                         });

// The comparison itself: differences are measured against the largest value of their column,
// and a NaN never passes.
TEST(GoldenCompare, ToleranceIsRelativeToTheColumnsLargestValue) {
  const Table a{{"x", "y"}, {{1000, 1e-3}, {1, 2e-3}}};
  Table b = a;
  b.rows[1][0] += 5e-7;   // within 1e-9 of 1000
  b.rows[0][1] += 1e-12;  // within 1e-9 of 2e-3
  expect_close(a, b, "close");
  Table c = a;
  c.rows[0][1] += 1e-11;
  EXPECT_NONFATAL_FAILURE(expect_close(a, c, "far"), "column y, row 0");
  Table d = a;
  d.rows[1][0] = std::nan("");
  EXPECT_NONFATAL_FAILURE(expect_close(a, d, "nan"), "column x, row 1");
}

}  // namespace
}  // namespace rdsim::golden
