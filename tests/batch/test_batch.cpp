// rdsim-batch as a user runs it: options, exit status, CSV files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ProgressBar.h"
#include "batch/BatchSupport.h"
#include "support/TestSupport.h"

namespace {

using rdsim::test::BatchResult;
using rdsim::test::fields_of;
using rdsim::test::lines_of;
using rdsim::test::read_file;
using rdsim::test::run_batch;

bool file_exists(const std::string& name) { return std::ifstream(name).good(); }

TEST(Batch, UsageErrorsExitWithTwoBeforeAnythingRuns) {
  rdsim::test::ScopedWorkDir wd;
  struct Case {
    const char* args;
    const char* says;  // part of the message
  };
  const Case cases[] = {
      {"--bogus", "--bogus"},
      {"--set foo=1", "foo"},
      {"--set T_end=1", "T_end"},
      {"--set t_end", "NAME=TEXT"},
      {"--type tarn", "tarn"},
      {"--type", "--type"},
      {"--runs 0", "--runs"},
      {"--runs -3", "--runs"},
      {"--runs abc", "--runs"},
      {"--tvd 2", "--tvd"},
      {"--tvd yes", "--tvd"},
      {"stray", "stray"},
      {"--set t_end=1 Nts=3", "Nts=3"},
      {"--runs 0x10", "0x10"},
      {"--runs 1e1", "1e1"},
      {"--runs +2", "+2"},
      {"--runs ''", "--runs"},
      {"--runs 99999999999", "99999999999"},
      {"--type ''", "--type was given an empty text"},
      {"--tvd ''", "--tvd was given an empty text"},
      {"--profiles ''", "--profiles was given an empty text"},
      {"--profiles usage.csv", "--out and --profiles name the same file"},
      {"--profiles ./usage.csv", "--out and --profiles name the same file"},
      // values a script never means: outside the domain, or not a plain decimal number
      {"--set C_membr=0", "C_membr must be > 0"},
      {"--set dt=-0.1", "dt must be > 0"},
      {"--set t_end=-5", "t_end must be > 0"},
      {"--set gKA=-1", "gKA must be >= 0"},
      {"--set Nts=-1", "Nts must be > 0"},
      // a run of no time and a phase space of no cells ran as something else, and were saved so
      {"--set t_end=0", "t_end must be > 0"},
      {"--set Nts=0", "Nts must be > 0"},
      {"--set ts_end=0", "ts_end must be > 0"},
      // a value that the field's decimals round out of its domain
      {"--set t_end=0.44", "t_end keeps 0 decimals: 0.44 \u2192 0, and t_end must be > 0"},
      {"--set Nts=0.3", "Nts keeps 0 decimals: 0.3 \u2192 0, and Nts must be > 0"},
      {"--set tau_m=1e-300", "tau_m keeps 2 decimals: 1e-300 \u2192 0.00, and tau_m must be > 0"},
      {"--set sgm_V=-0.5", "sgm_V must be >= 0"},
      {"--set t_ref=-1", "t_ref must be >= 0"},
      {"--initial-state uniform:-50:-60", "--initial-state: low_mV -50 is above high_mV -60"},
      {"--initial-state spread", "is not an initial state"},
      {"--set I_ind=", "I_ind: \"\" is not a plain decimal number"},
      {"--set I_ind=abc", "\"abc\" is not a plain decimal number"},
      {"--set I_ind=1,5", "\"1,5\""},
      {"--set Vrest=0x10", "\"0x10\""},
      {"--set Vrest=inf", "\"inf\""},
      {"--set Vrest=nan", "\"nan\""},
      {"--set t_end=1 --set Square=0", "Square must be > 0"},
      {"--type Tarn --params p.json", "--params"},
      {"--params", "--params"},
      {"--params missing.json", "Parameter file \"missing.json\": cannot be opened"},
      {"--params refused.json", "Parameter file \"refused.json\": controls.C_membr: C_membr must be > 0"},
      {"--params malformed.json", "not valid JSON"},
      {"--params p.json --set tau_m=0", "tau_m must be > 0"},
      {"--hazard-noise sqrtk", "--hazard-noise takes k or sqrt-k, not \"sqrtk\""},
      {"--hazard-noise ''", "--hazard-noise was given an empty text"},
      {"--hazard new", "--hazard takes described or refined, not \"new\""},
      {"--hazard ''", "--hazard was given an empty text"},
      {"--synaptic-noise shot", "--synaptic-noise takes off or diffusion, not \"shot\""},
      {"--direct 10 --direct-rule crossing", "--direct-rule takes upward, level, repolarised or hazard"},
      {"--direct-rule level", "--direct-rule needs --direct"},
      {"--trace t.csv", "--trace needs --direct"},
      {"--direct 10 --trace usage.csv", "--out and --trace name the same file"},
      // profiles at intervals: a time above 0, and a file to record into
      {"--profiles q.csv --profiles-every 0", "--profiles-every takes a time in ms above 0, not \"0\""},
      {"--profiles q.csv --profiles-every -2.5", "above 0, not \"-2.5\""},
      {"--profiles q.csv --profiles-every x", "above 0, not \"x\""},
      {"--profiles q.csv --profiles-every nan", "above 0, not \"nan\""},
      {"--profiles q.csv --profiles-every 1e999", "above 0, not \"1e999\""},
      {"--profiles q.csv --profiles-every ''", "--profiles-every was given an empty text"},
      {"--profiles-every 1", "--profiles-every needs --profiles or a NetCDF --out"},
      {"--network n.json --profiles-every 1", "--profiles-every needs --profiles or a NetCDF --out"},
      {"--profiles q.nc", "--profiles writes CSV, not \"q.nc\""},
  };
  rdsim::test::write_file(
      "refused.json", R"({"format_version": 1, "type": "Tarn", "controls": {"C_membr": 0}})");
  rdsim::test::write_file("malformed.json", R"({"format_version": 1, "type": )");
  rdsim::test::write_file("p.json", R"({"format_version": 1, "type": "Tarn"})");
  for (const Case& k : cases) {
    rdsim::test::remove_file("usage.csv");
    const BatchResult r = run_batch("--out usage.csv " + std::string(k.args));
    EXPECT_EQ(r.code, 2) << k.args;
    EXPECT_NE(r.err.find("rdsim-batch"), std::string::npos) << k.args << ": " << r.err;
    EXPECT_NE(r.err.find(k.says), std::string::npos) << k.args << ": " << r.err;
    EXPECT_FALSE(file_exists("usage.csv")) << k.args;
    EXPECT_FALSE(file_exists("q.csv")) << k.args;
    EXPECT_EQ(r.out, "") << k.args;
  }
  // Nothing is saved either.
  const BatchResult r = run_batch("--params refused.json --save-params s.json");
  EXPECT_EQ(r.code, 2);
  EXPECT_FALSE(file_exists("s.json"));
}

// A saved parameter set, loaded again, gives the same run as the options that made it; the
// check-box options and --set act after --params.
TEST(Batch, ParamsAndSaveParams) {
  rdsim::test::ScopedWorkDir wd;
  const std::string opts = "--type Chow --fix-threshold --tvd 0 --set t_end=3 --set I_ind=300.5";
  const BatchResult made = run_batch(opts + " --save-params saved.json --out direct.csv");
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string saved = read_file("saved.json");
  // 300.5 typed into I_ind (no decimals shown) runs as 300: the file holds what the run takes
  for (const char* part : {"\"type\": \"Chow\"", "\"I_ind\": 300,", "\"t_end\": 3",
                           "\"fix_threshold\": true", "\"TVD\": false"})
    EXPECT_NE(saved.find(part), std::string::npos) << part << "\n" << saved;

  const BatchResult loaded = run_batch("--params saved.json --out loaded.csv");
  ASSERT_EQ(loaded.code, 0) << loaded.err;
  EXPECT_EQ(read_file("loaded.csv"), read_file("direct.csv"));

  // Options after the file override it; --save-params writes what was applied.
  const BatchResult over =
      run_batch("--params saved.json --tvd 1 --set I_ind=100 --save-params over.json");
  ASSERT_EQ(over.code, 0) << over.err;
  const std::string o = read_file("over.json");
  EXPECT_NE(o.find("\"I_ind\": 100,"), std::string::npos) << o;
  EXPECT_NE(o.find("\"TVD\": true"), std::string::npos) << o;
  EXPECT_NE(o.find("\"fix_threshold\": true"), std::string::npos) << o;

  // The shipped Tarn example is the start-up state: the same run as no option at all.
  const BatchResult example =
      run_batch("--params '" RDSIM_SOURCE_DIR "/examples/Tarn.json' --set t_end=2 --out e.csv");
  const BatchResult plain = run_batch("--set t_end=2 --out t.csv");
  ASSERT_EQ(example.code, 0) << example.err;
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(read_file("e.csv"), read_file("t.csv"));
  // An example loaded and saved again is the same file.
  const BatchResult resaved =
      run_batch("--params '" RDSIM_SOURCE_DIR
                "/examples/Passive.json' --save-params again.json --set t_end=1");
  ASSERT_EQ(resaved.code, 0) << resaved.err;
  const std::string again = read_file("again.json");
  EXPECT_EQ(again.substr(0, again.find("\"t_end\"")),
            read_file(RDSIM_SOURCE_DIR "/examples/Passive.json").substr(0, again.find("\"t_end\"")));

  // A file that cannot be written is a usage error before anything runs.
  const BatchResult bad = run_batch("--save-params no-such-dir/p.json --out never.csv");
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("no-such-dir/p.json"), std::string::npos) << bad.err;
  EXPECT_FALSE(file_exists("never.csv"));
}

