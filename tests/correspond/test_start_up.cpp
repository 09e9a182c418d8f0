// The start-up state and what may not leak past it: "Reset to defaults" and the load of a
// parameter file give a fresh process's state whatever came before; texts that are not numbers
// and edits between the steps of a run; undo and redo of parameter changes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/RunHooks.h"
#include "ui/correspond/Correspond.h"
#include "files/ParamFile.h"
#include "ui/correspond/ParamHistory.h"

namespace rdsim {
namespace {

// A fresh process: a Model and its panel, as the desktop program's first show leaves them.
struct Process {
  std::unique_ptr<Model> owned = std::make_unique<Model>();
  Model& m = *owned;
  Panel p{m};
  Process() {
    m.data_dir = RDSIM_SOURCE_DIR "/data";
    start_up(m, p);
  }
};

// A run's hooks: the controls are refreshed at its start, the rate of every step recorded, and
// `between_steps` called where the window processes its events.
struct Recorder : RunHooks {
  Panel& p;
  std::vector<double> nu;
  std::function<void(Model&)> between_steps;
  explicit Recorder(Panel& panel) : p(panel) {}
  void show_parameters(Model& m) override { rdsim::show_parameters(m, p); }
  void plot_time_point(Model& m) override { nu.push_back(m.nu); }
  void process_events(Model& m) override {
    if (between_steps) between_steps(m);
  }
};

// A run's rates (empty when it was refused or ended on a fault).
std::vector<double> run(Process& s) {
  Recorder r(s.p);
  try {
    run_simulation(s.m, r);
  } catch (const ModelError&) {
    return {};
  }
  return r.nu;
}

bool same_bits(const Profile& a, const Profile& b) { return std::memcmp(a.data(), b.data(), sizeof a) == 0; }

// Everything a run leaves in the model, bit for bit, with the shown texts.
void expect_same_state(const Process& a, const Process& b) {
  const Model& x = a.m;
  const Model& y = b.m;
  const Profile Model::*profiles[] = {&Model::ro,      &Model::Hzrd,     &Model::V,        &Model::g_ph,
                                      &Model::dVdt,    &Model::nn,       &Model::yK,       &Model::nA,
                                      &Model::lA,      &Model::nM,       &Model::wAHP,     &Model::VT,
                                      &Model::slope_V, &Model::slope_nn, &Model::slope_yK, &Model::slope_nA,
                                      &Model::slope_lA, &Model::slope_nM, &Model::slope_wAHP, &Model::slope_ro};
  for (std::size_t k = 0; k < std::size(profiles); ++k)
    EXPECT_TRUE(same_bits(x.*profiles[k], y.*profiles[k])) << "profile " << k;
  const double Model::*values[] = {&Model::Vrest, &Model::C_membr, &Model::tau_m, &Model::Square, &Model::gL,
                                   &Model::VL,    &Model::g_act0,  &Model::gK,    &Model::gKA,    &Model::gKM,
                                   &Model::gAHP,  &Model::EK,      &Model::EKA,   &Model::EKM,    &Model::EAHP,
                                   &Model::V_shift, &Model::FRT,   &Model::Vreset, &Model::t_ref, &Model::n_reset,
                                   &Model::yK_reset, &Model::nA_reset, &Model::lA_reset, &Model::nn0, &Model::yK0,
                                   &Model::nA0,   &Model::lA0,     &Model::nM0,   &Model::wAHP0,  &Model::sgm_V,
                                   &Model::ThrCorr, &Model::min_dVdt, &Model::I_ind, &Model::nu_ind, &Model::t_ind,
                                   &Model::t0s2,  &Model::I_stim,  &Model::t,     &Model::dt,     &Model::t_end,
                                   &Model::nu,    &Model::ts_end,  &Model::dts,   &Model::tvd_coef};
  for (std::size_t k = 0; k < std::size(values); ++k)
    EXPECT_EQ(std::memcmp(&(x.*values[k]), &(y.*values[k]), sizeof(double)), 0) << "value " << k;
  EXPECT_EQ(x.HH_type, y.HH_type);
  EXPECT_EQ(x.n_steps, y.n_steps);
  EXPECT_EQ(x.step_count, y.step_count);
  EXPECT_EQ(x.Nts, y.Nts);
  EXPECT_EQ(x.TVD_on, y.TVD_on);
  EXPECT_EQ(x.rest_mode, y.rest_mode);
  EXPECT_EQ(x.fix_threshold, y.fix_threshold);
  EXPECT_EQ(x.without_A, y.without_A);
  EXPECT_EQ(x.without_F, y.without_F);
  EXPECT_EQ(x.min_dVdt_shown, y.min_dVdt_shown);
  EXPECT_TRUE(a.p.state() == b.p.state());
}

// A value a user might type into a control, in its display unit.
std::string some_text(Ctl c, std::mt19937& rng) {
  auto pick = [&](std::initializer_list<const char*> texts) {
    std::uniform_int_distribution<std::size_t> k(0, texts.size() - 1);
    return std::string(texts.begin()[k(rng)]);
  };
  switch (c) {
    case Ctl::dt: return pick({"0.05", "0.1", "0.2", "5"});
    case Ctl::t_end: return pick({"5", "20", "250"});
    case Ctl::I_ind: return pick({"0", "300", "700", "1,5", "abc"});
    case Ctl::Vrest: return pick({"-70", "-60", "0", ""});
    case Ctl::Nts: return pick({"40", "150", "600", "0"});
    case Ctl::ts_end: return pick({"50", "200"});
    case Ctl::sgm_V: return pick({"1", "3.5", "0"});
    case Ctl::ThrCorr: return pick({"-2", "1.25"});
    case Ctl::gKA: return pick({"0.123", "2"});
    case Ctl::tau_m: return pick({"10", "20.5"});
    case Ctl::min_dVdt: return pick({"0.2", "0"});
    default: return pick({"1", "2.5", "-1"});
  }
}

constexpr const char* kChowFile =
    R"({"format_version": 1, "type": "Chow", "controls": {"I_ind": 300, "t_end": 15},
        "check_boxes": {"without_A": true}})";

