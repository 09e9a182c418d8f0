// rdsim-batch's output files: a refused command line touches nothing, no output overwrites
// another output or an input, a file replaces its target only whole, write errors and a closed
// pipe are told apart, a signal is handled from the first moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "batch/BatchSupport.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

using rdsim::test::BatchResult;
using rdsim::test::read_file;
using rdsim::test::run_batch_line;

// Every entry of the working directory but the test's own: a link as "-> target", a file as
// its contents.
std::map<std::string, std::string> folder() {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (name == rdsim::test::kBatchStdout || name == rdsim::test::kBatchStderr) continue;
    if (fs::is_symlink(e.symlink_status()))
      entries[name] = "-> " + fs::read_symlink(e.path()).string();
    else
      entries[name] = fs::is_regular_file(e.status()) ? read_file(name) : "(other)";
  }
  return entries;
}

bool whole_csv(const std::string& text) {
  if (text.empty() || text.back() != '\n') return false;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  const auto columns = std::count(line.begin(), line.end(), ',');
  for (; std::getline(in, line);)
    if (std::count(line.begin(), line.end(), ',') != columns) return false;
  return true;
}

// A refused command line exits 2 before anything runs and leaves every file as it was: no file
// written, none truncated, no link replaced, nothing left behind.
TEST(BatchFiles, RefusedCommandLinesTouchNothing) {
  struct Case {
    const char* setup;  // shell commands run first
    const char* args;
    const char* says;
  };
  const Case cases[] = {
      {"", "--save-params p.json --out ./p.json", "--save-params and --out name the same file"},
      {"ln -s a.csv l.csv", "--out a.csv --profiles l.csv", "name the same file"},  // dangling
      {"echo old > a.csv; ln -s a.csv l.csv", "--out l.csv --profiles a.csv", "name the same file"},
      {"echo old > a.csv; ln a.csv h.csv", "--direct 5 --out a.csv --raster h.csv",
       "--out and --raster name the same file"},
      {"mkdir d; echo old > d/a.csv; ln -s d e", "--out e/a.csv --profiles d/../d/a.csv",
       "name the same file"},
#ifdef RDSIM_WITH_CHARTS
      {"", "--png x.png --save-params x.png", "--save-params and --png name the same file"},
      {"ln -s q.png l.png", "--png-phase l.png --profiles ./q.png", "name the same file"},
#endif
      {"echo '{\"format_version\": 1, \"type\": \"Chow\"}' > my.json", "--params my.json --out my.json",
       "--out \"my.json\" names the parameter file \"my.json\""},
      {"echo '{\"format_version\": 1, \"type\": \"Chow\"}' > my.json; ln -s my.json link.json",
       "--params link.json --save-params my.json", "names the parameter file"},
      {"cp '" RDSIM_SOURCE_DIR "/data/erfic.dat' .", "--profiles erfic.dat",
       "names the data file"},
      {"echo x > keep.csv", "--out keep.csv --profiles /nonexistent/p.csv",
       "cannot open \"/nonexistent/p.csv\" for writing: No such file or directory"},
      {"", "--save-params p2.json --out /nonexistent/x.csv", "cannot open \"/nonexistent/x.csv\""},
      {"echo x > keep.csv; mkdir sub", "--out keep.csv --profiles sub", "Is a directory"},
#ifdef RDSIM_WITH_CHARTS
      {"ln -s pic.png l.png", "--png l.png --out /nonexistent/x.csv", "cannot open"},
#endif
      {"ln -s loop1.csv loop2.csv; ln -s loop2.csv loop1.csv", "--out loop1.csv",
       "cannot open \"loop1.csv\" for writing: Too many levels of symbolic links"},
      {"echo x > keep.csv", "--out keep.csv --profiles /proc/self/status",
       "cannot write \"/proc/self/status\": it is a file of the system, not an output"},
      {"", "--params ''", "--params was given an empty text"},
      {"", "--save-params ''", "--save-params was given an empty text"},
      {"", "--direct 5 --raster ''", "--raster was given an empty text"},
      {"", "--direct 0x10", "--direct takes a number of neurons from 0 (none) to 1000000"},
      {"", "--direct ' 3'", "not \" 3\""},
      {"", "--direct -1", "--direct takes"},
      {"", "--direct 1000001", "--direct takes"},
      {"", "--direct 1e3", "--direct takes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setup) + " / " + c.args);
    rdsim::test::ScopedWorkDir wd;
    if (*c.setup != '\0') {
      ASSERT_EQ(std::system(c.setup), 0);
    }
    const auto before = folder();
    const BatchResult r = run_batch_line(std::string("BATCH --set t_end=1 ") + c.args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(folder(), before);
  }
}

// --direct reads decimal digits: "010" is ten neurons.
TEST(BatchFiles, DirectIsDecimal) {
  rdsim::test::ScopedWorkDir wd;
  const BatchResult r = run_batch_line("BATCH --direct 010 --set t_end=1 --save-params d.json");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(read_file("d.json").find("\"N\": 10,"), std::string::npos) << read_file("d.json");
}

// An output given through a link writes the link's target and keeps the link; an existing
// file keeps its permissions; nothing is left beside the files.
TEST(BatchFiles, OutputsReplaceTheirTargetsWhole) {
  rdsim::test::ScopedWorkDir wd;
  ASSERT_EQ(std::system("echo old > target.csv; chmod 640 target.csv; ln -s target.csv link.csv;"
                        "ln -s pic.png pic-link.png"),
            0);
  std::string args = "BATCH --type Passive --set t_end=1 --out link.csv --profiles new.csv";
#ifdef RDSIM_WITH_CHARTS
  args += " --png pic-link.png";
#endif
  const BatchResult r = run_batch_line(args);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink("link.csv"));
  EXPECT_EQ(read_file("target.csv").rfind("t_ms,nu_Hz,V_Nts_mV,nu_fired_Hz\n", 0), 0u);
  EXPECT_TRUE(whole_csv(read_file("target.csv")));
  EXPECT_EQ(fs::status("target.csv").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#ifdef RDSIM_WITH_CHARTS
  EXPECT_TRUE(fs::is_symlink("pic-link.png"));
  EXPECT_EQ(read_file("pic.png").substr(0, 4), "\x89PNG");
#endif
  // a new file is made as any other program makes one (0666 less the umask)
  ASSERT_EQ(std::system("touch plain"), 0);
  EXPECT_EQ(fs::status("new.csv").permissions(), fs::status("plain").permissions());
  for (const auto& e : fs::directory_iterator("."))
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

// A file that cannot be written completely (a full disk, a file-size limit): exit 1, a message
// naming the file and the reason, no claim of rows written, the file as it was before.
TEST(BatchFiles, WriteErrorsKeepTheOldFile) {
  struct Case {
    const char* line;
    const char* says;
    const char* kept;  // a file that must still hold "good\n"; "" none
  };
  const Case cases[] = {
      {"BATCH --type Passive --set t_end=100 --out /dev/full",
       "error writing \"/dev/full\": No space left on device", ""},
      {"BATCH --type Passive --set t_end=5 --out ok.csv --profiles /dev/full",
       "error writing \"/dev/full\"", ""},
      {"ulimit -f 8; BATCH --type Passive --set t_end=1000 --out big.csv",
       "error writing \"big.csv\": File too large", "big.csv"},
      {"ulimit -f 8; BATCH --type Passive --set t_end=1 --set Nts=500 --profiles big.csv",
       "error writing \"big.csv\": File too large", "big.csv"},
      // profiles at intervals are written as the run goes: the run stops at the first error
      {"ulimit -f 8; BATCH --type Passive --set t_end=1000 --profiles-every 1 --profiles big.csv",
       "error writing \"big.csv\": File too large", "big.csv"},
      {"BATCH --type Passive --set t_end=100 --out ok.csv --profiles-every 1 --profiles /dev/full",
       "error writing \"/dev/full\"", ""},
      // a network's profiles at intervals alike
      {"ulimit -f 8; BATCH --network '" RDSIM_SOURCE_DIR "/examples/networks/ei_async.json'"
       " --set t_end=1000 --profiles-every 1 --profiles big.csv",
       "error writing \"big.csv\": File too large", "big.csv"},
      {"BATCH --network '" RDSIM_SOURCE_DIR "/examples/networks/ei_async.json' --set t_end=100"
       " --out ok.csv --profiles-every 1 --profiles /dev/full",
       "error writing \"/dev/full\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    rdsim::test::ScopedWorkDir wd;
    rdsim::test::write_file("big.csv", "good\n");
    const BatchResult r = run_batch_line(c.line);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("written to"), std::string::npos) << r.err;
    if (*c.kept != '\0') {
      EXPECT_EQ(read_file(c.kept), "good\n");
    }
    if (fs::exists("ok.csv")) {
      EXPECT_TRUE(whole_csv(read_file("ok.csv")));
    }
    for (const auto& e : fs::directory_iterator("."))
      EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
  }
}

// A run killed with SIGKILL cannot remove its temporary file; the next run that writes the same
// output removes it (its process is gone), and the old file stays as it was until then.
TEST(BatchFiles, TheNextRunRemovesTheTemporaryFileOfAKilledOne) {
  rdsim::test::ScopedWorkDir wd;
  rdsim::test::write_file("a.csv", "old\n");
  const BatchResult killed = run_batch_line(
      "BATCH --type Passive --set t_end=1e6 --runs 1000 --out a.csv & pid=$!;"
      " for i in $(seq 200); do ls -a | grep -q '^[.]a[.]rdsim-' && break; sleep 0.05; done;"
      " kill -KILL $pid; wait $pid; true");
  ASSERT_EQ(killed.code, 0) << killed.err;
  const auto hidden = [] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator("."))
      if (e.path().filename().string().rfind(".a.rdsim-", 0) == 0)
        names.push_back(e.path().filename().string());
    return names;
  };
  ASSERT_EQ(hidden().size(), 1u) << "the killed run left its temporary file";
  EXPECT_EQ(read_file("a.csv"), "old\n");
  const BatchResult next = run_batch_line("BATCH --type Passive --set t_end=1 --out a.csv");
  ASSERT_EQ(next.code, 0) << next.err;
  EXPECT_TRUE(hidden().empty());
  EXPECT_TRUE(whole_csv(read_file("a.csv")));
}

// A reader that closes the pipe (head) ends the runs quietly with 141, as a filter does; the
// other files are written whole.
TEST(BatchFiles, ClosedPipeEndsQuietly) {
  rdsim::test::ScopedWorkDir wd;
  const BatchResult r = run_batch_line(
      "{ BATCH --type Passive --set t_end=2000 --out /dev/stdout --profiles p.csv 2>err.txt;"
      " echo $? >code.txt; } | head -1 >head.txt");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_file("code.txt"), "141\n");
  EXPECT_EQ(read_file("err.txt"), "");
  EXPECT_EQ(read_file("head.txt"), "t_ms,nu_Hz,V_Nts_mV,nu_fired_Hz\n");
  EXPECT_TRUE(whole_csv(read_file("p.csv")));
}

// A stop signal that reaches the program before anything else (here pending from its start)
// is handled: a message, 143, no file touched.
TEST(BatchFiles, SignalAtTheStartIsHandled) {
  rdsim::test::ScopedWorkDir wd;
  rdsim::test::write_file("o.csv", "old\n");
  const std::string line = std::string("kill -TERM $$; exec '") + RDSIM_BATCH_EXE +
                           "' --type Passive --set t_end=1 --out o.csv 2>start_err.txt";
  char sh[] = "/bin/sh", dash_c[] = "-c";
  std::string l = line;
  char* argv[] = {sh, dash_c, l.data(), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &blocked);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv, environ), 0);
  posix_spawnattr_destroy(&attr);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 143);
  EXPECT_NE(read_file("start_err.txt").find("interrupted by SIGTERM before the runs"),
            std::string::npos)
      << read_file("start_err.txt");
  EXPECT_EQ(read_file("o.csv"), "old\n");
}

}  // namespace