// The hazard's noise scale: saved only when sqrt-k, loaded again with the same run; --hazard-noise
// acts over a file's; and it changes a Tarn run.
TEST(Batch, HazardNoiseRoundTrip) {
  rdsim::test::ScopedWorkDir wd;
  const BatchResult made =
      run_batch("--hazard-noise sqrt-k --set t_end=30 --save-params sqrt_k.json --out sqrt_k.csv");
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_NE(read_file("sqrt_k.json").find("\"hazard_noise\": \"sqrt-k\""), std::string::npos);
  const BatchResult loaded = run_batch("--params sqrt_k.json --out loaded.csv");
  ASSERT_EQ(loaded.code, 0) << loaded.err;
  EXPECT_EQ(read_file("loaded.csv"), read_file("sqrt_k.csv"));

  const BatchResult back =
      run_batch("--params sqrt_k.json --hazard-noise k --save-params over_k.json --out over_k.csv");
  ASSERT_EQ(back.code, 0) << back.err;
  EXPECT_EQ(read_file("over_k.json").find("hazard_noise"), std::string::npos);
  const BatchResult plain = run_batch("--set t_end=30 --out plain.csv");
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(read_file("over_k.csv"), read_file("plain.csv"));
  EXPECT_NE(read_file("over_k.csv"), read_file("sqrt_k.csv"));
}

