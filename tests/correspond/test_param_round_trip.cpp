// A saved parameter file reproduces the run that saved it bit for bit: random parameter sets
// of every type, typed with every digit a double holds, saved before and after a run, loaded
// into a fresh start-up and run again.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "correspond/StartedPanel.h"
#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/RunHooks.h"
#include "ui/correspond/Correspond.h"
#include "files/NumberText.h"
#include "files/ParamFile.h"

namespace rdsim {
namespace {

using test::Started;

// What a run leaves: nu and the potential of cell Nts at every step, and how it ended.
struct Trace {
  std::vector<double> nu, V;
  std::string error;
  bool operator==(const Trace&) const = default;
};

void PrintTo(const Trace& t, std::ostream* os) {
  *os << t.nu.size() << " steps, nu at the end " << (t.nu.empty() ? 0.0 : t.nu.back())
      << (t.error.empty() ? "" : ", error: " + t.error);
}

class Recorder : public RunHooks {
 public:
  Recorder(Panel& p, Trace& t) : p_(p), t_(t) {}
  void show_parameters(Model& m) override { rdsim::show_parameters(m, p_); }
  void plot_time_point(Model& m) override {
    t_.nu.push_back(m.nu);
    t_.V.push_back(m.V[static_cast<std::size_t>(m.Nts < 0 ? 0 : m.Nts > kMaxNts ? kMaxNts : m.Nts)]);
  }

 private:
  Panel& p_;
  Trace& t_;
};

Trace run(Started& s) {
  Trace t;
  Recorder rec(s.p, t);
  try {
    run_simulation(s.m, rec);
  } catch (const ModelError& e) {
    t.error = e.what();
  }
  s.m.hooks = nullptr;
  return t;
}

Trace loaded_run(const std::string& json) {
  Started s;
  load_param_text(s.m, s.p, json, "saved.json");
  return run(s);
}

// A text for a control near its preset value, with all the digits of a random double; some
// sit just below a half, where the control's rounding to its decimals turns.
std::string random_text(const ControlEntry& c, double preset_shown, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> spread(0.9, 1.1);
  double v = preset_shown == 0 ? std::uniform_real_distribution<double>(0, 1)(rng)
                               : preset_shown * spread(rng);
  if (std::bernoulli_distribution(0.25)(rng)) {
    const double unit = c.decimals == 0 ? 1 : c.decimals == 2 ? 0.01 : 0.0001;
    v = std::nextafter((std::floor(v / unit) + 0.5) * unit, 0.0);
  }
  return shortest_text(v);
}

TEST(ParamFileRoundTrip, SavedFileReproducesTheRunBitForBit) {
  std::mt19937_64 rng(20261216);
  for (const char* type : kTypeNames) {
    for (int set = 0; set < 8; ++set) {
      SCOPED_TRACE(std::string(type) + " set " + std::to_string(set));
      Started a;
      ASSERT_TRUE(select_neuron_type(a.m, a.p, type));
      std::string typed;
      for (const ControlEntry& c : control_table()) {
        if (c.id == Ctl::dt || c.id == Ctl::t_end) continue;  // runs of a few ms
        if (std::bernoulli_distribution(0.5)(rng)) continue;  // half the presets kept
        const std::string text = random_text(c, a.p.value(c.id), rng);
        a.p.set_text(c.id, text);
        typed += std::string(c.word) + "=" + text + " ";
      }
      a.p.set_text(Ctl::t_end, "3");
      if (std::bernoulli_distribution(0.5)(rng)) a.p.set_checked(Box::TVD, !a.p.checked(Box::TVD));
      SCOPED_TRACE(typed);
      const std::string before = param_file_to_json(a.m, a.p);
      const Trace first = run(a);
      const std::string after = param_file_to_json(a.m, a.p);
      EXPECT_EQ(loaded_run(before), first) << before;
      EXPECT_EQ(loaded_run(after), first) << after;
    }
  }
}

// Runs in a row: a run that starts from the last one's end (as runs do by default) of a Tarn
// population differs from the first, since its reset cell takes its gates from where the last
// run's flux peaked; start_as_saved, as the front ends call it before a run while
// "Start from the last run's end" is unticked, gives exactly the run of the saved file in a
// fresh start-up, after any number of runs and for every type.
TEST(ParamFileRoundTrip, AStartAsSavedIsTheSavedFilesRun) {
  {
    Started tarn;
    tarn.p.set_text(Ctl::t_end, "40");
    const Trace first = run(tarn);
    EXPECT_NE(run(tarn), first);
    start_as_saved(tarn.m, tarn.p);
    EXPECT_EQ(run(tarn), first);
  }
  std::mt19937_64 rng(20261231);
  for (const char* type : kTypeNames) {
    for (int set = 0; set < 3; ++set) {
      SCOPED_TRACE(std::string(type) + " set " + std::to_string(set));
      Started a;
      ASSERT_TRUE(select_neuron_type(a.m, a.p, type));
      for (const ControlEntry& c : control_table()) {
        if (c.id == Ctl::dt || c.id == Ctl::t_end || std::bernoulli_distribution(0.5)(rng)) continue;
        a.p.set_text(c.id, random_text(c, a.p.value(c.id), rng));
      }
      a.p.set_text(Ctl::t_end, "40");  // past the first spikes
      const Trace first = run(a);
      (void)run(a);  // from the end of the first
      // (a run refused before its first step counts none)
      if (first.error.empty()) {
        EXPECT_EQ(a.m.runs_done, 2);
      }
      const std::string saved = param_file_to_json(a.m, a.p);
      start_as_saved(a.m, a.p);
      EXPECT_EQ(a.m.runs_done, 0);
      EXPECT_EQ(a.m.data_dir, RDSIM_SOURCE_DIR "/data");  // the front end's, kept
      const Trace afresh = run(a);
      EXPECT_EQ(afresh, loaded_run(saved)) << saved;
      EXPECT_EQ(afresh, first);
    }
  }
}

// Values typed with more digits than the control shows: the run that follows rounds them to
// the shown decimals (it writes every parameter into its control first), and so does the file.
TEST(ParamFileRoundTrip, ValuesTypedWithMoreDigitsThanShown) {
  struct Case {
    Ctl c;
    const char* typed;
    const char* saved;
  };
  const Case cases[] = {{Ctl::I_ind, "123.49999999999999", "\"I_ind\": 123,"},
                        {Ctl::Vrest, "-65.704999999999998", "\"Vrest\": -65.7,"},
                        {Ctl::Nts, "99.499999999999986", "\"Nts\": 99,"},
                        {Ctl::dt, "0.10004999999999999", "\"dt\": 0.1,"},
                        {Ctl::gKA, "4.3650000000000002", "\"gKA\": 4.37,"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    Started a;
    a.p.set_text(Ctl::t_end, "3");
    a.p.set_text(k.c, k.typed);
    const std::string saved = param_file_to_json(a.m, a.p);
    EXPECT_NE(saved.find(k.saved), std::string::npos) << saved;
    EXPECT_EQ(loaded_run(saved), run(a));
  }
}

}  // namespace
}  // namespace rdsim
