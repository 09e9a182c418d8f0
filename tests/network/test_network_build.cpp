// Building a network and what it refuses; the rate course of an input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/Faults.h"
#include "network/Network.h"
#include "network/NetworkRun.h"
#include "network/RateCourse.h"
#include "support/TestSupport.h"

namespace rdsim::net {
namespace {

// Builds a small valid network, spoils one thing at a time and checks what is refused and in which
// words; rate courses and their text tables are checked the same way. Adding a part throws at once
// on a bad name, while bad numbers stay in the network until network_problems lists them or
// run_network refuses to start. The network tests that need a whole network start from this one:
// two populations, one projection between them and one input. Its step, duration and names
// reappear in the expected messages, so changing them here breaks those texts.
Network pair() {
  Network net;
  // Both times are in seconds, while the messages report milliseconds: a step of 0.1 ms and a run
  // of 10 ms.
  set_time(net, 0.0001, 0.01);
  add_population(net, "E", test::started_model_of("Passive"), 100);
  add_population(net, "I", test::started_model_of("Passive"), 100);
  connect(net, "E->I", "E", "I", synapse_of(Receptor::AMPA, 10, 1), 1);
  add_input(net, "bg", "E", synapse_of(Receptor::AMPA, 10, 1), constant_rate(5));
  return net;
}

TEST(NetworkBuild, ReceptorDefaults) {
  EXPECT_EQ(synapse_of(Receptor::AMPA, 1, 1).tau_ms, 5);
  EXPECT_EQ(synapse_of(Receptor::AMPA, 1, 1).E_mV, 0);
  EXPECT_EQ(synapse_of(Receptor::GABA_A, 1, 1).tau_ms, 10);
  EXPECT_EQ(synapse_of(Receptor::GABA_A, 1, 1).E_mV, -80);
  EXPECT_EQ(synapse_of(Receptor::NMDA, 1, 1).tau_ms, 100);
  EXPECT_EQ(synapse_of(Receptor::NMDA, 1, 1).E_mV, 0);
  // The lookup returns an optional, so a name that is not found compares unequal to the receptor
  // and fails here too.
  for (Receptor r : {Receptor::AMPA, Receptor::GABA_A, Receptor::NMDA})
    EXPECT_EQ(receptor_from_name(receptor_name(r)), r);
  EXPECT_FALSE(receptor_from_name("GABA_B").has_value());
}

TEST(NetworkBuild, NamesMustBeNewAndPopulationsKnown) {
  Network net = pair();
  const SynapseParams s = synapse_of(Receptor::AMPA, 1, 1);
  EXPECT_THROW(add_population(net, "E", test::started_model_of("Tarn"), 5), std::invalid_argument);
  EXPECT_THROW(connect(net, "E->I", "E", "I", s, 1), std::invalid_argument);
  EXPECT_THROW(connect(net, "bg", "E", "I", s, 1), std::invalid_argument);  // an input's name
  EXPECT_THROW(connect(net, "X->I", "X", "I", s, 1), std::invalid_argument);
  EXPECT_THROW(add_input(net, "in", "Y", s, constant_rate(1)), std::invalid_argument);
  EXPECT_THROW(add_population(net, "", test::started_model_of("Tarn"), 5), std::invalid_argument);
  // The three refused connect calls above must leave nothing behind: only the projection from
  // pair() is there.
  EXPECT_EQ(net.projections.size(), 1u);
  // A population may project onto itself.
  EXPECT_NO_THROW(connect(net, "E->E", "E", "E", s, 1));
}

TEST(NetworkBuild, ProblemsNameWhatAndWhy) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing. Each edits the
    // network in place, past the checks of the building functions.
    void (*spoil)(Network&);
    const char* message;
  };
  const Case cases[] = {
      {"K below 0", [](Network& n) { n.projections[0].syn.K = -1; },
       "projection E->I: K = -1 must be a finite number of at least 0"},
      {"g below 0", [](Network& n) { n.inputs[0].syn.g_nS = -0.5; },
       "input bg: g_nS = -0.5 must be a finite number of at least 0"},
      {"tau 0", [](Network& n) { n.projections[0].syn.tau_ms = 0; },
       "projection E->I: tau_ms = 0 must be a finite number above 0"},
      {"delay below 0", [](Network& n) { n.projections[0].delay_ms = -1; },
       "projection E->I: delay_ms = -1 must be a finite number of at least 0"},
      {"delay too long", [](Network& n) { n.projections[0].delay_ms = 1e6; },
       "projection E->I: delay_ms = 1000000 is longer than 100000 steps"},
      {"E not a number", [](Network& n) { n.projections[0].syn.E_mV = std::numeric_limits<double>::quiet_NaN(); },
       "projection E->I: E_mV = nan must be a finite number"},
      {"p above 1",
       [](Network& n) {
         // p is tested together with the connectivity that draws on it; pair() leaves the
         // connectivity at its default.
         n.projections[0].connectivity = Connectivity::Probability;
         n.projections[0].p = 1.5;
       },
       "projection E->I: p = 1.5 must be a probability, 0 to 1"},
      {"p not a number",
       [](Network& n) {
         n.projections[0].connectivity = Connectivity::Probability;
         n.projections[0].p = std::numeric_limits<double>::quiet_NaN();
       },
       "projection E->I: p = nan must be a probability, 0 to 1"},
      {"rate below 0", [](Network& n) { n.inputs[0].rate.rate_Hz = -2; },
       "input bg: the rate must be a finite number of at least 0 Hz"},
      {"dt differs", [](Network& n) { n.populations[1].model.dt = 0.00005; },
       "population I: dt = 0.05 ms differs from the network's 0.1 ms"},
      {"t_end differs", [](Network& n) { n.populations[0].model.t_end = 0.2; },
       "population E: t_end = 200 ms differs from the network's 10 ms"},
      {"N 0", [](Network& n) { n.populations[0].N = 0; },
       "population E: N = 0 must be at least 1"},
      {"too many synapses",
       [](Network& n) {
         for (int k = 0; k < kMaxSynapses; ++k) {
           std::string name = "x";
           name += std::to_string(k);
           connect(n, name, "E", "I", synapse_of(Receptor::AMPA, 1, 1), 1);
         }
       },
       "population I: 33 projections and inputs end on it, at most 32 may"},
  };
  // The unspoiled network has to be free of problems, or the count of exactly one below would not
  // show that the spoiled field caused it.
  EXPECT_TRUE(network_problems(pair()).empty());
  for (const Case& c : cases) {
    Network net = pair();
    c.spoil(net);
    const std::vector<std::string> p = network_problems(net);
    // Stops the test here on a wrong count, because p[0] is read next. One spoiled value must also
    // not set off a second message.
    ASSERT_EQ(p.size(), 1u) << c.name;
    EXPECT_EQ(p[0], c.message) << c.name;
    // The run refuses it before any step, naming it.
    NetworkRun run;
    try {
      run_network(net, run);
      ADD_FAILURE() << c.name << ": ran";
    } catch (const RunRefused& e) {
      // A search, not an equality: the refusal may wrap the problem in text of its own.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name;
    }
    EXPECT_EQ(net.populations[0].model.step_count, 0) << c.name;
  }
}

