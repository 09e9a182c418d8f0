// rdsim-batch --finite-size: a single run of N neurons, seeded, saved and loaded again, and its
// usage errors.
#include <gtest/gtest.h>

#include <string>

#include "batch/BatchSupport.h"
#include "support/TestSupport.h"

namespace {

using rdsim::test::BatchResult;
using rdsim::test::read_file;
using rdsim::test::run_batch;

// Five runs on one parameter set: a is the reference, b gives the same size through --set
// finite_size, c changes only the seed, d has no finite size and e starts from the file a saved.
// Equality with b and e shows both routes reach the same draws, and the differences from c and d
// show the seed and the finite size really act.
TEST(BatchFiniteSize, SeededRunsThatASavedFileReproduces) {
  rdsim::test::ScopedWorkDir wd;
  const std::string run = "--type Passive --set I_ind=400 --set t_end=50 ";
  ASSERT_EQ(run_batch(run + "--finite-size 300 --seed 4 --out a.csv --save-params p.json").code, 0);
  ASSERT_EQ(run_batch(run + "--set finite_size=300 --seed 4 --out b.csv").code, 0);
  ASSERT_EQ(run_batch(run + "--finite-size 300 --seed 5 --out c.csv").code, 0);
  ASSERT_EQ(run_batch(run + "--out d.csv").code, 0);
  // Nothing but the file is given here, so the type, I_ind, t_end, the size and the seed must all
  // come from p.json for e.csv to match a.csv.
  ASSERT_EQ(run_batch("--params p.json --out e.csv").code, 0);
  EXPECT_EQ(read_file("a.csv"), read_file("b.csv"));
  EXPECT_NE(read_file("a.csv"), read_file("c.csv"));
  EXPECT_NE(read_file("a.csv"), read_file("d.csv"));
  EXPECT_EQ(read_file("a.csv"), read_file("e.csv"));
  const std::string saved = read_file("p.json");
  EXPECT_NE(saved.find("\"finite_size\": 300"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"seed\": 4"), std::string::npos) << saved;
}

TEST(BatchFiniteSize, Refusals) {
  rdsim::test::ScopedWorkDir wd;
  rdsim::test::write_file("n.json", R"({"format": "rdsim-network", "format_version": 1, "dt": 0.1,
    "t_end": 10, "populations": {"P": {"type": "Passive", "N": 100}}})");
  struct Case {
    const char* args;
    int code;
    const char* says;
  };
  // Text that is no valid size exits 2, while 200000000 reads as a number and fails with 1. In a
  // network finite_size is a switch, so a count such as 5 is refused.
  const Case cases[] = {
      {"--finite-size -5", 2, "finite_size"},
      {"--finite-size abc", 2, "finite_size"},
      {"--finite-size 200000000", 1, "more than a finite population may hold"},
      {"--network n.json --finite-size 5", 2, "--set POP.finite_size=true"},
      {"--network n.json --set P.finite_size=5", 2, "finite_size takes true, false"},
  };
  for (const Case& c : cases) {
    const BatchResult r = run_batch(std::string("--out o.csv ") + c.args);
    EXPECT_EQ(r.code, c.code) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
  }
}

}  // namespace
