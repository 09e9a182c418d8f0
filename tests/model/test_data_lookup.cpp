// Where the model's data files come from: the working directory's copy before the shipped one
// (and then a notice naming it), or the data folder alone when it is picked outright.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "model/Faults.h"
#include "model/Model.h"
#include "model/Threshold.h"
#include "model/data/DataFiles.h"
#include "model/data/DataFilesRead.h"
#include "model/data/ErfFile.h"
#include "model/ph_Dens.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

namespace fs = std::filesystem;

// Checks the order in which data files are looked up, at three levels: the bare lookup, the text
// of the not-found message, and a model that loads its tables and then reports which files it
// read. Each test first enters a scoped working directory and sets up its own files there.
// Expected paths are built from the current directory at the moment of the call, so they must be
// computed before or after a directory change to match the lookup being tested.
const std::string kShipped = RDSIM_SOURCE_DIR "/data";

std::string here(const char* name) { return (fs::current_path() / name).string(); }

TEST(DataLookup, WhereEachFileIsFound) {
  test::ScopedWorkDir wd;
  test::write_file("erfic.dat", "copy");
  fs::create_directory("data");
  test::write_file("data/erfic.dat", "shipped");
  test::write_file("data/set_VTh(dVdt)_Tarn.dat", "shipped");
  struct Case {
    const char* what;
    const char* name;
    const char* dir;
    bool only;
    // Full expected path; empty when the file must not be found.
    std::string path;
    bool from_working_folder;
  };
  // The paths are fixed here, while the working directory is still the parent of "data"; the
  // directory change further down would alter what here() returns.
  const Case cases[] = {
      {"the working directory's copy first", "erfic.dat", "data", false, here("erfic.dat"), true},
      {"picked outright: the folder alone", "erfic.dat", "data", true, here("data/erfic.dat"), false},
      {"only the data folder has it", "set_VTh(dVdt)_Tarn.dat", "data", false,
       here("data/set_VTh(dVdt)_Tarn.dat"), false},
      {"nowhere", "set_VTh(dVdt)_Chow.dat", "data", false, "", false},
      {"picked outright and not there", "set_VTh(dVdt)_Chow.dat", "data", true, "", false},
      {"without a data folder", "erfic.dat", "", false, here("erfic.dat"), true},
  };
  for (const Case& c : cases) {
    const FoundDataFile f = locate_data_file(c.name, DataFolder{c.dir, c.only});
    EXPECT_EQ(f.path, c.path) << c.what;
    EXPECT_EQ(f.from_working_folder, c.from_working_folder) << c.what;
  }
  // Started inside the data folder itself: its files are the shipped ones.
  fs::current_path("data");
  // From inside the folder, "../data" leads back to the same folder, so the file found there must
  // not count as a copy replacing the shipped one.
  const FoundDataFile inside = locate_data_file("erfic.dat", {"../data", false});
  EXPECT_EQ(inside.path, here("erfic.dat"));
  EXPECT_FALSE(inside.from_working_folder);
}

TEST(DataLookup, NotFoundNamesThePlacesSearched) {
  test::ScopedWorkDir wd;
  const std::string both = data_file_not_found({"nowhere", false});
  EXPECT_NE(both.find("working directory"), std::string::npos) << both;
  const std::string only = data_file_not_found({"nowhere", true});
  EXPECT_NE(only.find("data folder"), std::string::npos) << only;
  // With the folder picked outright, the message must not name a place that was not searched.
  EXPECT_EQ(only.find("working directory"), std::string::npos) << only;
}

TEST(DataLookup, TheModelKeepsWhichFilesItReadAndSaysWhichAreTheWorkingDirectorys) {
  test::ScopedWorkDir wd;
  const std::string shipped_erf = test::read_file(kShipped + "/erfic.dat");
  // The real table's contents, because load_erf_table has to read this copy.
  test::write_file("erfic.dat", shipped_erf);
  Model m = test::started_model();
  m.data_dir = kShipped;
  EXPECT_TRUE(data_files_in_use(m).empty());
  EXPECT_EQ(working_folder_notice(m), "");
  load_erf_table(m);
  load_threshold_table(m);  // Tarn's, from the shipped folder
  const std::vector<std::string> in_use = data_files_in_use(m);
  ASSERT_EQ(in_use.size(), 2u);
  EXPECT_EQ(in_use[0], here("erfic.dat"));
  // Only the name is compared; the missing notice for this file, checked next, shows it was not
  // taken from the working directory.
  EXPECT_EQ(fs::path(in_use[1]).filename(), "set_VTh(dVdt)_Tarn.dat");
  EXPECT_EQ(working_folder_notice(m), "data file \"" + here("erfic.dat") +
                                          "\" of the working directory used in place of the shipped one");

  // Two models of a network: each file once.
  Model other = m;
  EXPECT_EQ(working_folder_notice({&m, &other}), working_folder_notice(m));

  // A fresh start forgets the tables and where they came from, not where to look.
  m.data_dir_only = true;
  restart(m);
  EXPECT_TRUE(data_files_in_use(m).empty());
  EXPECT_EQ(m.data_dir, kShipped);
  EXPECT_TRUE(m.data_dir_only);
  load_erf_table(m);
  // The erf copy still lies in the working directory, so getting the shipped path proves the flag
  // survived the restart and took effect. The expected path is normalised because the comparison
  // is on text.
  EXPECT_EQ(data_files_in_use(m).at(0), fs::path(kShipped + "/erfic.dat").lexically_normal().string());
  EXPECT_EQ(working_folder_notice(m), "");
}

TEST(DataLookup, MissingFileIsAnErrorNamingTheFolder) {
  test::ScopedWorkDir wd;
  fs::create_directory("empty");
  Model m = test::started_model();
  m.data_dir = "empty";
  m.data_dir_only = true;
  // A readable copy in the working directory: the load must fail in spite of it, since only the
  // empty folder may be searched.
  test::write_file("erfic.dat", test::read_file(kShipped + "/erfic.dat"));
  try {
    load_erf_table(m);
    FAIL() << "no error";
  } catch (const DataFileError& e) {
    EXPECT_NE(std::string(e.what()).find("data folder"), std::string::npos) << e.what();
  }
  // A failed load must leave no file recorded as in use.
  EXPECT_TRUE(data_files_in_use(m).empty());
}

}  // namespace
}  // namespace rdsim