// The refined hazard: saved and loaded as the noise scale is, a run of its own, the default
// runs as before; --out has the fired flux of every step last; the end of a run notes what the
// validation found outside the model's accuracy (the described hazard for Tarn).
TEST(Batch, RefinedHazardAndFiredFluxColumn) {
  rdsim::test::ScopedWorkDir wd;
  const BatchResult made =
      run_batch("--hazard refined --set t_end=30 --save-params refined.json --out refined.csv");
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_NE(read_file("refined.json").find("\"hazard\": \"refined\""), std::string::npos);
  const BatchResult loaded = run_batch("--params refined.json --out loaded.csv");
  ASSERT_EQ(loaded.code, 0) << loaded.err;
  EXPECT_EQ(read_file("loaded.csv"), read_file("refined.csv"));
  const BatchResult plain = run_batch("--set t_end=30 --out plain.csv");
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_NE(read_file("plain.csv"), read_file("refined.csv"));
  EXPECT_EQ(read_file("plain.csv").substr(0, 32), "t_ms,nu_Hz,V_Nts_mV,nu_fired_Hz\n");
  // the summary of a run without --out
  const BatchResult summary = run_batch("--set t_end=30");
  EXPECT_NE(summary.out.find("note: The described hazard gives Tarn rates"), std::string::npos)
      << summary.out;
  const BatchResult refined = run_batch("--set t_end=30 --hazard refined --set Nts=500");
  EXPECT_EQ(refined.out.find("note: "), std::string::npos) << refined.out;
}

// t_end 300 ms with dt 0.1 ms is 3000 steps, though 0.3/0.0001 is just below 3000 in doubles.
TEST(Batch, RunIsAsLongAsAsked) {
  rdsim::test::ScopedWorkDir wd;
  const BatchResult r = run_batch("--type Passive --set Nts=4 --set t_end=300");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("steps run: 3000\n"), std::string::npos) << r.out;
  const std::size_t at = r.out.find("final t: ");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_NEAR(std::stod(r.out.substr(at + 9)), 300, 1e-9);  // the sum of 3000 additions of dt
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;  // notes of its accuracy only
}

// The 100000-step cap shortens the run and says so on stderr; the run is unchanged.
TEST(Batch, StepCapIsWarned) {
  rdsim::test::ScopedWorkDir wd;
  const BatchResult capped = run_batch("--type Passive --set Nts=2 --set dt=1 --set t_end=100001");
  ASSERT_EQ(capped.code, 0) << capped.err;
  EXPECT_EQ(capped.err.substr(0, capped.err.find('\n') + 1),
            "rdsim-batch: warning: t_end/dt asks for 100001 steps; a run takes at most 100000, "
            "so it ends at t = 100000.0000 ms\n");
  EXPECT_EQ(capped.err.find("warning", capped.err.find('\n')), std::string::npos) << capped.err;
  EXPECT_NE(capped.out.find("steps run: 100000\n"), std::string::npos) << capped.out;
  const BatchResult whole = run_batch("--type Passive --set Nts=2 --set dt=1 --set t_end=100000");
  ASSERT_EQ(whole.code, 0) << whole.err;
  EXPECT_EQ(whole.err.find("warning"), std::string::npos) << whole.err;
}

