// The data files the model reads live in data/ only: a table committed anywhere else would be
// picked up by a program started from that folder in place of the shipped one, and one that a
// test or a run leaves behind is kept out of the repository by .gitignore.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace rdsim {
namespace {

// The output of a shell command, and whether it ended with status 0.
struct CommandResult {
  bool ok = false;
  std::string out;
};

CommandResult run_command(const std::string& cmd) {
  CommandResult r;
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf{};
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  r.ok = ::pclose(p) == 0;
  return r;
}

std::string git() { return std::string("git -C \"") + RDSIM_SOURCE_DIR + "\" "; }

// Skips the test when the source tree is not a git checkout (an unpacked release) or there is
// no git.
bool in_git_checkout() {
  return run_command(git() + "rev-parse --is-inside-work-tree 2>/dev/null").out == "true\n";
}

// A file named as a data file of the model, or like one: any ".dat", the threshold tables and
// the error-function table under any suffix.
bool named_like_data_file(std::string_view path) {
  const std::string_view name = path.substr(path.find_last_of('/') + 1);
  return name.ends_with(".dat") || name.starts_with("set_VTh") || name.starts_with("erfic");
}

// Where data files belong: the shipped ones and the fuzzers' seed corpora.
bool in_data_folder(std::string_view path) {
  return path.starts_with("data/") || path.starts_with("tests/fuzz/corpus/");
}

TEST(RepositoryFiles, DataFilesAreTrackedOnlyInTheDataFolders) {
  if (!in_git_checkout()) GTEST_SKIP() << "the source tree is not a git checkout";
  const CommandResult listed = run_command(git() + "ls-files -z");
  ASSERT_TRUE(listed.ok);
  std::vector<std::string> stray;
  std::size_t start = 0;
  int tracked = 0;
  for (std::size_t end; (end = listed.out.find('\0', start)) != std::string::npos; start = end + 1) {
    const std::string path = listed.out.substr(start, end - start);
    ++tracked;
    if (named_like_data_file(path) && !in_data_folder(path)) stray.push_back(path);
  }
  ASSERT_GT(tracked, 0);
  std::string names;
  for (const std::string& s : stray) names += "\n  " + s;
  EXPECT_TRUE(stray.empty()) << "data files tracked outside data/ and tests/fuzz/corpus/:" << names;
}

TEST(RepositoryFiles, NamingOfDataFiles) {
  struct Case {
    const char* path;
    bool data_like;
    bool allowed;
  };
  const Case cases[] = {
      {"set_VTh(dVdt)_Tarn.dat", true, false},
      {"tests/ui/set_VTh(dVdt)_Chow.dat", true, false},
      {"erfic.dat", true, false},
      {"examples/set_VTh_copy.txt", true, false},
      {"data/set_VTh(dVdt)_Tarn.dat", true, true},
      {"data/erfic.dat", true, true},
      {"tests/fuzz/corpus/threshold_table/seed.dat", true, true},
      {"examples/Tarn.json", false, true},
      {"docs/threshold-tables.md", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(named_like_data_file(c.path), c.data_like) << c.path;
    EXPECT_EQ(!c.data_like || in_data_folder(c.path), c.allowed) << c.path;
  }
}

// What a test or a run leaves in the source tree is never proposed for a commit.
TEST(RepositoryFiles, GeneratedDataFilesAreIgnored) {
  if (!in_git_checkout()) GTEST_SKIP() << "the source tree is not a git checkout";
  struct Case {
    const char* path;
    bool ignored;
  };
  const Case cases[] = {
      {"set_VTh(dVdt)_Tarn.dat", true},
      {"set_VTh(dVdt)_Chow.dat", true},
      {"erfic.dat", true},
      {"tests/ui/set_VTh(dVdt)_Tarn.dat", true},
      {"rates.csv", true},
      {"profiles.csv", true},
      {"results/rates.csv", true},
      {"data/set_VTh(dVdt)_Tarn.dat", false},
      {"data/erfic.dat", false},
      {"tests/fuzz/corpus/threshold_table/new-seed.dat", false},
      {"tests/golden/data/tarn.steps.csv", false},
  };
  for (const Case& c : cases) {
    const bool ignored =
        run_command(git() + "check-ignore -q --no-index \"" + c.path + "\"").ok;
    EXPECT_EQ(ignored, c.ignored) << c.path;
  }
}

}  // namespace
}  // namespace rdsim
