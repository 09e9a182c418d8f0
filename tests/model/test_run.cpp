// The run driver: step order, step count, time accumulation, re-entrancy and faults.
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <functional>
#include <thread>

#include "kinetics/Kinetics.h"
#include "model/Faults.h"
#include "model/Model.h"
#include "model/Numerics.h"
#include "model/Run.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

// A started model of a type whose threshold needs no data file.
Model passive_model(int n_steps) {
  Model m = test::started_model();
  set_HH_type(m, "Passive");
  apply_preset(m);
  m.n_steps = n_steps;
  return m;
}

// Records calls and runs an action at a chosen event-processing point.
class ScriptedHooks : public test::RecordingHooks {
 public:
  std::function<void(Model&, int)> on_events;  // (model, how many process_events so far)
  int events = 0;
  void process_events(Model& m) override {
    RecordingHooks::process_events(m);
    ++events;
    if (on_events) on_events(m, events);
  }
};

TEST(RunDriver, StepOrderAndCount) {
  Model m = passive_model(3);
  test::RecordingHooks hooks;
  run_simulation(m, hooks);
  std::vector<std::string> order;
  for (const auto& c : hooks.calls) order.push_back(c.what);
  const std::vector<std::string> expected = {
      "show_parameters",
      "plot_profiles",  // the initial profiles of step 1
      "plot_time_point", "process_events", "plot_profiles", "process_events",
      "plot_time_point", "process_events", "plot_profiles", "process_events",
      "plot_time_point", "process_events", "plot_profiles", "process_events"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(m.step_count, 3);
}

TEST(RunDriver, TimeIsAccumulatedByAddition) {
  Model m = passive_model(1000);
  test::RecordingHooks hooks;
  run_simulation(m, hooks);
  double t = 0;
  for (int k = 0; k < 1000; ++k) t = t + 0.0001;
  EXPECT_EQ(m.t, t);  // the sum, not 1000 * dt
  EXPECT_NEAR(m.t, 0.1, 1e-12);
  EXPECT_EQ(m.step_count, 1000);
  ASSERT_EQ(hooks.nu.size(), 1000u);
  EXPECT_EQ(hooks.calls[2].t, 0.0001);  // first point at t = dt
}

TEST(RunDriver, AtLeastOneStep) {
  for (int n : {0, -5, 1}) {
    Model m = passive_model(n);
    test::RecordingHooks hooks;
    run_simulation(m, hooks);
    EXPECT_EQ(m.step_count, 1) << n;
  }
}

TEST(RunDriver, StepsReadAfreshAtEveryTest) {
  Model m = passive_model(1000);
  ScriptedHooks hooks;
  hooks.on_events = [](Model& mm, int) {
    if (mm.step_count == 3) mm.n_steps = 5;
  };
  run_simulation(m, hooks);
  EXPECT_EQ(m.step_count, 5);
}

// "Run" pressed inside the event processing of step 4: the nested run does all its steps from
// t = dt, then the interrupted run finishes its step and ends.
TEST(RunDriver, NestedRunEndsTheInterruptedOne) {
  Model m = passive_model(10);
  ScriptedHooks hooks;
  bool nested = false;
  hooks.on_events = [&](Model& mm, int) {
    if (!nested && mm.step_count == 4) {
      nested = true;
      run_simulation(mm, hooks);
    }
  };
  run_simulation(m, hooks);
  int points = 0;
  for (const auto& c : hooks.calls) points += c.what == "plot_time_point";
  EXPECT_EQ(points, 4 + 10);
  EXPECT_EQ(m.step_count, 10);
  EXPECT_NEAR(m.t, 0.001, 1e-15);
  // After the nested run, the interrupted step only redraws and processes events.
  const auto& last = hooks.calls;
  ASSERT_GE(last.size(), 2u);
  EXPECT_EQ(last[last.size() - 2].what, "plot_profiles");
  EXPECT_EQ(last.back().what, "process_events");
}

// A stop request ends the run after the step in progress, keeping everything it wrote.
TEST(RunDriver, StopEndsTheRunAfterTheStep) {
  Model m = passive_model(100);
  ScriptedHooks hooks;
  hooks.on_events = [](Model& mm, int events) {
    if (events == 7) request_stop(mm);  // the first event processing of step 4
  };
  request_stop(m);  // a request left from before is cleared when the run starts
  run_simulation(m, hooks);
  EXPECT_TRUE(m.run_stopped);
  EXPECT_EQ(m.step_count, 4);
  EXPECT_NEAR(m.t, 0.0004, 1e-15);
  EXPECT_EQ(hooks.nu.size(), 4u);
  // the step in progress finished: its profiles were drawn and events processed
  EXPECT_EQ(hooks.calls.back().what, "process_events");
  EXPECT_EQ(hooks.calls[hooks.calls.size() - 2].what, "plot_profiles");

  // The next run is whole again.
  hooks.on_events = nullptr;
  run_simulation(m, hooks);
  EXPECT_FALSE(m.run_stopped);
  EXPECT_EQ(m.step_count, 100);
}

// A stop during a nested run ends it and the run it is nested in.
TEST(RunDriver, StopDuringANestedRunEndsBoth) {
  Model m = passive_model(50);
  ScriptedHooks hooks;
  int outer_points = -1;
  hooks.on_events = [&](Model& mm, int) {
    if (mm.run_depth == 1 && mm.step_count == 3 && outer_points < 0) {
      outer_points = static_cast<int>(hooks.nu.size());
      run_simulation(mm, hooks);
      EXPECT_TRUE(mm.run_stopped);
      EXPECT_EQ(mm.step_count, 6);
    } else if (mm.run_depth == 2 && mm.step_count == 6) {
      request_stop(mm);
    }
  };
  run_simulation(m, hooks);
  EXPECT_EQ(outer_points, 3);
  EXPECT_TRUE(m.run_stopped);
  EXPECT_EQ(m.run_depth, 0);
  EXPECT_EQ(m.step_count, 6);
  EXPECT_EQ(hooks.nu.size(), 3u + 6u);  // the outer run added no point after the nested one
}

// From another thread, while the run goes on.
TEST(RunDriver, StopFromAnotherThread) {
  Model m = passive_model(100000);
  ScriptedHooks hooks;
  std::atomic<bool> started{false};
  hooks.on_events = [&](Model&, int) { started = true; };
  std::thread stopper([&] {
    while (!started) std::this_thread::yield();
    request_stop(m);
  });
  run_simulation(m, hooks);
  stopper.join();
  EXPECT_TRUE(m.run_stopped);
  EXPECT_LT(m.step_count, 100000);
  EXPECT_GE(m.step_count, 1);
}

// A fault in a nested run is reported once, where it happened.
TEST(Faults, NestedRunFaultSaysWhereOnce) {
  Model m = passive_model(10);
  ScriptedHooks hooks;
  hooks.on_events = [&](Model& mm, int) {
    if (mm.run_depth == 1 && mm.step_count == 2) {
      mm.Square = 0;
      run_simulation(mm, hooks);
    }
  };
  try {
    run_simulation(m, hooks);
    FAIL() << "no fault";
  } catch (const FloatingPointFault& f) {
    EXPECT_STREQ(f.what(), "Floating point division by zero\nat t = 0.1000 ms, step 1");
  }
  EXPECT_EQ(m.run_depth, 0);
}

TEST(RunDriver, ShowParametersComesFirstAndRoundsTheRun) {
  Model m = passive_model(2);
  ScriptedHooks hooks;
  struct Rounding : ScriptedHooks {
    void show_parameters(Model& mm) override {
      ScriptedHooks::show_parameters(mm);
      mm.n_steps = 4;  // what the t_end control would set
    }
  } rounding;
  run_simulation(m, rounding);
  EXPECT_EQ(m.step_count, 4);
}

TEST(RestBalance, Passive) {
  Model m = passive_model(1);
  m.g_act0 = 9;
  init_run(m);
  EXPECT_EQ(m.FRT, 0.037557035234365085);
  EXPECT_EQ(m.g_act0, 0);
  EXPECT_EQ(m.gL, m.C_membr / m.tau_m);
  EXPECT_EQ(m.VL, m.Vrest);
}

// At Vrest the leak cancels the K delayed-rectifier, M and AHP currents.
TEST(RestBalance, ActiveTypes) {
  for (const char* type : {"Calmar", "Destexhe", "Chow", "Tarn"}) {
    SCOPED_TRACE(type);
    Model m = test::started_model();
    set_HH_type(m, type);
    apply_preset(m);
    const double gL_before = m.gL;
    const double tau_before = m.tau_m;
    init_run(m);
    EXPECT_GT(m.g_act0, 0);
    if (m.rest_mode == 2) {
      EXPECT_DOUBLE_EQ(m.gL, m.C_membr / tau_before - m.g_act0);
      EXPECT_EQ(m.tau_m, tau_before);
    } else {
      EXPECT_EQ(m.gL, gL_before);
      EXPECT_DOUBLE_EQ(m.tau_m, m.C_membr / (m.g_act0 + gL_before));
    }
    // The gates sit at rest, so one more current evaluation at Vrest changes nothing.
    Model probe = m;
    const double s = -I_K(probe, m.Vrest) - I_M(probe, m.Vrest, 0) - I_AHP(probe, m.Vrest, 0);
    EXPECT_NEAR(m.gL * (m.Vrest - m.VL), s, 1e-15);
  }
}

TEST(RestBalance, TarnFrtBeforeFirstRun) {
  Model m = test::started_model();
  EXPECT_EQ(m.FRT, 0);
  init_run(m);
  EXPECT_EQ(m.FRT, 0.037557035234365085);
}

// Faults end the run where they happen; what was written before stays; the next run is fresh.
TEST(Faults, TauZeroEndsTheRunAtTheRestBalance) {
  Model m = passive_model(10);
  m.tau_m = 0;
  m.gL = 0.123;
  m.t = 7;
  test::RecordingHooks hooks;
  try {
    run_simulation(m, hooks);
    FAIL() << "no fault";
  } catch (const FloatingPointFault& f) {
    EXPECT_STREQ(f.what(), "Floating point division by zero\nat the start of the run, before step 1");
    EXPECT_EQ(f.fault(), "Floating point division by zero");
  }
  EXPECT_EQ(m.FRT, 0.037557035234365085);  // written before the fault
  EXPECT_EQ(m.gL, 0.123);                   // the faulting assignment never happened
  EXPECT_EQ(m.t, 7);                        // the steps never started
  EXPECT_EQ(m.step_count, 0);

  m.tau_m = 0.0144;
  run_simulation(m, hooks);
  EXPECT_EQ(m.step_count, 10);
}

TEST(Faults, SquareZeroEndsTheRunInTheStimulus) {
  Model m = passive_model(10);
  m.Square = 0;
  m.I_stim = 42;
  test::RecordingHooks hooks;
  EXPECT_THROW(
      {
        try {
          run_simulation(m, hooks);
        } catch (const FloatingPointFault& f) {
          // the fault, then where in the run
          EXPECT_STREQ(f.what(), "Floating point division by zero\nat t = 0.1000 ms, step 1");
          throw;
        }
      },
      FloatingPointFault);
  EXPECT_EQ(m.step_count, 1);
  EXPECT_EQ(m.t, 0.0001);
  EXPECT_EQ(m.V[0], m.Vreset);     // voltage_step got this far
  EXPECT_EQ(m.I_stim, 42);         // but no further
  EXPECT_EQ(m.V[m.Nts], m.Vrest);  // cell Nts was not moved
  for (const auto& c : hooks.calls) EXPECT_NE(c.what, "plot_time_point");
}

TEST(Faults, TrapsNameTheFault) {
  struct Case {
    std::function<double()> op;
    const char* report;
  };
  volatile double zero = 0;
  const Case cases[] = {
      {[&] { return relax_factor(0.0001, zero); }, "Floating point division by zero"},
      {[&] { return std::sqrt(zero - 1); }, "Invalid floating point operation"},
      {[&] { return lin_exp(8000, 9); }, "Floating point overflow"},  // overflow inside exp
      {[&] { return 1e300 * (1e300 + zero); }, "Floating point overflow"},
  };
  for (const Case& c : cases) {
    double out = 5;
    try {
      run_trapped([&] { out = c.op(); });
      ADD_FAILURE() << "no fault for " << c.report;
    } catch (const FloatingPointFault& f) {
      EXPECT_STREQ(f.what(), c.report);
    }
    EXPECT_EQ(out, 5);  // the result was never written
  }
}

TEST(Faults, UnderflowIsNotAFault) {
  volatile double big = 1000;
  double out = 1;
  EXPECT_NO_THROW(run_trapped([&] { out = std::exp(-big) * 1e-300; }));
  EXPECT_EQ(out, 0);
}

TEST(Faults, NestedTrappedCallsRestoreTheOuterState) {
  volatile double zero = 0;
  volatile double sink = 0;
  bool inner_caught = false;
  EXPECT_THROW(run_trapped([&] {
                 try {
                   run_trapped([&] { sink = 1 / zero; });
                 } catch (const FloatingPointFault&) {
                   inner_caught = true;
                 }
                 sink = 2 / zero;  // the outer traps are on again
               }),
               FloatingPointFault);
  EXPECT_TRUE(inner_caught);
  // Outside any trapped call nothing traps.
  sink = 1 / zero;
  EXPECT_TRUE(std::isinf(sink));
}

}  // namespace
}  // namespace rdsim
