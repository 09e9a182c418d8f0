// rdsim-batch --network: a one-population network is the single run digit for digit, the
// columns of a network, --set/--save-network, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/BatchSupport.h"
#include "support/TestSupport.h"

namespace {

using rdsim::test::BatchResult;
using rdsim::test::read_file;
using rdsim::test::run_batch;

// Rows are compared as text, not as parsed numbers, so a difference in the last printed digit
// counts.
std::vector<std::string> lines(const std::string& name) {
  return rdsim::test::lines_of(read_file(name));
}

// One text serves as a parameter file and as a population inside a network file. It leaves out dt
// and t_end because in a network those belong to the network: the refusals below include --set
// E.dt.
const char* const kParams = R"({"format_version": 1, "type": "%TYPE%",
  "controls": {"I_ind": 450, "sgm_V": 2.5, "Nts": 120}, "check_boxes": {"without_A": false}})";

// Works on its own copy, so kParams can be filled in again for the next type. The text must hold
// %TYPE%: without it find returns npos and replace throws std::out_of_range.
std::string with_type(std::string text, const std::string& type) {
  text.replace(text.find("%TYPE%"), 6, type);
  return text;
}

// Puts the whole parameter object in as population P and sets dt and t_end at the top level. The
// single run compared with it must be given the same 0.1 and 40.
std::string one_population(const std::string& type) {
  return R"({"format": "rdsim-network", "format_version": 1, "dt": 0.1, "t_end": 40,
    "populations": {"P": )" + with_type(kParams, type) + "}}";
}

// 20 ms in steps of 0.1 ms make 200 steps, a number the tests below count on. The order of the
// entries matters too: the first "K": 100 in the text is that of E->I, which the refusal test
// searches for and changes.
const char* const kPair = R"({"format": "rdsim-network", "format_version": 1, "dt": 0.1, "t_end": 20,
  "populations": {
    "E": {"type": "Passive", "N": 800, "controls": {"I_ind": 400}},
    "I": {"type": "Passive", "N": 200, "controls": {"I_ind": 100}}},
  "projections": {
    "E->I": {"pre": "E", "post": "I", "receptor": "AMPA", "K": 100, "g_nS": 0.5, "delay_ms": 1},
    "I->E": {"pre": "I", "post": "E", "receptor": "GABA_A", "K": 50, "g_nS": 1}},
  "inputs": {"bg": {"post": "E", "receptor": "AMPA", "K": 100, "g_nS": 0.5, "rate_Hz": 10}}})";

TEST(BatchNetwork, OnePopulationIsTheSingleRunDigitForDigit) {
  rdsim::test::ScopedWorkDir wd;
  for (const char* type : {"Passive", "Tarn", "Chow"}) {
    std::string params = with_type(kParams, type);
    // Replacing zero characters inserts: dt and t_end land just before I_ind inside "controls",
    // giving the single run the time grid that one_population writes at the network's top level.
    params.replace(params.find("\"I_ind\""), 0, "\"dt\": 0.1, \"t_end\": 40, ");
    rdsim::test::write_file("p.json", params);
    rdsim::test::write_file("n.json", one_population(type));
    // Both runs get the same neuron count and seed, so the direct rates must match as well, which
    // means population P draws the same random numbers as the single run.
    const std::string direct = "--direct 400 --seed 9";
    ASSERT_EQ(run_batch("--params p.json --out s.csv --profiles sp.csv " + direct).code, 0) << type;
    const BatchResult r = run_batch("--network n.json --out n.csv --profiles np.csv " + direct);
    ASSERT_EQ(r.code, 0) << type << r.err;
    const auto s = lines("s.csv");
    const auto n = lines("n.csv");
    ASSERT_EQ(n[0], "t_ms,nu_P_Hz,V_Nts_P_mV,nu_direct_P_Hz,nu_fired_P_Hz") << type;
    ASSERT_EQ(s.size(), n.size()) << type;
    // Row 0 is left out because the network's header carries the population's name, as in nu_P_Hz;
    // the rows below it must be identical text.
    for (std::size_t k = 1; k < s.size(); ++k) ASSERT_EQ(s[k], n[k]) << type << " row " << k;
    const auto sp = lines("sp.csv");
    const auto np = lines("np.csv");
    ASSERT_EQ(sp.size(), np.size());
    // The network's profile file is the single run's with one column in front, so the expected
    // text is built by prefixing "population," to the header and "P," to each later row.
    EXPECT_EQ(np[0], "population," + sp[0]);
    for (std::size_t k = 1; k < sp.size(); ++k) ASSERT_EQ("P," + sp[k], np[k]) << type;
  }
}