// A delay runs as max(1, round(delay/dt)) steps: where that is not the delay written, the note
// says what runs (in ms on the dt grid, without the last bits of dt), with the projection's name.
TEST(NetworkBuild, DelaysOffTheStepGridAreNoted) {
  struct Case {
    double delay_ms, dt_ms;
    const char* note;
  };
  // Worked through: 1.03/0.1 = 10.3 gives 10 steps, 1 ms; 1.07/0.1 = 10.7 gives 11 steps, 1.1 ms;
  // 0.3/0.25 = 1.2 gives 1 step, 0.25 ms. 0.04/0.1 = 0.4 rounds to 0 and is raised to one step,
  // which has its own wording.
  const Case cases[] = {
      {1.03, 0.1, "delay keeps whole steps of dt (0.1 ms): 1.03 \u2192 1 ms"},
      {1.07, 0.1, "delay keeps whole steps of dt (0.1 ms): 1.07 \u2192 1.1 ms"},
      {0.3, 0.25, "delay keeps whole steps of dt (0.25 ms): 0.3 \u2192 0.25 ms"},
      {0.04, 0.1, "delay keeps at least one step of dt (0.1 ms): 0.04 \u2192 0.1 ms"},
      {0.3, 0.1, ""},  // 3 steps of 0.1 ms, whatever 3 * 0.1 is in binary
      {1.5, 0.1, ""},
      {0.7, 0.01, ""},
      {0, 0.1, ""},  // written for the shortest delay
      {2, 0.5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.delay_ms << " ms at dt " << c.dt_ms);
    EXPECT_EQ(delay_rounding_note(c.delay_ms, c.dt_ms / 1000), c.note);
    // Without a note the delay that runs must equal the written one exactly, not just nearly. A
    // delay of 0 is left out: it has no note either, yet runs as one step.
    if (*c.note == 0 && c.delay_ms > 0) {
      EXPECT_EQ(run_delay_ms(c.delay_ms, c.dt_ms / 1000), c.delay_ms);
    }
  }
  // values refused elsewhere get no note
  for (double bad : {-1.0, std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_EQ(delay_rounding_note(bad, 0.0001), "");
  Network net = pair();
  EXPECT_TRUE(delay_rounding_notes(net).empty());
  // 1.26/0.1 = 12.6 rounds to 13 steps, 1.3 ms. At the step of 0.02 ms set below, the same delay
  // is 63 whole steps and the note goes away.
  net.projections[0].delay_ms = 1.26;
  EXPECT_EQ(delay_rounding_notes(net),
            std::vector<std::string>{"projection E->I: delay keeps whole steps of dt (0.1 ms): 1.26 \u2192 1.3 ms"});
  // another dt, another grid
  set_time(net, 0.00002, 0.01);
  EXPECT_TRUE(delay_rounding_notes(net).empty());
}

TEST(RateCourse, ConstantStepsAndTable) {
  RateCourse steps;
  steps.kind = RateCourse::Kind::Steps;
  steps.t_ms = {10, 20, 50};
  steps.rates_Hz = {5, 0, 30};
  RateCourse table = steps;
  table.kind = RateCourse::Kind::Table;
  struct Point {
    double t_ms, steps_Hz, table_Hz;
  };
  // Steps give 0 before the first time, then hold each rate from its own time on, so 10 already
  // gives 5. A table is linear between points and flat outside them: at 15, halfway from 5 to 0,
  // it gives 2.5; at 35, halfway from 0 to 30, it gives 15.
  const Point points[] = {{0, 0, 5},       {9.999, 0, 5}, {10, 5, 5},  {15, 5, 2.5},
                          {20, 0, 0},      {35, 0, 15},   {50, 30, 30}, {1e9, 30, 30}};
  for (const Point& p : points) {
    EXPECT_DOUBLE_EQ(rate_at(steps, p.t_ms), p.steps_Hz) << p.t_ms;
    EXPECT_DOUBLE_EQ(rate_at(table, p.t_ms), p.table_Hz) << p.t_ms;
  }
  EXPECT_EQ(rate_at(constant_rate(7), 123), 7);
  EXPECT_EQ(rate_course_problem(steps), "");
  // Two equal times are enough to be refused: the times must rise strictly.
  steps.t_ms = {10, 10, 50};
  EXPECT_NE(rate_course_problem(steps).find("must rise"), std::string::npos);
}

TEST(RateCourse, ReadsATableAndRefusesBadOnes) {
  // One text holds what a reader must tolerate: a header, a comment, an empty line, a space after
  // the comma, a carriage return and a plus sign.
  const RateCourse r = parse_rate_table("t_ms,rate_Hz\n# ramp\n0,0\n\n100, 20\r\n200,+20\n", "ok.csv");
  EXPECT_EQ(r.t_ms, (std::vector<double>{0, 100, 200}));
  EXPECT_EQ(r.rates_Hz, (std::vector<double>{0, 20, 20}));
  EXPECT_DOUBLE_EQ(rate_at(r, 50), 10);

  struct Bad {
    // A std::string, not a pointer, so that the last case can carry a NUL: its length of 6 is
    // given because the literal would otherwise be cut at that byte.
    std::string text;
    const char* says;
  };
  // A spreadsheet's byte-order mark, before a header or before the first row.
  for (const char* text : {"\xEF\xBB\xBFt_ms,rate_Hz\n0,5\n10,6\n", "\xEF\xBB\xBF" "0,5\n10,6\n",
                           "\"t_ms\",\"rate_Hz\"\n0,5\n10,6\n", "T,Rate\n0,5\n10,6\n"}) {
    // The second text is split into two literals because a hex escape swallows every hex digit
    // after it, and the row begins with 0. Quoted or differently worded headers are skipped as
    // well.
    const RateCourse b = parse_rate_table(text, "bom.csv");
    EXPECT_EQ(b.t_ms, (std::vector<double>{0, 10})) << text;
    EXPECT_EQ(b.rates_Hz, (std::vector<double>{5, 6})) << text;
  }

  const Bad bad[] = {
      {"0,1\n5,x\n", "bad.csv, line 2: expected two numbers \"t_ms,rate_Hz\", not \"5,x\""},
      {"nan,5\n1,5\n", "bad.csv, line 1: expected two numbers \"t_ms,rate_Hz\", not \"nan,5\""},
      {"inf,5\n1,5\n", "bad.csv, line 1: expected two numbers \"t_ms,rate_Hz\", not \"inf,5\""},
      {"nan,1\n", "bad.csv, line 1: expected two numbers \"t_ms,rate_Hz\", not \"nan,1\""},
      {"0;1\n", "bad.csv, line 1: expected two numbers \"t_ms,rate_Hz\", not \"0;1\""},
      {"# c\n\n0;1\n5;2\n", "bad.csv, line 3: expected two numbers \"t_ms,rate_Hz\", not \"0;1\""},
      {"t,5\n", "bad.csv, line 1: expected two numbers \"t_ms,rate_Hz\", not \"t,5\""},
      {"\xEF\xBB\xBFx\n", "line 1: expected two numbers \"t_ms,rate_Hz\", not \"x\""},
      {"0,1,2\n", "bad.csv, line 1: expected two numbers"},
      {"0,1\n0,2\n", "must rise"},
      {"0,-1\n", "below 0"},
      {"0,nan\n", "line 1: expected two numbers"},
      {"t,r\n", "has no points"},
      {"t,r\nu,v\n", "line 2: expected two numbers"},
      {std::string("0,1\n\0\n", 6), "NUL"},
  };
  for (const Bad& b : bad) {
    try {
      (void)parse_rate_table(b.text, "bad.csv");
      // Records the failure and goes on, so one text wrongly accepted does not hide the cases
      // after it.
      ADD_FAILURE() << b.says << ": read";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what() << " / " << b.says;
    }
  }
}

}  // namespace
}  // namespace rdsim::net