TEST(Batch, EmptyOutputNameAndOneFileForTwoOutputs) {
  rdsim::test::ScopedWorkDir wd;
  const BatchResult empty = run_batch("--out ''");
  EXPECT_EQ(empty.code, 2);
  EXPECT_NE(empty.err.find("--out was given an empty text"), std::string::npos) << empty.err;
  EXPECT_EQ(empty.out, "");  // no summary: nothing ran

  // The clash is found also when the file exists already, through another path; the existing
  // file is left as it was.
  rdsim::test::write_file("kept.csv", "old\n");
  std::filesystem::create_directory("sub");
  const BatchResult clash = run_batch("--set t_end=1 --out sub/../kept.csv --profiles kept.csv");
  EXPECT_EQ(clash.code, 2);
  EXPECT_NE(clash.err.find("name the same file"), std::string::npos) << clash.err;
  EXPECT_EQ(read_file("kept.csv"), "old\n");

  // A device takes both.
  const BatchResult dev =
      run_batch("--type Passive --set t_end=1 --out /dev/null --profiles /dev/null");
  EXPECT_EQ(dev.code, 0) << dev.err;
}

TEST(Batch, OutputFileThatCannotBeOpened) {
  rdsim::test::ScopedWorkDir wd;
  for (const char* opt : {"--out", "--profiles"}) {
    const BatchResult r = run_batch(std::string(opt) + " no_such_dir/x.csv");
    EXPECT_EQ(r.code, 2) << opt;
    EXPECT_NE(r.err.find("no_such_dir/x.csv"), std::string::npos) << r.err;
  }
}

// Whether every line of a CSV text has as many fields as its header and the text ends with a
// line end; `rows` gets the number of lines after the header.
bool whole_rows(const std::string& text, std::size_t& rows) {
  const std::vector<std::string> lines = lines_of(text);
  rows = lines.empty() ? 0 : lines.size() - 1;
  if (lines.empty() || text.back() != '\n') return false;
  const std::size_t columns = fields_of(lines[0]).size();
  for (const std::string& line : lines)
    if (fields_of(line).size() != columns || line.back() == ',') return false;
  return true;
}

// The temporary file an output is written to until the program ends: ".long.rdsim-PID.XXXXXX.csv" for
// "long.csv"; "" while there is none.
std::string temporary_of(const std::string& stem, const std::string& ext) {
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    const std::string prefix = "." + stem + ".rdsim-";
    if (name.size() > prefix.size() + ext.size() + 7 && name.rfind(prefix, 0) == 0 &&
        name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
      return name;
  }
  return {};
}

// SIGINT, SIGTERM and SIGHUP end a long run (of many, or of a network) after the step in
// progress: the files hold whole rows and end with a line end, stderr says what happened, the
// exit status is 130, 143 or 129.
TEST(Batch, SignalEndsTheRunsAfterAWholeRow) {
  rdsim::test::ScopedWorkDir wd;
  rdsim::test::write_file("long.json", R"({"format": "rdsim-network", "format_version": 1,
    "dt": 0.1, "t_end": 1e4, "populations": {
      "A": {"type": "Calmar", "controls": {"Nts": 500}},
      "B": {"type": "Calmar", "controls": {"Nts": 500}}},
    "projections": {"A->B": {"pre": "A", "post": "B", "receptor": "AMPA", "K": 10, "g_nS": 1}}})");
  struct Case {
    int sig;
    int code;
    const char* name;
    bool network;
  };
  for (const Case c : {Case{SIGINT, 130, "SIGINT", false}, Case{SIGTERM, 143, "SIGTERM", false},
                       Case{SIGHUP, 129, "SIGHUP", false}, Case{SIGINT, 130, "SIGINT", true}}) {
    SCOPED_TRACE(std::string(c.name) + (c.network ? " network" : ""));
    rdsim::test::remove_file("long.csv");
    // 1000 runs of 100000 steps each, or a network of 100000 steps: far longer than the test
    // waits.
    std::vector<std::string> args = {RDSIM_BATCH_EXE, "--type",  "Calmar",   "--set",
                                     "t_end=1e6",     "--set",   "Nts=500",  "--runs",
                                     "1000",          "--out",   "long.csv", "--profiles",
                                     "last.csv"};
    if (c.network)
      args = {RDSIM_BATCH_EXE, "--network", "long.json", "--out", "long.csv", "--profiles",
              "last.csv"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "signal_stderr.txt",
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);

    // Signal once rows have reached the file (it is written in blocks, to a temporary file
    // that takes the file's name at the end).
    using Clock = std::chrono::steady_clock;
    const auto give_up = Clock::now() + std::chrono::seconds(120);
    std::size_t rows = 0;
    while (Clock::now() < give_up) {
      const std::string temp = temporary_of("long", ".csv");
      if (!temp.empty()) (void)whole_rows(read_file(temp), rows);
      if (rows >= 10) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(rows, 10u) << "no rows written";
    ASSERT_EQ(kill(pid, c.sig), 0);

    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "rdsim-batch did not end on " << c.name;
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), c.code);

    const std::string csv = read_file("long.csv");
    std::size_t written = 0;
    EXPECT_TRUE(whole_rows(csv, written)) << csv.substr(csv.size() > 200 ? csv.size() - 200 : 0);
    EXPECT_GE(written, rows);
    const std::string err = read_file("signal_stderr.txt");
    EXPECT_NE(err.find(std::string("interrupted by ") + c.name + ": " + std::to_string(written) +
                       " steps written to \"long.csv\""),
              std::string::npos)
        << err;
    std::size_t cells = 0;
    EXPECT_TRUE(whole_rows(read_file("last.csv"), cells));
    EXPECT_EQ(cells, c.network ? 1002u : 501u);  // cells 0..Nts of every population
    EXPECT_EQ(temporary_of("long", ".csv"), "");
    EXPECT_EQ(temporary_of("last", ".csv"), "");
  }
}