TEST(BatchNetwork, ColumnsOfANetworkAndItsSummary) {
  rdsim::test::ScopedWorkDir wd;
  rdsim::test::write_file("pair.json", kPair);
  ASSERT_EQ(run_batch("--network pair.json --direct 500 --out o.csv --raster r.csv").code, 0);
  const auto o = lines("o.csv");
  // The columns come in groups: rate and potential for each population, conductances of the
  // projections and then of the input, direct rates, and last the fired rates. Scripts that read
  // columns by position depend on this order.
  EXPECT_EQ(o[0],
            "t_ms,nu_E_Hz,V_Nts_E_mV,nu_I_Hz,V_Nts_I_mV,g_E->I_nS,g_I->E_nS,g_bg_nS,"
            "nu_direct_E_Hz,nu_direct_I_Hz,nu_fired_E_Hz,nu_fired_I_Hz");
  // One header and one row per step: 1 + 20 / 0.1 = 201.
  EXPECT_EQ(o.size(), 201u);
  EXPECT_EQ(lines("r.csv")[0], "t_ms,population,neuron");
  // Run again with no output file, so that the summary goes to the standard output and can be
  // searched.
  const BatchResult s = run_batch("--network pair.json");
  ASSERT_EQ(s.code, 0);
  EXPECT_NE(s.out.find("steps run: 200"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("last nu I: "), std::string::npos) << s.out;
}

// A synaptic noise the run leaves without effect is warned of on stderr whatever the outputs,
// and the numbers are those of the run without it.
TEST(BatchNetwork, SynapticNoiseWithoutEffectIsWarned) {
  rdsim::test::ScopedWorkDir wd;
  rdsim::test::write_file("pair.json", kPair);
  const std::string unused = "rdsim-batch: warning: E: The synaptic noise (\"synaptic_noise\": \"diffusion\") "
                             "takes effect only with the refined hazard";
  const std::string single = "rdsim-batch: warning: The synaptic noise (\"synaptic_noise\": \"diffusion\") "
                             "takes effect only in a network population";
  struct Case {
    const char* args;
    const std::string* warning;  // nullptr: no warning of synaptic noise
    const char* same_as;         // the run whose numbers it has ("" none compared)
  };
  // The cases share one folder and run in order, so a run named in same_as must stand before the
  // case that is compared with it. The refined hazard silences the warning in a network but not in
  // a single run, where the noise has no effect with either hazard.
  const Case cases[] = {
      {"--network pair.json --out described.csv", nullptr, ""},
      {"--network pair.json --set E.synaptic_noise=diffusion --out described_diffusion.csv", &unused,
       "described.csv"},
      {"--network pair.json --set E.synaptic_noise=diffusion --set E.hazard=refined --out refined.csv", nullptr,
       ""},
      {"--network pair.json --set E.synaptic_noise=diffusion", &unused, ""},
      {"--set t_end=20 --out single.csv", nullptr, ""},
      {"--set t_end=20 --synaptic-noise diffusion --out single_diffusion.csv", &single, "single.csv"},
      {"--set t_end=20 --synaptic-noise diffusion --hazard refined", &single, ""},
  };
  for (const Case& c : cases) {
    const BatchResult r = run_batch(c.args);
    ASSERT_EQ(r.code, 0) << c.args << "\n" << r.err;
    if (c.warning == nullptr)
      EXPECT_EQ(r.err.find("takes effect only"), std::string::npos) << c.args << "\n" << r.err;
    else
      EXPECT_NE(r.err.find(*c.warning), std::string::npos) << c.args << "\n" << r.err;
    if (*c.same_as != 0) {
      const std::string args = c.args;
      // Takes the output's name from the last word of the arguments, so a case that sets same_as
      // must end in "--out FILE". For the second case this gives described_diffusion.csv.
      const std::string out = args.substr(args.rfind(' ') + 1);
      EXPECT_EQ(read_file(out), read_file(c.same_as)) << c.args;
    }
  }
}

TEST(BatchNetwork, SetAndSaveNetwork) {
  rdsim::test::ScopedWorkDir wd;
  rdsim::test::write_file("pair.json", kPair);
  // The changes reach two populations, a projection and an input. The quotes around E->I.g_nS=0.8
  // keep the shell from reading > as a redirection.
  const std::string sets = "--set E.I_ind=500 --set 'E->I.g_nS=0.8' --set bg.rate_Hz=20 --set I.TVD=0";
  ASSERT_EQ(
      run_batch("--network pair.json " + sets + " --save-network saved.json --out a.csv").code, 0);
  // No --set is repeated here: equal outputs mean the saved file holds the changes. The run of the
  // unchanged pair.json below shows that they alter the numbers at all.
  ASSERT_EQ(run_batch("--network saved.json --out b.csv").code, 0);
  EXPECT_EQ(read_file("a.csv"), read_file("b.csv"));
  ASSERT_EQ(run_batch("--network pair.json --out c.csv").code, 0);
  EXPECT_NE(read_file("a.csv"), read_file("c.csv"));
  const std::string saved = read_file("saved.json");
  EXPECT_NE(saved.find("\"I_ind\": 500"), std::string::npos);
  EXPECT_NE(saved.find("\"g_nS\": 0.8"), std::string::npos);
}

// --threads and the file's "threads" change how many threads step the network, never a digit of
// its outputs; --save-network keeps the setting.
TEST(BatchNetwork, TheSameOutputsOnAnyNumberOfThreads) {
  rdsim::test::ScopedWorkDir wd;
  rdsim::test::write_file("pair.json", kPair);
  ASSERT_EQ(run_batch("--network pair.json --direct 500 --out t1.csv --threads 1").code, 0);
  ASSERT_EQ(run_batch("--network pair.json --direct 500 --out t3.csv --threads 3 "
                      "--save-network three.json").code, 0);
  // Neither the command line nor pair.json names a thread count, so this run covers the default.
  ASSERT_EQ(run_batch("--network pair.json --direct 500 --out t0.csv").code, 0);
  EXPECT_EQ(read_file("t3.csv"), read_file("t1.csv"));
  EXPECT_EQ(read_file("t0.csv"), read_file("t1.csv"));
  EXPECT_NE(read_file("three.json").find("\"threads\": 3"), std::string::npos);
  // Here the count of 3 comes from the saved file alone.
  ASSERT_EQ(run_batch("--network three.json --direct 500 --out f3.csv").code, 0);
  EXPECT_EQ(read_file("f3.csv"), read_file("t1.csv"));
}

TEST(BatchNetwork, Refusals) {
  rdsim::test::ScopedWorkDir wd;
  rdsim::test::write_file("pair.json", kPair);
  std::string bad = kPair;
  // The 8 characters of "K": 100 are replaced at their first occurrence, in E->I, which is why the
  // expected message names projections.E->I.K.
  bad.replace(bad.find("\"K\": 100"), 8, "\"K\": -100");
  rdsim::test::write_file("bad.json", bad);
  struct Case {
    std::string args;
    int code;
    std::string says;
  };
  // Exit code 2 stands for a command line or file that is refused, 1 for a run the model turns
  // down although its input could be read, such as t_end = 2 with dt = 3. In the last case the
  // argument has 8 + 5000 + 1 = 5009 bytes, of which the message quotes the first 80: "E.I_ind="
  // and 72 digits.
  const Case cases[] = {
      {"--network pair.json --type Tarn", 2, "--type"},
      {"--network pair.json --params p.json", 2, "--params"},
      {"--network pair.json --tvd 1", 2, "--tvd is for single runs"},
      {"--network pair.json --runs 2", 2, "--runs is for single runs"},
      {"--network pair.json --set I_ind=5", 2, "is not a key"},
      {"--network pair.json --set X.I_ind=5", 2, "no population, projection or input is named \"X\""},
      {"--network pair.json --set E.I_ind=abc", 2, "--set E.I_ind=abc"},
      {"--network pair.json --set E.dt=0.05", 2, "is the network's"},
      {"--network pair.json --direct 10 --direct-coupling dense", 2, "mean-field or sparse"},
      {"--network pair.json --seed 4", 2, "--seed needs --direct"},
      {"--direct-coupling sparse", 2, "needs --network"},
      {"--network pair.json --threads 65", 2, "--threads takes a number of threads from 0"},
      {"--network pair.json --threads two", 2, "--threads takes a number of threads from 0"},
      {"--network bad.json", 2, "Network file \"bad.json\": projections.E->I.K: must be at least 0"},
      {"--network none.json", 2, "Network file \"none.json\": cannot be opened"},
      {"--network pair.json --out o.csv --save-network o.csv", 2, "name the same file"},
      // A run the model refuses names its population.
      {"--network pair.json --set I.Nts=500 --set I.ts_end=20", 1, "population I: "},
      // As the single run refuses it: no run of 0 steps reported as a success.
      {"--network pair.json --set dt=100 --set t_end=50", 1,
       "dt = 100 ms is larger than the phase-space cell width"},
      {"--network pair.json --set E.ts_end=500 --set I.ts_end=500 --set dt=3 --set t_end=2", 1,
       "is shorter than one step"},
      // t_end keeps whole milliseconds and dt four decimals: what rounds to 0 is refused
      {"--network pair.json --set t_end=1e-300", 2,
       "t_end keeps 0 decimals: 1e-300 \u2192 0, and t_end must be > 0"},
      {"--network pair.json --set dt=5e-324", 2,
       "dt keeps 4 decimals: 5e-324 \u2192 0.0000, and dt must be > 0"},
      {"--network pair.json --set 'E->I.K=-1'", 2, "must be at least 0, not -1\n"},
      {"--network p.json", 2, "is a parameter file of one population, not a network file"},
      {"--params pair.json", 2, "is a network file, not a parameter file"},
      {"--network pair.json --set E.I_ind=" + std::string(5000, '1') + "x", 2,
       "--set E.I_ind=" + std::string(72, '1') + "... (5009 bytes): "},
  };
  // The table above holds only strings, so it is enough that p.json exists before the loop starts.
  // none.json is never written, since its case needs a file that cannot be opened.
  rdsim::test::write_file("p.json", R"({"format_version": 1, "type": "Chow"})");
  for (const Case& c : cases) {
    const BatchResult r = run_batch(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    // A message that repeated the 5009-byte argument in full would break this bound.
    EXPECT_LT(r.err.size(), 600u) << "a long argument is quoted whole: " << r.err.substr(0, 200);
  }
}

// Memory that runs out although the estimate let the network through (a limit of this
// process, not of the machine): the message says which part ran out, not a bare bad_alloc.
TEST(BatchNetwork, MemoryThatRunsOutIsNamed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
  rdsim::test::ScopedWorkDir wd;
  std::string text = R"({"format": "rdsim-network", "format_version": 1, "dt": 0.1, "t_end": 1,
    "populations": {)";
  // Writes P0 to P2999, with a comma before every entry but the first, as JSON allows no trailing
  // one.
  for (int i = 0; i < 3000; ++i)
    text += (i ? ", " : "") + std::string("\"P") + std::to_string(i) + R"(": {"type": "Passive"})";
  rdsim::test::write_file("many.json", text + "}}");
  // ulimit -v counts in units of 1024 bytes, so this is about 256 MB of address space. It is set
  // in the shell that starts rdsim-batch and does not limit the test program itself.
  const BatchResult r = rdsim::test::run_batch_line("ulimit -v 250000; BATCH --network many.json");
  // Running out while the populations are being built counts as a refused network, 2, and not as a
  // failed run, 1.
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("populations: the memory ran out while the 3000 populations were being built"),
            std::string::npos)
      << r.err;
#endif
}

}  // namespace

