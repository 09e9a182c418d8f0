// Network files: a file builds the network it describes (populations as their parameter-file
// content would load them), saving and loading again gives the same network, every refusal
// names the file, the key and the reason, and set_network_value edits one key.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "model/Model.h"
#include "network/Network.h"
#include "support/TestSupport.h"
#include "ui/correspond/Correspond.h"
#include "files/NetworkFile.h"
#include "files/ParamFile.h"

namespace rdsim {
namespace {

// Loads, saves and edits JSON descriptions of networks and checks either the NetworkDocument that
// results or the error thrown. Most tests start from one text, kPair: spoiled swaps a fragment of
// it, load_network_text turns it into a document and network_to_json turns a document back into
// text. set_network_value edits the text rather than a loaded document, so its result is loaded
// again before it is judged. Tests that touch the disk first make a test::ScopedWorkDir and then
// use relative paths.
const std::string kDataDir = RDSIM_SOURCE_DIR "/data";

// Other tests search this text for exact fragments and replace the first match, so its spacing and
// order matter: "K": 100 must come first in E->I, and "rate_Hz": 10 in bg. I->E leaves out tau_ms,
// E_mV and delay_ms so that defaults show. The names stand in alphabetical order within each
// section, so index 0 and 1 mean the same whether entries are kept in file order or sorted.
const char* const kPair = R"({"format": "rdsim-network", "format_version": 1, "dt": 0.1, "t_end": 300,
 "populations": {
   "E": {"type": "Passive", "N": 20000, "controls": {"I_ind": 400, "sgm_V": 2}},
   "I": {"type": "Chow", "N": 5000, "controls": {"I_ind": 200}, "check_boxes": {"TVD": true},
         "hazard_noise": "sqrt-k"}},
 "projections": {
   "E->I": {"pre": "E", "post": "I", "receptor": "AMPA", "K": 100, "g_nS": 0.5,
            "tau_ms": 5, "E_mV": 0, "delay_ms": 1},
   "I->E": {"pre": "I", "post": "E", "receptor": "GABA_A", "K": 50, "g_nS": 2}},
 "inputs": {
   "bg": {"post": "E", "receptor": "NMDA", "K": 400, "g_nS": 1, "rate_Hz": 10},
   "ramp": {"post": "I", "receptor": "AMPA", "K": 10, "g_nS": 1,
            "rate_table": [[0, 0], [100, 20]]}}})";

TEST(NetworkFile, BuildsTheNetworkItDescribes) {
  const NetworkDocument doc = load_network_text(kPair, "pair.json", kDataDir);
  const net::Network& n = doc.net;
  // Times are milliseconds in the file and seconds in the network: 0.1 becomes 0.0001 and 300
  // becomes 0.3.
  EXPECT_DOUBLE_EQ(n.dt, 0.0001);
  EXPECT_DOUBLE_EQ(n.t_end, 0.3);
  ASSERT_EQ(n.populations.size(), 2u);
  EXPECT_EQ(n.populations[0].name, "E");
  EXPECT_EQ(n.populations[0].N, 20000);
  EXPECT_EQ(n.populations[1].model.HH_type, "Chow");
  EXPECT_DOUBLE_EQ(n.populations[0].model.I_ind, 400);
  // sgm_V is scaled from mV to V, 2 to 0.002, while I_ind above keeps the file's number.
  EXPECT_DOUBLE_EQ(n.populations[0].model.sgm_V, 0.002);
  // The network's times reach each population's model: 300 ms in steps of 0.1 ms are 3000 steps,
  // though the population itself states neither.
  EXPECT_EQ(n.populations[1].model.n_steps, 3000);
  ASSERT_EQ(n.projections.size(), 2u);
  EXPECT_EQ(n.projections[1].syn.receptor, net::Receptor::GABA_A);
  EXPECT_EQ(n.projections[1].syn.tau_ms, 10);  // the receptor's defaults
  EXPECT_EQ(n.projections[1].syn.E_mV, -80);
  // A projection without delay_ms has no delay.
  EXPECT_EQ(n.projections[1].delay_ms, 0);
  EXPECT_EQ(n.projections[0].pre, 0);
  EXPECT_EQ(n.projections[0].post, 1);
  // bg gives no tau_ms either, so NMDA's own default stands here, against 10 for GABA_A above.
  EXPECT_EQ(n.inputs[0].syn.tau_ms, 100);
  // The key used decides the kind of course: rate_table gives Table, whereas rate_Hz gives
  // Constant.
  EXPECT_EQ(n.inputs[1].rate.kind, net::RateCourse::Kind::Table);
}