// Type changes, typed texts (numbers, refused texts), runs, double-clicks, check boxes, file
// loads and the direct simulation's settings, drawn from rng.
void random_history(Process& s, std::mt19937& rng, int actions) {
  std::uniform_int_distribution<int> what(0, 6), type(0, 4), control(0, kControlCount - 1), box(0, kBoxCount - 1);
  for (int k = 0; k < actions; ++k) {
    switch (what(rng)) {
      case 0: select_neuron_type(s.m, s.p, kTypeNames[static_cast<std::size_t>(type(rng))]); break;
      case 1:
      case 2: {
        const Ctl c = static_cast<Ctl>(control(rng));
        s.p.set_text(c, some_text(c, rng));
        break;
      }
      case 3: s.p.set_text(Ctl::t_end, "12"); (void)run(s); break;
      case 4: s.p.double_click(static_cast<Ctl>(control(rng))); break;
      case 5: s.p.set_checked(static_cast<Box>(box(rng)), !s.p.checked(static_cast<Box>(box(rng)))); break;
      case 6: load_param_text(s.m, s.p, kChowFile, "chow.json"); break;
    }
  }
}

TEST(StartUp, AfterAnyHistoryIsAFreshProcessForEveryType) {
  for (const char* type : kTypeNames) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::string(type) + " seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      Process used;
      random_history(used, rng, 14);
      (void)run(used);  // a run of whatever the history left
      start_up(used.m, used.p);
      Process fresh;
      expect_same_state(used, fresh);
      select_neuron_type(used.m, used.p, type);
      select_neuron_type(fresh.m, fresh.p, type);
      const std::vector<double> rates = run(used);
      EXPECT_FALSE(rates.empty());
      EXPECT_TRUE(rates == run(fresh));  // == on doubles: bit for bit but for the sign of 0
      expect_same_state(used, fresh);
    }
  }
}

