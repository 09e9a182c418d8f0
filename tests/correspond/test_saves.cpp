// A save that cannot be finished (a full disk, a file-size limit) leaves the file it would
// have replaced as it was, and no temporary file beside it.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "StartedPanel.h"
#include "support/TestSupport.h"
#include "files/NetworkFile.h"
#include "files/ParamFile.h"

namespace rdsim {
namespace {

namespace fs = std::filesystem;

// Runs `save` in a child process whose files may not grow past 64 bytes; the child's exit
// status is 0 when the save threw an error that names the system's reason.
int save_with_a_size_limit(const std::function<void()>& save) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      save();
    } catch (const std::exception& e) {
      ::_exit(std::string(e.what()).find("cannot be written: File too large") != std::string::npos ? 0 : 3);
    }
    ::_exit(4);  // the save reported success
  }
  int status = -1;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + status;
}

struct Save {
  const char* name;
  std::function<void(const std::string&)> save;
};

void PrintTo(const Save& s, std::ostream* os) { *os << s.name; }

class FailedSave : public ::testing::TestWithParam<Save> {};

TEST_P(FailedSave, LeavesTheOldFileAsItWas) {
  test::ScopedWorkDir wd;
  const std::string old_text = "the file as it was\n";
  test::write_file("saved.json", old_text);
  EXPECT_EQ(save_with_a_size_limit([] { GetParam().save("saved.json"); }), 0);
  EXPECT_EQ(test::read_file("saved.json"), old_text);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(".")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1) << "a temporary file was left behind";
  // without the limit the same save replaces the file
  GetParam().save("saved.json");
  EXPECT_NE(test::read_file("saved.json"), old_text);
}

INSTANTIATE_TEST_SUITE_P(
    ParameterAndNetworkFiles, FailedSave,
    ::testing::Values(
        Save{"parameters",
             [](const std::string& path) {
               test::Started s;
               save_param_file(path, s.m, s.p);
             }},
        Save{"network",
             [](const std::string& path) {
               const NetworkDocument doc = load_network_file(
                   RDSIM_SOURCE_DIR "/examples/networks/ei_async.json", RDSIM_SOURCE_DIR "/data");
               save_network_file(path, doc);
             }}),
    [](const ::testing::TestParamInfo<Save>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rdsim