TEST(Batch, HelpNamesEveryOptionControlAndType) {
  rdsim::test::ScopedWorkDir wd;
  const BatchResult r = run_batch("--help");
  EXPECT_EQ(r.code, 0);
  for (const char* word :
       {"--help", "--type", "--params", "--save-params", "> 0: dt, t_end, Square", "--fix-threshold", "--without-f", "--without-a", "--tvd", "--set",
        "--runs", "--out", "--profiles", "--profiles-every", "t_ms,nu_Hz,V_Nts_mV",
        "i,tstar_ms,ro_Hz,Hzrd_Hz,V_mV,VT_mV,g_ph_mS_per_cm2,dVdt_mV_per_ms,nn,yK,nA,lA,nM,wAHP", "Exit status"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  // each heading once
  for (const char* heading : {"Exit status:", "Output files:"}) {
    const std::size_t at = r.out.find(heading);
    EXPECT_EQ(r.out.find(heading, at + 1), std::string::npos) << heading << " twice";
  }
  for (const char* word : {"dt", "t_end", "I_ind", "nu_ind", "t_ind", "Square", "tau_m", "Vrest",
                           "Vreset", "gAHP", "gKM", "gK", "gKA", "C_membr", "Nts", "ts_end",
                           "ThrCorr", "sgm_V", "min_dVdt"})
    EXPECT_TRUE(r.out.find(std::string(" ") + word + ",") != std::string::npos ||
                r.out.find(std::string(" ") + word + "\n") != std::string::npos)
        << word;
  for (const char* type : {"Passive", "Calmar", "Destexhe", "Chow", "Tarn"})
    EXPECT_NE(r.out.find(type), std::string::npos) << type;
}

TEST(Batch, PassiveRunWritesOneRowPerStep) {
  rdsim::test::ScopedWorkDir wd;
  const BatchResult r = run_batch("--set t_end=1 --type Passive --out f.csv");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> lines = lines_of(read_file("f.csv"));
  ASSERT_EQ(lines.size(), 11u);  // header and 10 steps of 0.1 ms
  EXPECT_EQ(lines[0], "t_ms,nu_Hz,V_Nts_mV,nu_fired_Hz");
  double t_prev = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = fields_of(lines[i]);
    ASSERT_EQ(f.size(), 4u) << lines[i];
    const double t_ms = std::stod(f[0]);
    EXPECT_NEAR(t_ms - t_prev, 0.1, 1e-9) << lines[i];
    t_prev = t_ms;
  }
  EXPECT_EQ(r.out, "");  // with --out, no summary
}

TEST(Batch, OptionsAreTakenAndTheRunCompletes) {
  rdsim::test::ScopedWorkDir wd;
  for (const char* opts : {"--fix-threshold", "--without-f", "--without-a", "--tvd 0", "--tvd 1",
                           "--fix-threshold --without-f --without-a --tvd 0",
                           "--set dt=0.2 --set t_end=2", "--set 'I_ind= 12.5 '"}) {
    const BatchResult r =
        run_batch(std::string("--type Passive --set t_end=1 ") + opts + " --out o.csv");
    EXPECT_EQ(r.code, 0) << opts << ": " << r.err;
    EXPECT_EQ(lines_of(read_file("o.csv")).size(), 11u) << opts;
  }
}

TEST(Batch, RunsCarryOnAndProfilesFollowNts) {
  rdsim::test::ScopedWorkDir wd;
  const BatchResult r = run_batch(
      "--type Passive --set t_end=1 --set Nts=20 --set Vreset=-70 --runs 2 --out g.csv "
      "--profiles p.csv");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> rows = lines_of(read_file("g.csv"));
  ASSERT_EQ(rows.size(), 21u);
  // The second run starts again at t = dt.
  EXPECT_EQ(fields_of(rows[1])[0], fields_of(rows[11])[0]);

  const std::vector<std::string> cells = lines_of(read_file("p.csv"));
  ASSERT_EQ(cells.size(), 22u);  // header and cells 0..20
  EXPECT_EQ(cells[0], "i,tstar_ms,ro_Hz,Hzrd_Hz,V_mV,VT_mV,g_ph_mS_per_cm2,dVdt_mV_per_ms,nn,yK,nA,lA,nM,wAHP");
  const std::vector<std::string> c0 = fields_of(cells[1]);
  ASSERT_EQ(c0.size(), 14u);
  EXPECT_EQ(c0[0], "0");
  // --set acts after --type: the Passive preset's reset potential is replaced (V in mV).
  EXPECT_DOUBLE_EQ(std::stod(c0[4]), -70);
  const std::vector<std::string> c20 = fields_of(cells[21]);
  EXPECT_EQ(c20[0], "20");
  EXPECT_DOUBLE_EQ(std::stod(c20[1]), 100);  // ts_end 100 ms over 20 cells
}

// The rows of a file of several runs without their last column "run" (after checking that
// the header names it).
static std::vector<std::string> without_run_column(const std::vector<std::string>& rows) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::size_t comma = rows[k].rfind(',');
    if (k == 0) {
      EXPECT_EQ(rows[k].substr(comma + 1), "run");
    }
    out.push_back(rows[k].substr(0, comma));
  }
  return out;
}