// The threshold table of one type is never used for the other.
TEST(StartUp, TarnAfterChowRunsWithTheTarnTable) {
  Process chow_first;
  select_neuron_type(chow_first.m, chow_first.p, "Chow");
  (void)run(chow_first);
  select_neuron_type(chow_first.m, chow_first.p, "Tarn");
  start_up(chow_first.m, chow_first.p);
  Process fresh;
  EXPECT_TRUE(run(chow_first) == run(fresh));
}

TEST(StartUp, LoadingAFileStartsFromTheStartUpState) {
  // what a user may have done before opening a short file
  const std::function<void(Process&)> befores[] = {
      [](Process&) {},
      [](Process& s) {
        s.p.set_text(Ctl::dt, "5");
        s.p.set_text(Ctl::t_end, "250");
        s.p.set_checked(Box::WithoutF, true);
      },
      [](Process& s) {
        select_neuron_type(s.m, s.p, "Calmar");  // presets leave values no control shows
        select_neuron_type(s.m, s.p, "Tarn");
        s.p.set_text(Ctl::t_end, "12");
        (void)run(s);
        s.p.set_text(Ctl::Vrest, "abc");
        s.p.set_direct({100, 3});
      },
  };
  const char* short_file = R"({"format_version":1,"type":"Chow","controls":{"I_ind":300}})";
  for (std::size_t k = 0; k < std::size(befores); ++k) {
    SCOPED_TRACE("history " + std::to_string(k));
    Process s;
    befores[k](s);
    load_param_text(s.m, s.p, short_file, "short.json");
    Process fresh;
    select_neuron_type(fresh.m, fresh.p, "Chow");
    fresh.p.set_text(Ctl::I_ind, "300");
    expect_same_state(s, fresh);
    EXPECT_EQ(s.p.text(Ctl::dt), "0.1000");
    EXPECT_EQ(s.p.text(Ctl::t_end), "100");
    EXPECT_FALSE(s.p.checked(Box::WithoutF));
    EXPECT_EQ(s.p.direct(), DirectSettings{});
    EXPECT_TRUE(run(s) == run(fresh));
    expect_same_state(s, fresh);
  }
}

TEST(ControlText, TextsThatAreNotNumbersAreRefused) {
  struct Case {
    Ctl c;
    const char* text;
    const char* error;  // "" accepted
  };
  const Case cases[] = {
      {Ctl::I_ind, "1,5", "I_ind: \"1,5\" is not a number: use a point as the decimal separator"},
      {Ctl::C_membr, "0,75", "C_membr: \"0,75\" is not a number: use a point as the decimal separator"},
      {Ctl::Vrest, "abc", "Vrest: \"abc\" is not a number"},
      {Ctl::Vrest, "1,5,5", "Vrest: \"1,5,5\" is not a number"},
      {Ctl::I_ind, "", "I_ind: an empty field is not a number"},
      {Ctl::I_ind, "  ", "I_ind: an empty field is not a number"},
      {Ctl::t_end, "1e999", "t_end: \"1e999\" is not a number"},
      {Ctl::C_membr, "-1", "C_membr must be > 0"},
      {Ctl::I_ind, " -12 ", ""},
      {Ctl::I_ind, "0", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(control_entry(k.c).word) + " \"" + k.text + "\"");
    double v = 0;
    EXPECT_EQ(text_error(k.c, k.text, v), k.error);
    // in the panel: the text stays as typed, the parameter keeps its last accepted value
    Process s;
    Process seven;
    s.p.set_text(k.c, "7");  // a valid text first, so that the case's text is a change
    seven.p.set_text(k.c, "7");
    s.p.set_text(k.c, k.text);
    EXPECT_EQ(s.p.text(k.c), k.text);
    EXPECT_EQ(s.p.error(k.c), k.error);
    if (*k.error != '\0') {
      EXPECT_EQ(control_entry(k.c).get(s.m), control_entry(k.c).get(seven.m));
    }
  }
}

TEST(ControlText, StepsFromARefusedTextStartAtTheValueInForce) {
  Process s;
  s.p.set_text(Ctl::I_ind, "abc");
  s.p.step(Ctl::I_ind, +1);
  EXPECT_EQ(s.p.text(Ctl::I_ind), "505");
  EXPECT_EQ(s.m.I_ind, 505);
  EXPECT_EQ(s.p.error(Ctl::I_ind), "");
}