// A population is what the same content loads as a parameter file, with the network's dt and
// t_end.
TEST(NetworkFile, APopulationIsItsParameterFileContent) {
  test::ScopedWorkDir wd;
  for (const char* type : kTypeNames) {
    // The reference model goes the way of a single parameter file: defaults first, then a panel
    // showing them, then the text loaded over both.
    Model single;
    single.data_dir = kDataDir;
    load_defaults(single);
    Panel panel(single);
    show_parameters(single, panel);
    // The same string serves both ways of loading, so a difference found below comes from the
    // loader and not from the content. It keeps its own format_version inside the population,
    // where that key is accepted.
    const std::string params = std::string(R"({"format_version": 1, "type": ")") + type +
                               R"(", "controls": {"dt": 0.05, "t_end": 20, "I_ind": 321, "Nts": 150, "C_membr": 1.5},
                               "check_boxes": {"without_A": true, "TVD": false}})";
    load_param_text(single, panel, params, "p.json");
    std::string content = params;
    // A population may not state dt or t_end, so they are cut out here and given at the top level
    // instead. The 25 is the length of the fragment with its trailing blank: 12 characters for dt
    // and 13 for t_end. Change the fragment and the count must follow.
    content.replace(content.find(R"("dt": 0.05, "t_end": 20, )"), 25, "");
    const std::string file = R"({"format": "rdsim-network", "format_version": 1, "dt": 0.05, "t_end": 20,
                             "populations": {"P": )" + content + "}}";
    const NetworkDocument doc = load_network_text(file, "n.json", kDataDir);
    const Model& m = doc.net.populations[0].model;
    const std::string where = type;
    EXPECT_EQ(m.HH_type, single.HH_type) << where;
    // Walks the control table, so a control added there is compared without a change here. The
    // comparison is exact: both ways of loading must convert units with the same arithmetic, down
    // to the last bit.
    for (const ControlEntry& s : control_table())
      EXPECT_EQ(s.get(m), s.get(single)) << where << " " << s.word;
    EXPECT_EQ(m.without_A, single.without_A) << where;
    EXPECT_EQ(m.TVD_on, single.TVD_on) << where;
    // The step count is derived from dt and t_end, 20 / 0.05 = 400, so it shows that the top-level
    // times arrive as those of a parameter file do.
    EXPECT_EQ(m.n_steps, single.n_steps) << where;
  }
}

