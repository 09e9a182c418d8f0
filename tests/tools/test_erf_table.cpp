// The shipped "erfic.dat" is what its generator writes, and the model reads it whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "model/Model.h"
#include "model/ph_Dens.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

TEST(ErfTableFile, MatchesItsGenerator) {
  test::ScopedWorkDir wd;
  const std::string cmd = std::string("\"") + RDSIM_MAKE_ERF_EXE + "\" generated.dat";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string shipped = test::read_file(RDSIM_SOURCE_DIR "/data/erfic.dat");
  ASSERT_FALSE(shipped.empty());
  EXPECT_EQ(test::read_file("generated.dat"), shipped);
  // One pair per line, no empty line at the end.
  EXPECT_EQ(shipped.back(), '\n');
  EXPECT_NE(shipped.substr(shipped.size() - 2), "\n\n");
}

TEST(ErfTableFile, LoadsAndCoversTheTableRange) {
  test::ScopedWorkDir wd;
  Model m = test::started_model();
  load_erf_table(m);
  const ErfTable& t = *m.erf.table;
  EXPECT_EQ(t.erf_count, 1000);
  EXPECT_LE(t.x[0], -3);
  EXPECT_GE(t.x[t.erf_count], 3);
  for (int j = 0; j <= t.erf_count; j += 97) EXPECT_NEAR(t.y[j], std::erf(t.x[j]), 1e-16) << j;
}

}  // namespace
}  // namespace rdsim