// Edits typed between two steps of a run (at step 10) meet the checks a run starts with.
TEST(EditsDuringARun, ValuesThatWouldFailARunStartAreRefused) {
  struct Case {
    Ctl c;
    const char* text;
    const char* refusal;  // part of the error; "" accepted
    int steps;            // the run's steps
  };
  const Case cases[] = {
      {Ctl::Vrest, "0", "Vrest: This value cannot be taken during the run: the leak conductance", 1000},
      {Ctl::dt, "1e9", "dt: This value cannot be taken during the run: dt = 1e+09 ms is larger", 1000},
      {Ctl::dt, "2", "than the width of the run's phase-space cells, 1 ms", 1000},
      {Ctl::Nts, "0", "Nts must be > 0", 1000},
      {Ctl::C_membr, "0", "C_membr must be > 0", 1000},
      {Ctl::tau_m, "x", "tau_m: \"x\" is not a number", 1000},
      {Ctl::I_ind, "300", "", 1000},
      {Ctl::t_end, "5", "", 50},  // cut short: the steps already asked for end it
      {Ctl::Nts, "120", "", 1000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(control_entry(k.c).word) + " \"" + k.text + "\"");
    Process s;
    Process untouched;
    Recorder r(s.p);
    r.between_steps = [&](Model& m) {
      if (m.step_count == 10) s.p.set_text(k.c, k.text);
    };
    EXPECT_NO_THROW(run_simulation(s.m, r));
    EXPECT_EQ(s.m.step_count, k.steps);
    const std::string error = s.p.error(k.c);
    if (*k.refusal == '\0') {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(k.refusal), std::string::npos) << error;
      // the parameter kept its value, and the run its course
      EXPECT_EQ(control_entry(k.c).get(s.m), control_entry(k.c).get(untouched.m));
      EXPECT_TRUE(r.nu == run(untouched));
    }
  }
}

TEST(EditsDuringARun, BetweenRunsTheSameValuesAreTaken) {
  // only the run's own checks refuse them, at its start
  Process s;
  s.p.set_text(Ctl::Vrest, "0");
  EXPECT_EQ(s.p.error(Ctl::Vrest), "");
  EXPECT_EQ(s.m.Vrest, 0);
  Recorder r(s.p);
  EXPECT_THROW(run_simulation(s.m, r), RunRefused);
}

TEST(DoubleClick, SaysWhatItChanged) {
  struct Case {
    Ctl c;
    const char* said;
  };
  const Case cases[] = {
      {Ctl::gK, "gAHP 0.60 -> 0.00"}, {Ctl::gKA, "gAHP 0.60 -> 0.00"}, {Ctl::I_ind, "I_ind 500 -> 0"},
      {Ctl::Nts, "Nts 100 -> 1"},      {Ctl::gKM, "gKM 0.76 -> 0.00"},  {Ctl::Vrest, ""},
  };
  for (const Case& k : cases) {
    Process s;
    EXPECT_EQ(s.p.double_click(k.c), k.said) << control_entry(k.c).word;
  }
  Process s;
  (void)s.p.double_click(Ctl::gK);
  EXPECT_EQ(s.p.double_click(Ctl::gK), "");  // gAHP is 0 already
}