TEST(NetworkFile, SaveThenLoadGivesTheSameNetwork) {
  NetworkDocument a = load_network_text(kPair, "pair.json", kDataDir);
  // These settings are absent from kPair and set on the document by hand, so finding them in b
  // means that they went through the saved text.
  a.direct.M = 2500;
  // Larger than 32 bits can hold, so a seed narrowed on its way through the text would come back
  // different.
  a.direct.seed = 12345678901234ull;
  a.direct.coupling = net::Coupling::Sparse;
  a.threads = 6;
  const std::string text = network_to_json(a);
  const NetworkDocument b = load_network_text(text, "saved.json", kDataDir);
  // Equal texts show that what is written is read back. They cannot show a field the writer leaves
  // out, hence the checks of single fields that follow.
  EXPECT_EQ(network_to_json(b), text);
  EXPECT_EQ(b.threads, 6);
  // "Start from the last run's end": ticked in a file without it, written only when unticked.
  EXPECT_TRUE(b.continue_runs);
  EXPECT_EQ(text.find("continue_runs"), std::string::npos) << text;
  a.continue_runs = false;
  const std::string unticked = network_to_json(a);
  EXPECT_NE(unticked.find(R"("continue_runs": false)"), std::string::npos) << unticked;
  EXPECT_FALSE(load_network_text(unticked, "saved.json", kDataDir).continue_runs);
  // Ticked again, because a is changed and saved several more times below.
  a.continue_runs = true;
  // The default thread count is not written.
  EXPECT_EQ(network_to_json(load_network_text(kPair, "pair.json", kDataDir)).find("threads"),
            std::string::npos);
  EXPECT_EQ(b.direct.M, 2500);
  EXPECT_EQ(b.direct.seed, 12345678901234ull);
  EXPECT_EQ(b.direct.coupling, net::Coupling::Sparse);
  // Exact equality once more: values scaled to the file's units and back must return as the same
  // doubles.
  for (std::size_t i = 0; i < a.net.populations.size(); ++i)
    for (const ControlEntry& s : control_table())
      EXPECT_EQ(s.get(b.net.populations[i].model), s.get(a.net.populations[i].model)) << s.word;
  EXPECT_EQ(b.net.inputs[1].rate.t_ms, a.net.inputs[1].rate.t_ms);
  // The hazard's noise scale is a population's own.
  EXPECT_EQ(b.net.populations[0].model.hazard_noise, HazardNoise::K);
  EXPECT_EQ(b.net.populations[1].model.hazard_noise, HazardNoise::SqrtK);
  // A projection by probability keeps its p (in K's place) and its autapses, and the mean
  // in-degree follows from the presynaptic N; a projection of a population onto itself states
  // whether it has self-connections.
  a.net.projections[0].connectivity = net::Connectivity::Probability;
  a.net.projections[0].p = 0.005;
  // Copies I->E, receptor and conductance included, and then changes the name, the two ends and
  // the autapses. std::vector allows push_back of one of its own elements, even when it has to
  // grow.
  a.net.projections.push_back(a.net.projections[1]);
  a.net.projections.back().name = "E->E";
  // Both ends are index 0, the population E, which makes this a projection onto itself.
  a.net.projections.back().pre = a.net.projections.back().post = 0;
  a.net.projections.back().autapses = false;
  const std::string with_p = network_to_json(a);
  EXPECT_NE(with_p.find(R"("connectivity": "probability",
      "p": 0.005,)"), std::string::npos) << with_p;
  EXPECT_NE(with_p.find(R"("autapses": false)"), std::string::npos) << with_p;
  // First and last occurrence coincide when the word appears once. They would also coincide if it
  // were absent, which the check before this one rules out.
  EXPECT_EQ(with_p.find("autapses"), with_p.rfind("autapses"))
      << "only the projection of a population onto itself states it";
  const NetworkDocument p = load_network_text(with_p, "saved.json", kDataDir);
  EXPECT_EQ(network_to_json(load_network_text(network_to_json(p), "again.json", kDataDir)),
            network_to_json(p));
  // Looks projections up by name, so the checks do not depend on where E->E, appended last, stands
  // after loading. The name must exist, as the index is used without a check.
  const auto projection = [&p](const char* name) -> const net::Projection& {
    return p.net.projections[static_cast<std::size_t>(net::projection_index(p.net, name))];
  };
  EXPECT_EQ(projection("E->I").connectivity, net::Connectivity::Probability);
  EXPECT_EQ(projection("E->I").p, 0.005);
  // K is worked out on loading: 0.005 of E's 20000 neurons is a mean in-degree of 100.
  EXPECT_DOUBLE_EQ(projection("E->I").syn.K, 0.005 * 20000);
  EXPECT_FALSE(projection("E->E").autapses);
  // I->E joins two different populations and its text says nothing of autapses, so this is the
  // default.
  EXPECT_TRUE(projection("I->E").autapses);
  // Drops E->E again, so that the later saves hold the two projections of kPair.
  a.net.projections.pop_back();
  // A population's initial state is its own, and saved with it.
  a.net.populations[1].model.initial = {InitialState::Normal, -0.062, 0.003};
  const NetworkDocument spread = load_network_text(network_to_json(a), "saved.json", kDataDir);
  // The potentials are volts in the model, here a mean of -0.062 and a spread of 0.003, and must
  // survive the file's millivolts exactly. E, left alone, must keep the default.
  EXPECT_EQ(spread.net.populations[1].model.initial, a.net.populations[1].model.initial);
  EXPECT_EQ(spread.net.populations[0].model.initial, InitialPotentials{});
  // Each change is undone before the next save, so that a failure points to one feature.
  a.net.populations[1].model.initial = {};
  a.net.projections[0].connectivity = net::Connectivity::InDegree;
  // So is the switch to a finite population.
  a.net.populations[1].finite_size = true;
  const NetworkDocument c = load_network_text(network_to_json(a), "saved.json", kDataDir);
  EXPECT_FALSE(c.net.populations[0].finite_size);
  EXPECT_TRUE(c.net.populations[1].finite_size);
}

// Replaces the first occurrence of `from` in the pair's text.
std::string spoiled(const std::string& from, const std::string& to) {
  std::string t = kPair;
  const std::size_t at = t.find(from);
  // An EXPECT and not an ASSERT, because gtest's ASSERT macros return without a value and this
  // function returns a string. A fragment that is not found therefore marks the test as failed and
  // the text goes back unchanged.
  EXPECT_NE(at, std::string::npos) << from;
  // The guard is needed since std::string::replace throws std::out_of_range when given npos.
  if (at != std::string::npos) t.replace(at, from.size(), to);
  return t;
}

TEST(NetworkFile, RefusalsNameTheFileTheKeyAndTheReason) {
  // key must match exactly, whereas reason need only occur somewhere in the message. key is a
  // std::string because one case holds a NUL, at which a C string would end.
  struct Case {
    std::string text;
    std::string key;
    const char* reason;
    RefusalKind kind = RefusalKind::Value;  // UnknownName: a key or a population not known there
  };
  constexpr RefusalKind kName = RefusalKind::UnknownName;
  // Each key is the dotted path to the culprit, as in populations.E.controls.dt, with an index for
  // a table's row, as in rate_table[0]; it is empty when the text as a whole is refused. Paths
  // explain two rules on names: a '.' would make them ambiguous, and "direct" already serves as
  // the prefix of direct.M. Populations, projections and inputs share one set of names, so
  // renaming I->E to E collides with the population. In the NUL case, 10 counts the bytes of
  // "inputs.b", the NUL and "g".
  const Case cases[] = {
      {spoiled(R"("format": "rdsim-network")", R"("format": "other")"), "format", "must be"},
      {spoiled(R"("format_version": 1)", R"("format_version": 2)"), "format_version", "not known"},
      {spoiled(R"("dt": 0.1,)", ""), "dt", "is missing"},
      {spoiled(R"("dt": 0.1)", R"("dt": -0.1)"), "dt", "dt must be > 0"},
      {spoiled(R"("t_end": 300)", R"("t_end": 300, "colour": 1)"), "colour", "not a key", kName},
      {spoiled(R"("t_end": 300)", R"("t_end": 300, "threads": 65)"), "threads", "0 to 64"},
      {spoiled(R"("t_end": 300)", R"("t_end": 300, "threads": -1)"), "threads", "0 to 64"},
      {spoiled(R"("t_end": 300)", R"("t_end": 300, "threads": 2.5)"), "threads", "whole number"},
      {spoiled(R"("t_end": 300)", R"("t_end": 300, "continue_runs": 0)"), "continue_runs", "true or false"},
      {spoiled(R"("N": 20000)", R"("N": 20000, "continue_runs": false)"), "populations.E.continue_runs",
       "is the network's", kName},
      {spoiled(R"("I_ind": 400)", R"("I_ind": 400, "dt": 0.1)"), "populations.E.controls.dt",
       "is the network's", kName},
      {spoiled(R"("sgm_V": 2)", R"("sgm_V": -2)"), "populations.E.controls.sgm_V", "must be >= 0"},
      {spoiled(R"("N": 20000)", R"("N": 0)"), "populations.E.N", "must be 1 to"},
      {spoiled(R"("sqrt-k")", R"("sqrt")"), "populations.I.hazard_noise", "not a noise scale"},
      {spoiled(R"("N": 20000)", R"("N": 2.5)"), "populations.E.N", "whole number"},
      {spoiled(R"("N": 20000)", R"("N": 20000, "finite_size": 1)"), "populations.E.finite_size",
       "true or false"},
      {spoiled(R"("sgm_V": 2)", R"("sgm_V": 2, "finite_size": 100)"),
       "populations.E.controls.finite_size", "\"finite_size\": true beside its N", kName},
      {spoiled(R"("type": "Chow")", R"("type": "Squid")"), "populations.I.type", "not a neuron type"},
      {spoiled(R"("N": 5000,)", R"("N": 5000, "colour": 1,)"), "populations.I.colour", "not a key", kName},
      {spoiled(R"("pre": "E")", R"("pre": "X")"), "projections.E->I.pre", "no population is named \"X\"", kName},
      {spoiled(R"("K": 100)", R"("K": -1)"), "projections.E->I.K", "at least 0"},
      {spoiled(R"("g_nS": 0.5)", R"("g_nS": -0.5)"), "projections.E->I.g_nS", "at least 0"},
      {spoiled(R"("delay_ms": 1)", R"("delay_ms": -1)"), "projections.E->I.delay_ms", "at least 0"},
      {spoiled(R"("tau_ms": 5)", R"("tau_ms": 0)"), "projections.E->I.tau_ms", "above 0"},
      {spoiled(R"("receptor": "AMPA")", R"("receptor": "GABA_B")"), "projections.E->I.receptor",
       "not a receptor"},
      {spoiled(R"("receptor": "GABA_A", )", ""), "projections.I->E.receptor", "is missing"},
      {spoiled(R"("g_nS": 2)", R"("g_nS": 2, "weight": 1)"), "projections.I->E.weight", "not a key", kName},
      {spoiled(R"("I->E")", R"("E")"), "projections.E", "already taken"},
      {spoiled(R"("K": 100)", R"("connectivity": "probability", "K": 100, "p": 0.1)"),
       "projections.E->I.K", "gives p, not K"},
      {spoiled(R"("K": 100)", R"("connectivity": "probability")"), "projections.E->I.p", "is missing"},
      {spoiled(R"("K": 100)", R"("K": 100, "p": 0.1)"), "projections.E->I.p",
       "\"connectivity\": \"probability\""},
      {spoiled(R"("K": 100)", R"("connectivity": "probability", "p": 1.5)"), "projections.E->I.p",
       "0 to 1"},
      {spoiled(R"("K": 100)", R"("connectivity": "random", "K": 100)"),
       "projections.E->I.connectivity", "\"in-degree\" or \"probability\""},
      {spoiled(R"("K": 100)", R"("K": 100, "autapses": 0)"), "projections.E->I.autapses",
       "true or false"},
      {spoiled(R"("bg")", R"("b.g")"), "inputs.b.g", "no '.'"},
      {spoiled(R"("bg")", R"("direct")"), "inputs.direct", "the name \"direct\" is kept"},
      // a NUL in a name is refused, and cuts no message short
      {spoiled(R"("bg")", R"("b\u0000g")"), std::string("inputs.b\0g", 10),
       "inputs.b\\x00g: a name may hold no"},
      {spoiled(R"("I": {)", R"("direct": {)"), "populations.direct", "the name \"direct\" is kept"},
      {spoiled(R"("bg")", "\"" + std::string(65, 'x') + "\""), "inputs." + std::string(65, 'x'),
       "at most 64 characters"},
      {spoiled(R"("K": 100)", R"("K": -1)"), "projections.E->I.K", "must be at least 0, not -1"},
      {spoiled(R"("K": 100)", R"("K": -1.5)"), "projections.E->I.K", "must be at least 0, not -1.5"},
      {spoiled(R"("rate_Hz": 10)", R"("rate_Hz": -10)"), "inputs.bg.rate_Hz", "at least 0"},
      {spoiled(R"(, "rate_Hz": 10)", ""), "inputs.bg", "exactly one of"},
      {spoiled(R"("rate_Hz": 10)", R"("rate_Hz": 10, "rate_csv": "r.csv")"), "inputs.bg",
       "exactly one of"},
      {spoiled(R"([[0, 0], [100, 20]])", R"([[0, 0], [0, 20]])"), "inputs.ramp.rate_table", "must rise"},
      {spoiled(R"([[0, 0], [100, 20]])", R"([[0, 0, 1]])"), "inputs.ramp.rate_table[0]", "pair"},
      {spoiled(R"("rate_Hz": 10)", R"("rate_csv": "missing.csv")"), "inputs.bg.rate_csv",
       "cannot be opened"},
      {spoiled(R"("t_end": 300,)", R"("t_end": 300, "t_end": 200,)"), "t_end", "appears twice"},
      {R"({"format": "rdsim-network", "format_version": 1, "dt": 0.1, "t_end": 1, "populations": {}})",
       "populations", "no population"},
      {spoiled(R"("K": 100)", R"("K": 100, "colour": 1)"), "projections.E->I.colour", "not a key", kName},
      {spoiled(R"("E": {"type")", R"("E": {"direct_simulation": {"M": 1}, "type")"),
       "populations.E.direct_simulation.M", "not a setting", kName},
      {spoiled(R"("sgm_V": 2)", R"("sgm_V": 2, "I_indd": 1)"),
       "populations.E.controls.I_indd", "not a control", kName},
      {spoiled(R"("check_boxes": {"TVD": true})", R"("check_boxes": {"TVDD": true})"),
       "populations.I.check_boxes.TVDD", "not a check box", kName},
      {spoiled(R"("E": {"type")", R"("E": {"initial_state": {"state": "normal", "mean_mV": -60, "sd_mV": 1, "low_mV": 1}, "type")"),
       "populations.E.initial_state.low_mV", "not a key of the initial state", kName},
      {spoiled(R"("post": "I", "receptor": "AMPA", "K": 10,)", R"("post": "Y", "receptor": "AMPA", "K": 10,)"),
       "inputs.ramp.post", "no population is named \"Y\"", kName},
      {"[1, 2]", "", "must be an object"},
      {"{\"format\": ", "", "not valid JSON"},
  };
  // An error of another type is not caught here; it ends the loop and fails the test, so the cases
  // after it would not run.
  for (const Case& c : cases) {
    try {
      (void)load_network_text(c.text, "net.json", kDataDir);
      // Records the failure without stopping, so the remaining cases are still tried.
      ADD_FAILURE() << c.key << ": loaded";
    } catch (const NetworkFileError& e) {
      const std::string what = e.what();
      EXPECT_EQ(e.file(), "net.json");
      EXPECT_EQ(e.key(), c.key) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
      // rfind with position 0 can match at the very start and nowhere else, which makes this a
      // test of the prefix.
      EXPECT_EQ(what.rfind("Network file \"net.json\": ", 0), 0u) << what;
      // The kind separates a name that is not known from a known key with a bad value, so a caller
      // can tell them apart without reading the message.
      EXPECT_EQ(e.kind(), c.kind) << what;
    }
  }
}

// Names are counted in characters: 64 of two bytes each are taken.
TEST(NetworkFile, NameLimitsCountCharacters) {
  // The name comes to 128 bytes, which a limit of 64 counted in bytes would refuse.
  std::string name;
  for (int i = 0; i < 64; ++i) name += "\xC3\xA9";  // e acute
  const NetworkDocument doc =
      load_network_text(spoiled(R"("bg")", "\"" + name + "\""), "net.json", kDataDir);
  // A look-up with the same bytes must succeed, so the name was neither cut nor altered on
  // loading.
  EXPECT_GE(net::input_index(doc.net, name), 0);
}

TEST(NetworkFile, RateTablesFromCsvBesideTheFile) {
  test::ScopedWorkDir wd;
  std::filesystem::create_directories("nets");
  // The header line holds no numbers and must not be taken for a row.
  test::write_file("nets/r.csv", "t_ms,rate_Hz\n0,5\n50,15\n");
  // The file names r.csv without its folder while the test runs one level above nets, so the table
  // is found by looking beside n.json, not in the working directory.
  test::write_file("nets/n.json", spoiled(R"("rate_Hz": 10)", R"("rate_csv": "r.csv")"));
  const NetworkDocument doc = load_network_file("nets/n.json", kDataDir);
  // Rates between two rows are interpolated linearly: 25 ms lies halfway from 0 to 50, so the rate
  // is halfway from 5 to 15.
  EXPECT_DOUBLE_EQ(net::rate_at(doc.net.inputs[0].rate, 25), 10);
  // A file that does not exist gives the same error type as one with bad content.
  EXPECT_THROW((void)load_network_file("nets/none.json", kDataDir), NetworkFileError);
}

// A network file and the rate tables it names are read as regular files without blocking: a
// FIFO or a folder is refused at once, so is a path with a NUL byte (the message keeps all of
// it); a parameter file given as a network file, and the reverse, say which kind they are.
TEST(NetworkFile, InputsAreRegularFilesReadWithoutBlocking) {
  test::ScopedWorkDir wd;
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
  // blocking open would hang the test rather than fail it.
  ASSERT_EQ(::mkfifo("fifo.json", 0600), 0);
  ASSERT_EQ(::mkfifo("fifo.csv", 0600), 0);
  std::filesystem::create_directory("folder.csv");
  // Exists under the name that stands before the NUL in the last case. If the path were cut at the
  // NUL, this file would be opened and no refusal would follow.
  test::write_file("ok.csv", "0,5\n");
  test::write_file("params.json", R"({"format_version": 1, "type": "Chow"})");
  test::write_file("net.json", kPair);
  struct Case {
    std::string file, text;  // the network file, and its text when it is written here
    const char* key;
    std::string says;
  };
  const auto with_rate_csv = [](const char* path) {
    return spoiled(R"("rate_Hz": 10)", std::string(R"("rate_csv": ")") + path + "\"");
  };
  // The key is empty when the network file itself is refused and names rate_csv when the fault
  // lies in the table it points to.
  const Case cases[] = {
      {"fifo.json", "", "", "Network file \"fifo.json\": is not a regular file"},
      {"params.json", "", "", "Network file \"params.json\": is a parameter file of one population, not a network file"},
      {"n1.json", with_rate_csv("fifo.csv"), "inputs.bg.rate_csv", "fifo.csv: is not a regular file"},
      {"n2.json", with_rate_csv("folder.csv"), "inputs.bg.rate_csv", "folder.csv: is not a regular file"},
      {"n3.json", with_rate_csv("ok.csv\\u0000junk"), "inputs.bg.rate_csv",
       "ok.csv\\x00junk: the path holds a NUL byte"},
  };
  for (const Case& c : cases) {
    // An empty text marks a file made above. Writing to it regardless would block on fifo.json,
    // which has no reader.
    if (!c.text.empty()) test::write_file(c.file, c.text);
    try {
      (void)load_network_file(c.file, kDataDir);
      ADD_FAILURE() << c.file << ": loaded";
    } catch (const NetworkFileError& e) {
      EXPECT_EQ(e.key(), c.key) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  // A parameter file is loaded over a model with its defaults and a panel that shows them, so both
  // are prepared first.
  Model m;
  load_defaults(m);
  Panel p(m);
  show_parameters(m, p);
  try {
    load_param_file(m, p, "net.json");
    ADD_FAILURE() << "a network file loaded as parameters";
  } catch (const ParamFileError& e) {
    // The whole message is compared, so a change in its wording must be made here too.
    EXPECT_STREQ(e.what(), "Parameter file \"net.json\": is a network file, not a parameter file (a network file is run as a network)");
  }
}

TEST(NetworkFile, SetValueEditsOneKey) {
  // holds is a plain function pointer; the lambdas below convert to it because they capture
  // nothing.
  struct Case {
    const char* key;
    const char* value;
    bool (*holds)(const NetworkDocument&);
  };
  // Every case edits a fresh kPair, so none builds on another. Keys leave out the section: E.I_ind
  // lands among the controls, I.TVD among the check boxes and I.N on the population. Values are in
  // the file's units, so t_end 50 at dt 0.1 gives 500 steps. continue_runs takes 0 here although a
  // file holding 0 is refused, so the edit must write a true or false. Setting ramp.rate_Hz has to
  // remove its rate_table, since an input may have exactly one source of its rate.
  const Case cases[] = {
      {"E.I_ind", "250", [](const NetworkDocument& d) { return d.net.populations[0].model.I_ind == 250; }},
      {"E.sgm_V", " 3.5 ", [](const NetworkDocument& d) { return d.net.populations[0].model.sgm_V == 0.0035; }},
      {"I.TVD", "false", [](const NetworkDocument& d) { return d.net.populations[1].model.TVD_on == 0; }},
      {"I.N", "77", [](const NetworkDocument& d) { return d.net.populations[1].N == 77; }},
      {"I.finite_size", "true", [](const NetworkDocument& d) { return d.net.populations[1].finite_size; }},
      {"E->I.g_nS", "0.75", [](const NetworkDocument& d) { return d.net.projections[0].syn.g_nS == 0.75; }},
      {"I->E.delay_ms", "2.5", [](const NetworkDocument& d) { return d.net.projections[1].delay_ms == 2.5; }},
      {"bg.rate_Hz", "3", [](const NetworkDocument& d) { return net::rate_at(d.net.inputs[0].rate, 0) == 3; }},
      {"ramp.rate_Hz", "4", [](const NetworkDocument& d) { return d.net.inputs[1].rate.kind == net::RateCourse::Kind::Constant; }},
      {"t_end", "50", [](const NetworkDocument& d) { return d.net.populations[1].model.n_steps == 500; }},
      {"direct.M", "300", [](const NetworkDocument& d) { return d.direct.M == 300; }},
      {"threads", "3", [](const NetworkDocument& d) { return d.threads == 3; }},
      {"threads", "0", [](const NetworkDocument& d) { return d.threads == 0; }},
      {"continue_runs", "false", [](const NetworkDocument& d) { return !d.continue_runs; }},
      {"continue_runs", "0", [](const NetworkDocument& d) { return !d.continue_runs; }},
      {"continue_runs", "true", [](const NetworkDocument& d) { return d.continue_runs; }},
      {"direct.coupling", "sparse", [](const NetworkDocument& d) { return d.direct.coupling == net::Coupling::Sparse; }},
      {"E.t_ref", "2", [](const NetworkDocument& d) { return d.net.populations[0].model.t_ref == 0.002; }},
      {"E->I.p", "0.01",  // by probability now: K gives way to p
       [](const NetworkDocument& d) {
         const net::Projection& p = d.net.projections[0];
         // K follows from p and the size of E: 0.01 * 20000 = 200, in place of the 100 that kPair
         // states.
         return p.connectivity == net::Connectivity::Probability && p.p == 0.01 && p.syn.K == 200;
       }},
      {"I->E.autapses", "false", [](const NetworkDocument& d) { return !d.net.projections[1].autapses; }},
      {"E.initial_state", "uniform:-65:-55",
       [](const NetworkDocument& d) {
         return d.net.populations[0].model.initial == InitialPotentials{InitialState::Uniform, -0.065, -0.055} &&
                d.net.populations[1].model.initial == InitialPotentials{};
       }},
  };
  for (const Case& c : cases) {
    // The edit returns a new text, and loading it shows both that the key took effect and that the
    // result is still a valid file.
    const std::string text = set_network_value(kPair, c.key, c.value);
    EXPECT_TRUE(c.holds(load_network_text(text, "n.json", kDataDir))) << c.key;
  }
  // These are refused by the edit itself, before anything is loaded.
  const std::pair<const char*, const char*> refused[] = {
      {"E.dt", "0.05"},        {"E.I_ind", "abc"},    {"E.sgm_V", "-1"}, {"E.colour", "1"},
      {"X.I_ind", "1"},        {"E->I.weight", "1"},  {"bg.delay_ms", "1"}, {"I.TVD", "yes"},
      {"colour", "1"},         {"dt", "0"},           {"direct.N", "5"},    {"E.N", "-3"},
      {"E.finite_size", "yes"}, {"E.t_ref", "-1"},  {"E->I.autapses", "maybe"},
      {"E->I.p", "often"},     {"threads", "65"},     {"threads", "-2"},    {"threads", "x"},
      {"E.initial_state", "uniform:-50"}, {"continue_runs", "yes"}, {"E.continue_runs", "false"},
  };
  // a key that names nothing there is an unknown name; any other refusal is of the value
  const std::set<std::string> unknown = {"E.dt", "E.colour", "X.I_ind", "E->I.weight",
                                         "bg.delay_ms", "colour", "direct.N", "E.continue_runs"};
  // Handlers are tried in the order written, so UnknownName stands first: if it is also a
  // std::invalid_argument, the general handler would otherwise take it and the two kinds could not
  // be told apart.
  for (const auto& [k, v] : refused) {
    try {
      (void)set_network_value(kPair, k, v);
      ADD_FAILURE() << k << "=" << v << ": taken";
    } catch (const UnknownName& e) {
      EXPECT_TRUE(unknown.contains(k)) << k << "=" << v << ": " << e.what();
    } catch (const std::invalid_argument& e) {
      // A refused value must not arrive as the general error when the key was the culprit, so both
      // handlers look the key up in the same set.
      EXPECT_FALSE(unknown.contains(k)) << k << "=" << v << ": " << e.what();
    }
  }
  // K after p makes the projection one by in-degree again.
  const NetworkDocument back = load_network_text(
      set_network_value(set_network_value(kPair, "E->I.p", "0.01"), "E->I.K", "30"), "n.json", kDataDir);
  // The key set last decides. K must push out p together with the connectivity, because a
  // projection by probability that also gives K is refused on loading.
  EXPECT_EQ(back.net.projections[0].connectivity, net::Connectivity::InDegree);
  EXPECT_EQ(back.net.projections[0].syn.K, 30);
  // What only loading can tell is refused there.
  EXPECT_THROW((void)load_network_text(set_network_value(kPair, "E->I.K", "-2"), "n.json", kDataDir),
               NetworkFileError);
}

}  // namespace
}  // namespace rdsim