// Several runs in one --out: a last column "run" numbers them (1, 2, ...) as the window's
// rates export does, with or without the direct simulation's column; a single run's file has
// no such column. Without it, each run's rows are the rows a file of that run alone would
// hold (here every run starts afresh).
TEST(Batch, SeveralRunsInOneFileCarryTheirNumber) {
  rdsim::test::ScopedWorkDir wd;
  for (const std::string extra : {"", " --direct 200 --seed 3"}) {
    SCOPED_TRACE(extra);
    const std::string args = "--type Passive --set t_end=2 --no-continue-runs" + extra;
    ASSERT_EQ(run_batch(args + " --out one.csv").code, 0);
    const BatchResult r = run_batch(args + " --runs 3 --out three.csv");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> one = lines_of(read_file("one.csv"));
    ASSERT_EQ(one.size(), 21u);
    EXPECT_EQ(one[0].find("run"), std::string::npos) << one[0];
    const std::vector<std::string> three = lines_of(read_file("three.csv"));
    ASSERT_EQ(three.size(), 61u);
    EXPECT_EQ(three[0], one[0] + ",run");
    for (std::size_t k = 1; k < three.size(); ++k)
      EXPECT_EQ(fields_of(three[k]).back(), std::to_string((k - 1) / 20 + 1)) << three[k];
    const std::vector<std::string> bare = without_run_column(three);
    for (std::size_t k = 1; k < bare.size(); ++k) EXPECT_EQ(bare[k], one[(k - 1) % 20 + 1]) << k;
  }
}

// Runs in a row start from the last run's end unless "Start from the last run's end" is
// unticked (by the option or the parameter file): then every run of --runs is the first one
// again, row for row. The options act over the file and --save-params keeps the setting.
TEST(Batch, RunsInARowFollowTheContinueSetting) {
  rdsim::test::ScopedWorkDir wd;
  ASSERT_EQ(run_batch("--set t_end=40 --out one.csv").code, 0);
  const std::vector<std::string> one = lines_of(read_file("one.csv"));
  ASSERT_EQ(one.size(), 401u);
  ASSERT_EQ(run_batch("--set t_end=40 --no-continue-runs --save-params afresh.json").code, 0);
  EXPECT_NE(read_file("afresh.json").find(R"("continue_runs": false)"), std::string::npos);
  ASSERT_EQ(run_batch("--set t_end=40 --save-params plain.json").code, 0);
  EXPECT_EQ(read_file("plain.json").find("continue_runs"), std::string::npos);
  struct Case {
    const char* args;
    bool continued;
  };
  const Case cases[] = {
      {"--set t_end=40", true},
      {"--set t_end=40 --continue-runs", true},
      {"--set t_end=40 --no-continue-runs", false},
      {"--params afresh.json", false},
      {"--params afresh.json --continue-runs", true},
      {"--params plain.json --no-continue-runs", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const BatchResult r = run_batch(std::string(c.args) + " --runs 3 --out rows.csv");
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> rows = lines_of(read_file("rows.csv"));
    ASSERT_EQ(rows.size(), 1201u);
    rows = without_run_column(rows);
    const std::vector<std::string> first(rows.begin(), rows.begin() + 401);
    EXPECT_EQ(first, one);  // the first run is the program's first run either way
    for (int run = 1; run < 3; ++run) {
      const std::vector<std::string> later(rows.begin() + 1 + 400 * run, rows.begin() + 401 + 400 * run);
      EXPECT_EQ(later == std::vector<std::string>(one.begin() + 1, one.end()), !c.continued) << "run " << run + 1;
    }
  }
  const BatchResult both = run_batch("--continue-runs --no-continue-runs");
  EXPECT_EQ(both.code, 2) << both.err;
  // a network runs once; the setting goes into the network file it saves
  const std::string net = R"({"format": "rdsim-network", "format_version": 1, "dt": 0.1, "t_end": 5,
 "populations": {"E": {"type": "Tarn"}}})";
  rdsim::test::write_file("net.json", net);
  ASSERT_EQ(run_batch("--network net.json --no-continue-runs --save-network saved.json").code, 0);
  EXPECT_NE(read_file("saved.json").find(R"("continue_runs": false)"), std::string::npos) << read_file("saved.json");
}