namespace {

// For the unchanged pair.json --seed without --direct is refused; one finite population is enough
// to make it valid. finite_size=true only switches the noise on, and the size is the N in the
// file, 800 for E.
TEST(BatchNetwork, AFinitePopulationTakesTheSeed) {
  rdsim::test::ScopedWorkDir wd;
  rdsim::test::write_file("pair.json", kPair);
  const std::string finite = "--network pair.json --set E.finite_size=true ";
  ASSERT_EQ(run_batch(finite + "--seed 4 --out a.csv").code, 0);
  ASSERT_EQ(run_batch(finite + "--seed 4 --out b.csv").code, 0);
  ASSERT_EQ(run_batch(finite + "--seed 5 --out c.csv").code, 0);
  ASSERT_EQ(run_batch("--network pair.json --out d.csv").code, 0);
  EXPECT_EQ(read_file("a.csv"), read_file("b.csv"));
  EXPECT_NE(read_file("a.csv"), read_file("c.csv"));
  EXPECT_NE(read_file("a.csv"), read_file("d.csv"));
  // The draws are the population's own: the same whatever the thread count.
  ASSERT_EQ(run_batch(finite + "--set I.finite_size=true --seed 4 --threads 1 --out t1.csv").code, 0);
  // Both populations are finite here, so two sets of draws could mix if they depended on which
  // thread steps which population.
  ASSERT_EQ(run_batch(finite + "--set I.finite_size=true --seed 4 --threads 3 --out t3.csv").code, 0);
  EXPECT_EQ(read_file("t1.csv"), read_file("t3.csv"));
}

}  // namespace
