// rdsim-batch and its data files (where they come from and the note that says so), its version
// and the standard output as an output file.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "batch/BatchSupport.h"
#include "support/TestSupport.h"

namespace {

using rdsim::test::BatchResult;
using rdsim::test::read_file;
using rdsim::test::run_batch;

// A Tarn threshold table unlike the shipped one: runs that read it peak elsewhere.
constexpr const char* kOtherTable =
    "500 20 2 1 10 0.1\n"
    "500 15 3 2 8 1\n"
    "500 10 4 3 6 5\n"
    "500 8 5 4 5 20\n";
constexpr const char* kTarnTable = "set_VTh(dVdt)_Tarn.dat";

std::string shipped_data() { return std::string(RDSIM_SOURCE_DIR) + "/data"; }

// How often `what` occurs in `text`.
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The one version number, written in project(rdsim VERSION ...) of the top CMakeLists.txt.
std::string project_version() {
  const std::string cmake = read_file(std::string(RDSIM_SOURCE_DIR) + "/CMakeLists.txt");
  std::smatch m;
  if (!std::regex_search(cmake, m, std::regex(R"(project\(rdsim\s+VERSION\s+([0-9.]+))"))) return "";
  return m[1];
}

TEST(BatchVersion, IsTheProjectsVersion) {
  rdsim::test::ScopedWorkDir wd;
  const std::string version = project_version();
  ASSERT_FALSE(version.empty());
  const BatchResult r = run_batch("--version");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "rdsim-batch " + version + "\n");
  EXPECT_NE(run_batch("--help").out.find("--version"), std::string::npos);
}

TEST(BatchDataFiles, TheWorkingDirectorysTableIsNamedOncePerRun) {
  rdsim::test::ScopedWorkDir wd;
  const BatchResult shipped = run_batch("--set t_end=20 --runs 2");
  ASSERT_EQ(shipped.code, 0) << shipped.err;
  EXPECT_EQ(shipped.err.find("note"), std::string::npos) << shipped.err;

  rdsim::test::write_file(kTarnTable, kOtherTable);
  const std::string full = (std::filesystem::current_path() / kTarnTable).string();
  const BatchResult here = run_batch("--set t_end=20 --runs 2");
  ASSERT_EQ(here.code, 0) << here.err;
  EXPECT_EQ(count_of(here.err, "rdsim-batch: note: data file \"" + full +
                                   "\" of the working directory used in place of the shipped one"),
            1)
      << here.err;
  EXPECT_NE(here.out, shipped.out);  // the table was read

  // A type without a table reads only erfic.dat: nothing to say.
  const BatchResult passive = run_batch("--type Passive --set t_end=5");
  ASSERT_EQ(passive.code, 0) << passive.err;
  EXPECT_EQ(passive.err.find("note"), std::string::npos) << passive.err;
}

TEST(BatchDataFiles, DataDirPicksTheFolderOutright) {
  rdsim::test::ScopedWorkDir wd;
  const BatchResult fresh = run_batch("--set t_end=20");
  ASSERT_EQ(fresh.code, 0) << fresh.err;
  rdsim::test::write_file(kTarnTable, kOtherTable);
  rdsim::test::write_file("erfic.dat", "not a table\n");
  const BatchResult picked = run_batch("--set t_end=20 --data-dir '" + shipped_data() + "'");
  ASSERT_EQ(picked.code, 0) << picked.err;
  EXPECT_EQ(picked.out, fresh.out);
  EXPECT_EQ(picked.err.find("note"), std::string::npos) << picked.err;

  // A folder without the tables: the run fails naming the folder, not the working directory.
  std::filesystem::create_directory("empty");
  const BatchResult missing = run_batch("--set t_end=20 --data-dir empty");
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("not found in the data folder"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.err.find("working directory"), std::string::npos) << missing.err;
  // the last one given counts (a script's --data-dir after one of its own)
  const BatchResult last = run_batch("--set t_end=20 --data-dir empty --data-dir '" + shipped_data() + "'");
  EXPECT_EQ(last.code, 0) << last.err;
  EXPECT_EQ(last.out, fresh.out);

  for (const char* args : {"--data-dir no-such-folder", "--data-dir erfic.dat", "--data-dir ''"}) {
    const BatchResult r = run_batch(args);
    EXPECT_EQ(r.code, 2) << args;
    EXPECT_NE(r.err.find("--data-dir"), std::string::npos) << args << ": " << r.err;
  }
}

TEST(BatchDataFiles, NetworksNameTheWorkingDirectorysTableToo) {
  rdsim::test::ScopedWorkDir wd;
  rdsim::test::write_file("net.json", R"({"format": "rdsim-network", "format_version": 1,
    "dt": 0.1, "t_end": 5, "populations": {"E": {"type": "Tarn"}}, "projections": {}, "inputs": {}})");
  const BatchResult shipped = run_batch("--network net.json");
  ASSERT_EQ(shipped.code, 0) << shipped.err;
  EXPECT_EQ(shipped.err.find("note"), std::string::npos) << shipped.err;
  rdsim::test::write_file(kTarnTable, kOtherTable);
  const BatchResult here = run_batch("--network net.json");
  ASSERT_EQ(here.code, 0) << here.err;
  EXPECT_EQ(count_of(here.err, "rdsim-batch: note: data file"), 1) << here.err;
  const BatchResult picked = run_batch("--network net.json --data-dir '" + shipped_data() + "'");
  ASSERT_EQ(picked.code, 0) << picked.err;
  EXPECT_EQ(picked.out, shipped.out);
  EXPECT_EQ(picked.err.find("note"), std::string::npos) << picked.err;
}

TEST(BatchStandardOutput, OutDashWritesTheRatesAndNothingElse) {
  rdsim::test::ScopedWorkDir wd;
  ASSERT_EQ(run_batch("--set t_end=10 --out rates.csv --profiles p1.csv").code, 0);
  const BatchResult r = run_batch("--set t_end=10 --out - --profiles p2.csv");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, read_file("rates.csv"));
  EXPECT_EQ(read_file("p2.csv"), read_file("p1.csv"));
  EXPECT_FALSE(std::filesystem::exists("-"));

  // An output on the standard output keeps the summary off it.
  const BatchResult profiles = run_batch("--set t_end=10 --profiles -");
  ASSERT_EQ(profiles.code, 0) << profiles.err;
  EXPECT_EQ(profiles.out, read_file("p1.csv"));

  // Appending to a file the shell opened keeps what it held.
  const BatchResult appended =
      rdsim::test::run_batch_line("echo first > all.csv && BATCH --set t_end=10 --out - >> all.csv");
  ASSERT_EQ(appended.code, 0) << appended.err;
  EXPECT_EQ(read_file("all.csv"), "first\n" + read_file("rates.csv"));

  struct Refused {
    const char* args;
    const char* says;
  };
  const Refused refused[] = {
      {"--out - --profiles -", "name the same file"},
#ifdef RDSIM_WITH_CHARTS
      {"--png -", "standard output"},
#endif
  };
  for (const Refused& c : refused) {
    const BatchResult bad = run_batch(c.args);
    EXPECT_EQ(bad.code, 2) << c.args;
    EXPECT_NE(bad.err.find(c.says), std::string::npos) << c.args << ": " << bad.err;
    EXPECT_TRUE(bad.out.empty()) << c.args;
  }
}

}  // namespace