TEST(Batch, SummaryWithoutOut) {
  rdsim::test::ScopedWorkDir wd;
  const BatchResult r = run_batch("--type Passive --set t_end=1 --runs 3");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("steps run: 30"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("peak nu"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("last nu"), std::string::npos) << r.out;
}

TEST(Batch, FaultEndsTheRunWithExitOneAndKeepsTheFiles) {
  rdsim::test::ScopedWorkDir wd;
  // A threshold correction of 1e308 mV overflows in the first step; the report says where.
  const BatchResult r =
      run_batch("--type Passive --set ThrCorr=1e308 --runs 3 --out h.csv --profiles q.csv");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "rdsim-batch: Floating point overflow\nat t = 0.1000 ms, step 1\n");
  EXPECT_EQ(read_file("h.csv"), "t_ms,nu_Hz,V_Nts_mV,nu_fired_Hz,run\n");
  const std::vector<std::string> cells = lines_of(read_file("q.csv"));
  ASSERT_EQ(cells.size(), 102u);  // the state as it is, cells 0..100
}

// Runs outside the model's range: refused before the first step (header, no rows) or ended at the
// step whose density step gives a negative rate (the rows before it stay); exit status 1.
TEST(Batch, RunsOutsideTheModelsRangeEndWithExitOne) {
  rdsim::test::ScopedWorkDir wd;
  struct Case {
    const char* args;
    std::size_t rows;  // after the header
    const char* says;
  };
  const Case cases[] = {
      {"--type Calmar --set gAHP=1", 0, "gL = C_membr/tau_m - active conductances"},
      {"--type Passive --set gAHP=2.3", 0, "negative"},
      {"--type Destexhe --set tau_m=1e6", 0, "Lower gK, gKA, gKM or gAHP"},
      {"--set dt=1.2 --set t_end=20", 0, "at most 1 ms"},
      {"--set dt=3 --set t_end=20", 0, "dt = 3 ms"},
      {"--type Passive --set sgm_V=0", 0, "sgm_V = 0 leaves the density model without voltage noise"},
      // Step 20 (t = 19 ms) gives -120.8 Hz: the 19 steps before it stay.
      {"--set dt=0.95 --set t_end=20", 19, "at t = 19 ms (step 20)"},
  };
  for (const Case& c : cases) {
    const BatchResult r = run_batch(std::string(c.args) + " --out m.csv");
    EXPECT_EQ(r.code, 1) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    const std::vector<std::string> lines = lines_of(read_file("m.csv"));
    ASSERT_FALSE(lines.empty()) << c.args;
    EXPECT_EQ(lines[0], "t_ms,nu_Hz,V_Nts_mV,nu_fired_Hz");
    EXPECT_EQ(lines.size() - 1, c.rows) << c.args;
    for (std::size_t i = 1; i < lines.size(); ++i)
      EXPECT_GE(std::stod(fields_of(lines[i])[1]), 0) << c.args << ", row " << i;
  }
  // dt equal to the cell width is allowed.
  const BatchResult one = run_batch("--type Passive --set dt=1 --set t_end=20 --out c1.csv");
  EXPECT_EQ(one.code, 0) << one.err;
  EXPECT_EQ(lines_of(read_file("c1.csv")).size(), 21u);
}

