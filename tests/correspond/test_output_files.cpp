// Output files: an existing file whose folder takes no temporary file is refused rather than
// written in place; the temporary files a killed writer left are removed by the next writer of
// that kind, never another program's or a live process's; paths with a NUL byte are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "files/OutputFiles.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A process id that no process has: a child that has ended and been reaped.
pid_t dead_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// The file is writable by its owner but its folder is not (so no temporary file can be made
// beside it). As root a folder's mode does not bind, so the check runs in a child that drops to
// an unprivileged user who owns the file but not the folder.
TEST(OutputFiles, AFileInAFolderThatCannotBeWrittenIsRefusedNotWrittenInPlace) {
  char dir_template[] = "/tmp/rdsim-out-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string file = dir + "/a.csv";
  test::write_file(file, "old\n");
  const bool root = ::geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  if (root) {
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
  } else {
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(3);
    if (::access(file.c_str(), W_OK) != 0) ::_exit(4);  // the file itself can be written
    OutputFile out("--out", file);
    const std::string error = out.open();
    const bool named = error.find("no temporary file can be made in its folder \"" + dir + "\"") !=
                       std::string::npos;
    ::_exit(error.empty() ? 1 : named ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::chmod(dir.c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened (to be written in place); 2: another message";
  EXPECT_EQ(test::read_file(file), "old\n");
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"a.csv"}));
  fs::remove_all(dir);
}

// A new file in such a folder cannot be made at all: the system's reason.
TEST(OutputFiles, ANewFileInAMissingFolderSaysWhy) {
  OutputFile out("--out", "/nonexistent/x.csv");
  EXPECT_EQ(out.open(), "cannot open \"/nonexistent/x.csv\" for writing: No such file or directory");
}

TEST(OutputFiles, StaleTemporaryFilesOfDeadWritersAreRemoved) {
  test::ScopedWorkDir wd;
  const std::string dead = std::to_string(dead_pid());
  const std::string alive = std::to_string(::getppid());
  const std::set<std::string> stale = {".a.rdsim-" + dead + ".Ab3dEf.csv",
                                       ".rdsim-" + dead + ".Zz9zZz.csv"};
  const std::set<std::string> kept = {
      "a.csv",
      ".a.rdsim-" + alive + ".Ab3dEf.csv",  // its writer still runs
      ".a.Ab3dEf.csv",                      // another program's
      ".a.rdsim-" + dead + ".Ab3dEf.png",   // the temporary file of another output
      ".b.rdsim-" + dead + ".Ab3dEf.csv",   // of another output too
      ".a.rdsim-" + dead + ".Ab3.csv",      // not a name this program makes
      ".a.rdsim-x" + dead + ".Ab3dEf.csv",
  };
  for (const std::string& n : stale) test::write_file(n, "stale\n");
  for (const std::string& n : kept) test::write_file(n, "keep\n");
  OutputFile out("--out", "a.csv");
  ASSERT_EQ(out.open(), "");
  std::set<std::string> expected = kept;
  expected.insert(fs::path(out.write_path()).filename().string());
  EXPECT_EQ(names_in("."), expected);
  EXPECT_NE(out.write_path().find(".a.rdsim-" + std::to_string(::getpid()) + "."),
            std::string::npos)
      << out.write_path();
  std::fputs("new\n", out.file());
  ASSERT_EQ(out.commit(), "");
  EXPECT_EQ(test::read_file("a.csv"), "new\n");
  for (const std::string& n : kept) {
    if (n != "a.csv") {
      EXPECT_EQ(test::read_file(n), "keep\n") << n;
    }
  }
}

TEST(OutputFiles, APathWithANulByteIsRefused) {
  test::ScopedWorkDir wd;
  const std::string path("a.csv\0junk", 10);
  OutputFile out("--out", path);
  EXPECT_EQ(out.open(), "cannot open \"a.csv\\x00junk\" for writing: a path holds no NUL byte");
  EXPECT_FALSE(fs::exists("a.csv"));
  EXPECT_NE(write_whole_file(path, "x"), 0);
  EXPECT_FALSE(fs::exists("a.csv"));
}

}  // namespace
}  // namespace rdsim
