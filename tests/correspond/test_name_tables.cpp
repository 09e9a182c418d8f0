// The name tables of the enumerations: every value one name, no name twice, each name read back
// as its value; and the check boxes' names that files, scripts and Python programs in the wild
// use, which must keep loading.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <string>

#include "model/Model.h"
#include "model/Names.h"
#include "model/direct/Direct.h"
#include "network/Network.h"
#include "network/NetworkRun.h"
#include "ui/correspond/Correspond.h"

namespace rdsim {
namespace {

template <class Entry, std::size_t N>
void expect_one_name_each(const std::array<Entry, N>& table, const char* what) {
  using E = EntryValue<Entry>;
  std::set<std::string> names;
  std::set<E> values;
  for (const Entry& e : table) {
    names.insert(e.name);
    values.insert(e.value);
    EXPECT_STREQ(name_of(table, e.value), e.name) << what;
    E back = table[N - 1 - static_cast<std::size_t>(&e - table.data())].value;
    ASSERT_TRUE(value_named(table, e.name, back)) << what << " " << e.name;
    EXPECT_EQ(back, e.value) << what;
    // a name differing in case or by a blank is not one
    E unchanged = e.value;
    EXPECT_FALSE(value_named(table, std::string(e.name) + " ", unchanged)) << what;
    EXPECT_EQ(unchanged, e.value);
  }
  EXPECT_EQ(names.size(), N) << what;
  EXPECT_EQ(values.size(), N) << what;
}

TEST(NameTables, EveryValueHasOneNameReadBackAsIt) {
  expect_one_name_each(kNeuronTypeNames, "neuron type");
  expect_one_name_each(kHazardNoiseNames, "hazard noise");
  expect_one_name_each(kDirectRuleNames, "direct rule");
  expect_one_name_each(net::kCouplingNames, "coupling");
  expect_one_name_each(net::kReceptors, "receptor");
  expect_one_name_each(kHazardFormNames, "hazard");
  expect_one_name_each(kSynapticNoiseNames, "synaptic noise");
  expect_one_name_each(kInitialStateNames, "initial state");
  expect_one_name_each(net::kConnectivityNames, "connectivity");
  EXPECT_EQ(neuron_type_from_name("tarn"), NeuronType::Other);
  for (std::size_t i = 0; i < kTypeNames.size(); ++i)
    EXPECT_EQ(neuron_type_from_name(kTypeNames[i]), kNeuronTypeNames[i].value);
  EXPECT_EQ(names_text(net::kCouplingNames, "\""), "\"mean-field\" or \"sparse\"");
  EXPECT_EQ(names_text(kDirectRuleNames), "upward, level, repolarised or hazard");
}

// The names that files in the wild hold, and the readers' lists of them in refusals.
TEST(NameTables, TheNamesInFilesKeepLoading) {
  EXPECT_EQ(names_text(kInitialStateNames, "\""), "\"rest\", \"uniform\" or \"normal\"");
  EXPECT_EQ(names_text(net::kConnectivityNames, "\""), "\"in-degree\" or \"probability\"");
  for (auto [name, value] : {std::pair{"in-degree", net::Connectivity::InDegree},
                             std::pair{"probability", net::Connectivity::Probability}}) {
    EXPECT_EQ(net::connectivity_from_name(name), value) << name;
    EXPECT_EQ(net::connectivity_name(value), name);
  }
  EXPECT_FALSE(net::connectivity_from_name("indegree"));
  for (auto [name, value] : {std::pair{"rest", InitialState::Rest}, std::pair{"uniform", InitialState::Uniform},
                             std::pair{"normal", InitialState::Normal}}) {
    InitialState s = InitialState::Rest;
    EXPECT_TRUE(initial_state_from_name(name, s) && s == value) << name;
    EXPECT_STREQ(initial_state_name(value), name);
  }
}

TEST(NameTables, CheckBoxesKeepTheNamesInUse) {
  struct Names {
    Box box;
    const char* file_key;
    const char* option;
    const char* script;
  };
  const Names in_use[] = {{Box::FixThreshold, "fix_threshold", "--fix-threshold", "fix_threshold"},
                          {Box::WithoutF, "without_F", "--without-f", "without_f"},
                          {Box::WithoutA, "without_A", "--without-a", "without_a"},
                          {Box::TVD, "TVD", "--tvd", "tvd"}};
  ASSERT_EQ(std::size(in_use), box_table().size());
  for (const Names& n : in_use) {
    const BoxEntry& b = box_table()[static_cast<std::size_t>(n.box)];
    EXPECT_STREQ(b.word, n.file_key);
    EXPECT_STREQ(b.option, n.option);
    EXPECT_STREQ(b.script, n.script);
    EXPECT_EQ(b.option_value, n.box == Box::TVD);  // ticked at start-up: --tvd 0|1
  }
}

// "Start from the last run's end": the names files, scripts and Python programs use for it.
TEST(NameTables, ContinueRunsKeepsTheNamesInUse) {
  EXPECT_STREQ(kContinueRuns.caption, "Start from the last run's end");
  EXPECT_STREQ(kContinueRuns.word, "continue_runs");
  EXPECT_STREQ(kContinueRuns.option, "--continue-runs");
  EXPECT_STREQ(kContinueRuns.no_option, "--no-continue-runs");
  EXPECT_STREQ(kContinueRuns.script, "continue_runs");
  for (const BoxEntry& b : box_table()) EXPECT_STRNE(b.word, kContinueRuns.word);
}

}  // namespace
}  // namespace rdsim