// On a terminal a quick run draws no bar (the bar's timing is tested below); `script` gives
// the program a terminal.
TEST(Batch, QuickRunOnATerminalDrawsNoBar) {
  rdsim::test::ScopedWorkDir wd;
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  const std::string cmd = std::string("script -qec \"'") + RDSIM_BATCH_EXE +
                          "' --type Passive --set t_end=1\" typescript.txt >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string seen = read_file("typescript.txt");
  EXPECT_NE(seen.find("steps run: 10"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("s left"), std::string::npos) << seen;
}

// The bar with a clock of the test's own.
TEST(ProgressBar, ShownOnlyForRunsOfMoreThanASecond) {
  using rdsim::ProgressBar;
  using namespace std::chrono_literals;
  const auto t0 = ProgressBar::Clock::time_point{};
  auto drawn = [](std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    return s;
  };
  {  // 0.8 s in all: never drawn
    std::FILE* f = std::tmpfile();
    {
      ProgressBar bar(f, true, 1000, t0);
      bar.update(400, t0 + 300ms);
      bar.update(1000, t0 + 800ms);
      EXPECT_FALSE(bar.shown());
    }
    EXPECT_EQ(drawn(f), "");
    std::fclose(f);
  }
  {  // 4 s expected: drawn after a quarter of a second, at most every 200 ms, wiped at the end
    std::FILE* f = std::tmpfile();
    {
      ProgressBar bar(f, true, 1000, t0);
      bar.update(10, t0 + 100ms);  // too early for an estimate
      EXPECT_FALSE(bar.shown());
      bar.update(100, t0 + 400ms);
      EXPECT_TRUE(bar.shown());
      bar.update(120, t0 + 500ms);  // within 200 ms of the last draw
      bar.update(500, t0 + 2000ms);
    }
    const std::string s = drawn(f);
    EXPECT_EQ(s, "\r[###---------------------------]  10%  4 s left "
                 "\r[###############---------------]  50%  2 s left "
                 "\r" + std::string(60, ' ') + "\r");
    std::fclose(f);
  }
  {  // not a terminal: nothing, however long
    std::FILE* f = std::tmpfile();
    {
      ProgressBar bar(f, false, 1000, t0);
      bar.update(1, t0 + 10s);
      bar.step_done();
    }
    EXPECT_EQ(drawn(f), "");
    std::fclose(f);
  }
}

}  // namespace

#ifdef RDSIM_WITH_CHARTS
// The charts are drawn offscreen, with no display, into PNG files.
TEST(Batch, ChartsAsPng) {
  rdsim::test::ScopedWorkDir wd;
  const BatchResult r =
      run_batch("--type Passive --set t_end=5 --png main.png --png-phase phase.png --out r.csv");
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* png : {"main.png", "phase.png"}) {
    const std::string data = read_file(png);
    ASSERT_GT(data.size(), 1000u) << png;
    EXPECT_EQ(data.substr(0, 8), "\x89PNG\r\n\x1a\n") << png;
  }
  // Run by hand, without the test's LSAN_OPTIONS: a sanitizer build carries its own
  // suppressions of the leaks inside the system libraries, and exits 0.
  const BatchResult by_hand =
      run_batch("--type Passive --set t_end=5 --png hand.png", "env -u LSAN_OPTIONS");
  EXPECT_EQ(by_hand.code, 0) << by_hand.err;

  // A picture that cannot be written is found before anything runs.
  const BatchResult bad = run_batch("--png no-such-dir/main.png --out never.csv");
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("no-such-dir/main.png"), std::string::npos);
  EXPECT_FALSE(file_exists("never.csv"));

  // A picture that cannot be written completely (a full disk): exit status 1 and a message; the
  // sanitizer build reports no leak.
  if (file_exists("/dev/full")) {
    const BatchResult full = run_batch("--type Passive --set t_end=1 --png /dev/full");
    EXPECT_EQ(full.code, 1) << full.err;
    EXPECT_NE(full.err.find("error writing \"/dev/full\""), std::string::npos) << full.err;
  }
}

// The toolkit is loaded only for pictures: the dynamic loader's trace of a plain run names no Qt
// library; that of a run with --png does (through the chart module).
TEST(Batch, QtLoadedOnlyForPictures) {
  rdsim::test::ScopedWorkDir wd;
  const BatchResult plain = run_batch("--type Passive --set t_end=1 --out p.csv", "LD_DEBUG=files");
  ASSERT_EQ(plain.code, 0) << plain.err;
  ASSERT_NE(plain.err.find("libc.so"), std::string::npos) << "no loader trace";
  EXPECT_EQ(plain.err.find("libQt6"), std::string::npos) << plain.err;
  const BatchResult pictures =
      run_batch("--type Passive --set t_end=1 --png m.png", "LD_DEBUG=files");
  ASSERT_EQ(pictures.code, 0) << pictures.err;
  EXPECT_NE(pictures.err.find("rdsim-batch-charts.so"), std::string::npos);
  EXPECT_NE(pictures.err.find("libQt6Gui"), std::string::npos);
}
#endif