// Each change, undone, gives back the state before it; redone, the state after it.
TEST(ParamHistory, UndoAndRedoEveryKindOfChange) {
  struct Change {
    const char* what;
    std::function<void(Process&)> make;
    bool restarts = false;
  };
  const Change changes[] = {
      {"I_ind", [](Process& s) { s.p.set_text(Ctl::I_ind, "250"); }},
      {"refused text", [](Process& s) { s.p.set_text(Ctl::Vrest, "1,5"); }},
      {"double-click on I_ind", [](Process& s) { (void)s.p.double_click(Ctl::I_ind); }},
      {"type Calmar", [](Process& s) { select_neuron_type(s.m, s.p, "Calmar"); }},
      {"without F", [](Process& s) { s.p.set_checked(Box::WithoutF, true); }},
      {"open", [](Process& s) { load_param_text(s.m, s.p, kChowFile, "chow.json"); }, true},
      {"reset", [](Process& s) { start_up(s.m, s.p); }, true},
      {"direct", [](Process& s) { s.p.set_direct({200, 5}); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    Process s;
    // something to come back to that is not the start-up state
    select_neuron_type(s.m, s.p, "Destexhe");
    s.p.set_text(Ctl::t_end, "30");
    ParamHistory h;
    h.start(s.m, s.p);
    EXPECT_FALSE(h.can_undo());
    Process before;
    select_neuron_type(before.m, before.p, "Destexhe");
    before.p.set_text(Ctl::t_end, "30");

    c.make(s);
    ASSERT_TRUE(h.commit(s.m, s.p, c.what, c.restarts));
    EXPECT_FALSE(h.commit(s.m, s.p, "nothing"));  // no change, nothing new to undo
    EXPECT_EQ(h.undo_text(), c.what);
    Process after;
    select_neuron_type(after.m, after.p, "Destexhe");
    after.p.set_text(Ctl::t_end, "30");
    c.make(after);

    EXPECT_EQ(h.undo(s.m, s.p), c.what);
    EXPECT_TRUE(s.p.state() == before.p.state());
    EXPECT_TRUE(run(s) == run(before));
    EXPECT_EQ(h.redo_text(), c.what);
    EXPECT_EQ(h.redo(s.m, s.p), c.what);
    EXPECT_TRUE(s.p.state() == after.p.state());
    EXPECT_TRUE(run(s) == run(after));
    EXPECT_FALSE(h.can_redo());
  }
}

// Undo and redo give every control's parameter back, not only the text it shows.
TEST(ParamHistory, UndoAndRedoGiveBackEveryControlsParameter) {
  for (const ControlEntry& c : control_table()) {
    SCOPED_TRACE(c.word);
    Process s;
    ParamHistory h;
    h.start(s.m, s.p);
    const double before = c.get(s.m);
    s.p.step(c.id, +1);
    const double after = c.get(s.m);
    ASSERT_NE(after, before);
    ASSERT_TRUE(h.commit(s.m, s.p, c.word));
    EXPECT_EQ(h.undo(s.m, s.p), c.word);
    EXPECT_EQ(c.get(s.m), before);
    EXPECT_EQ(h.redo(s.m, s.p), c.word);
    EXPECT_EQ(c.get(s.m), after);
  }
}

TEST(ParamHistory, ANewChangeDropsWhatWasUndone) {
  Process s;
  ParamHistory h;
  h.start(s.m, s.p);
  for (const char* v : {"100", "200", "300"}) {
    s.p.set_text(Ctl::I_ind, v);
    h.commit(s.m, s.p, std::string("I_ind ") + v);
  }
  EXPECT_EQ(h.undo(s.m, s.p), "I_ind 300");
  EXPECT_EQ(h.undo(s.m, s.p), "I_ind 200");
  EXPECT_EQ(s.m.I_ind, 100);
  s.p.set_text(Ctl::nu_ind, "5");
  h.commit(s.m, s.p, "nu_ind");
  EXPECT_FALSE(h.can_redo());
  EXPECT_EQ(h.redo(s.m, s.p), "");
  EXPECT_EQ(h.undo(s.m, s.p), "nu_ind");
  EXPECT_EQ(h.undo(s.m, s.p), "I_ind 100");
  EXPECT_EQ(s.m.I_ind, 500);
  EXPECT_FALSE(h.can_undo());
  EXPECT_EQ(h.undo(s.m, s.p), "");
  // a run's start rounds to the shown decimals: settled, not undoable
  s.p.set_text(Ctl::gKA, "0.123");
  h.commit(s.m, s.p, "gKA");
  show_parameters(s.m, s.p);
  h.settle(s.m, s.p);
  EXPECT_EQ(h.undo(s.m, s.p), "gKA");
  EXPECT_EQ(s.p.text(Ctl::gKA), "4.36");
}

}  // namespace
}  // namespace rdsim
