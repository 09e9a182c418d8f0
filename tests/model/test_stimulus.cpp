// Stimulus current: the two windows, the sine modulations and the pulse train.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "model/Faults.h"
#include "model/Model.h"
#include "model/Stimulus.h"
#include "support/TestSupport.h"

namespace rdsim {
namespace {

// Drives stimulus_current through its modes and compares the result with values worked out by
// hand. stimulus_model builds a Model with a known amplitude, at() moves its clock and reads the
// current, and check() runs one table row on a fresh Model. The sign of nu_ind and the pulse
// length t_ind pick the mode: zero gives a constant current, negative a rising sine, positive a
// plain sine or, for pulses shorter than 5 ms, a pulse train. Times are in seconds and frequencies
// in Hz.
constexpr double kPi = std::numbers::pi;

// 400 pA over 2e-5 cm²: 0.02 mA/cm².
constexpr double kI0 = 0.02;

// The amplitude is fixed so that 400 pA = 400e-9 mA over 2e-5 cm² gives kI0; fields not set here
// keep their values from started_model.
Model stimulus_model(double t_ind, double t0s2, double nu_ind) {
  Model m = test::started_model();
  m.I_ind = 400;
  m.Square = 2e-5;
  m.t_ind = t_ind;
  m.t0s2 = t0s2;
  m.nu_ind = nu_ind;
  return m;
}

// Leaves m.t changed but no other field, so one Model can be swept through time.
double at(Model& m, double t) {
  m.t = t;
  return stimulus_current(m);
}

TEST(Stimulus, AmplitudeIsPicoamperesPerArea) {
  Model m = stimulus_model(0.5, 0, 0);
  EXPECT_DOUBLE_EQ(at(m, 0.01), kI0);
  m.I_ind = 500;  // the defaults: 500 pA over the Tarn cell's 0.000527 cm²
  m.Square = 0.000527;
  EXPECT_DOUBLE_EQ(at(m, 0.01), 500e-9 / 0.000527);
}

struct Case {
  const char* what;
  double t_ind, t0s2, nu_ind;
  double t;
  double expected;  // in units of kI0
};

void check(const Case& c) {
  SCOPED_TRACE(c.what);
  Model m = stimulus_model(c.t_ind, c.t0s2, c.nu_ind);
  // The tolerance scales with the amplitude, since sine values carry rounding error.
  EXPECT_NEAR(at(m, c.t), c.expected * kI0, 1e-12 * kI0) << "t=" << c.t;
}

// The edges differ: the first window is (0, t_ind], the second (t0s2, t0s2 + t_ind) with both ends
// open.
TEST(Stimulus, Windows) {
  // The second window's end is written 0.2 + 0.1 because that sum rounds to slightly more than the
  // literal 0.3, which would still lie inside.
  const Case cases[] = {
      {"t = 0", 0.1, 0, 0, 0, 0},
      {"inside the first window", 0.1, 0, 0, 0.05, 1},
      {"end of the first window is inside", 0.1, 0, 0, 0.1, 1},
      {"after the first window", 0.1, 0, 0, 0.1000001, 0},
      {"negative time", 0.1, 0, 0, -0.01, 0},
      {"between the windows", 0.1, 0.2, 0, 0.15, 0},
      {"start of the second window is outside", 0.1, 0.2, 0, 0.2, 0},
      {"inside the second window", 0.1, 0.2, 0, 0.25, 1},
      {"just before the end of the second window", 0.1, 0.2, 0, 0.2999999, 1},
      {"end of the second window is outside", 0.1, 0.2, 0, 0.2 + 0.1, 0},
      {"overlapping windows", 0.1, 0.05, 0, 0.12, 1},
      {"second window before t = 0", 0.1, -0.5, 0, -0.45, 1},
  };
  for (const Case& c : cases) check(c);
}

// With t0s2 = 0 both windows cover the same times, so adding them up would double the current.
TEST(Stimulus, SecondWindowAtZeroAddsNothing) {
  for (const double nu : {0.0, 10.0, -30.0}) {
    Model both = stimulus_model(0.1, 0, nu);
    Model first_only = stimulus_model(0.1, 1e6, nu);  // second window far away
    // From -10 ms to 150 ms: before, inside and after the 0.1 s window.
    for (int i = -10; i <= 150; ++i) {
      const double t = i * 0.001;
      EXPECT_EQ(at(both, t), at(first_only, t)) << "nu=" << nu << " t=" << t;
    }
  }
}

// The sine's phase is 2 pi nu t: at 10 Hz, 0.025 s gives pi/2 and 0.075 s gives 3 pi/2, hence 1
// and -1. In the second window the phase still counts from t = 0, not from the window's start.
TEST(Stimulus, Modulations) {
  const Case cases[] = {
      {"sine, peak", 0.5, 0, 10, 0.025, 1},
      {"sine, negative half-wave", 0.5, 0, 10, 0.075, -1},
      {"sine, outside the windows", 0.5, 0, 10, 0.525, 0},
      {"sine with a pulse of exactly 5 ms", 0.005, 0, 50, 0.004, std::sin(2 * kPi * 50 * 0.004)},
      {"rising sine: sin(2 pi |nu| t^2 / 10)", 0.5, 0, -20, 0.3,
       std::sin(2 * kPi * 20 * 0.09 / 10)},
      {"rising sine after the window", 0.5, 0, -2.5, 1.0, 0},
      {"rising sine at its first peak", 2.0, 0, -2.5, 1.0, 1},
      {"rising sine, second window", 0.1, 0.3, -40, 0.35,
       std::sin(2 * kPi * 40 * 0.35 * 0.35 / 10)},
      {"rising sine, outside the windows", 0.1, 0.3, -40, 0.2, 0},
  };
  for (const Case& c : cases) check(c);
}

TEST(Stimulus, PulseTrain) {
  // nu_ind = 100 Hz, 1-ms pulses: (k/100, k/100 + 0.001) for k = 0..10, whatever the windows.
  const Case cases[] = {
      {"first pulse", 0.001, 0, 100, 0.0005, 1},
      {"start of a pulse", 0.001, 0, 100, 0.01, 0},
      {"second pulse, outside the windows", 0.001, 0, 100, 0.0105, 1},
      {"between pulses", 0.001, 0, 100, 0.0115, 0},
      {"sixth pulse", 0.001, 0, 100, 0.0504, 1},
      {"eleventh pulse", 0.001, 0, 100, 0.1005, 1},
      {"no twelfth pulse", 0.001, 0, 100, 0.1105, 0},
      {"long after", 0.001, 0, 100, 3.0005, 0},
      // t * nu_ind far beyond a 64-bit integer: no pulse, and no out-of-range conversion
      // (the sanitizer build checks that).
      {"frequency of 1e20 Hz", 0.001, 0, 1e20, 1, 0},
      {"frequency of 1e300 Hz", 0.001, 0, 1e300, 0.5, 0},
      {"just before the twelfth period", 0.001, 0, 100, 0.10999, 0},
      {"t = 0", 0.001, 0, 100, 0, 0},
      {"no modulation", 0.004, 0, 50, 0.002, 1},  // the sine would be 0.59 here
      {"second window plays no part", 0.001, 0.2, 100, 0.2005, 0},
      {"empty pulses", 0, 0, 100, 0.0005, 0},
      {"negative pulse length", -0.001, 0, 100, 0.0005, 0},
  };
  for (const Case& c : cases) check(c);
}

TEST(Stimulus, PulseTrainHasElevenPulses) {
  Model m = stimulus_model(0.001, 0, 100);
  int pulses = 0;
  bool was_on = false;
  // The 0.05 ms offset keeps samples off the pulse edges, which lie on whole milliseconds, and
  // each 1 ms pulse gets ten samples. Two seconds span 200 periods, so a train that went on would
  // be counted.
  for (int i = 0; i <= 20000; ++i) {  // 0..2 s in steps of 0.1 ms
    const double s = at(m, i * 0.0001 + 0.00005);
    EXPECT_TRUE(s == 0 || s == kI0) << s;
    // Counts off-to-on changes, so the samples within one pulse add a single count.
    if (s != 0 && !was_on) ++pulses;
    was_on = s != 0;
  }
  EXPECT_EQ(pulses, 11);
}

TEST(Stimulus, NoPulseLengthMeansNoCurrent) {
  for (const double t_ind : {0.0, -0.002}) {
    Model m = stimulus_model(t_ind, 0, 100);
    // The step does not divide the 10 ms period, so samples fall at shifting phases; they run to
    // 0.1234 s, past the start of the eleventh pulse at 0.1 s.
    for (int i = 0; i <= 2000; ++i) EXPECT_EQ(at(m, i * 0.0000617), 0) << t_ind << ' ' << i;
  }
}

TEST(Stimulus, NoAmplitudeMeansNoCurrent) {
  // One row each for constant current, sine, rising sine, pulse train and two windows.
  const double modes[][3] = {// t_ind, t0s2, nu_ind
                             {0.5, 0, 0},
                             {0.5, 0, 10},
                             {0.5, 0, -20},
                             {0.001, 0, 100},
                             {0.1, 0.2, 0}};
  for (const auto& mode : modes) {
    Model m = stimulus_model(mode[0], mode[1], mode[2]);
    m.I_ind = 0;
    for (const double t : {0.0, 0.0005, 0.025, 0.075, 0.25, 0.6}) EXPECT_EQ(at(m, t), 0);
  }
}

TEST(Stimulus, ZeroAreaIsDivisionByZero) {
  Model m = stimulus_model(0.5, 0, 0);
  m.Square = 0;
  // Inside the first window, where the amplitude is needed.
  m.t = 0.01;
  // volatile makes the compiler keep the store, so the division's result counts as used.
  volatile double s = 0;
  try {
    // Without the traps, the division would quietly yield infinity.
    run_trapped([&] { s = stimulus_current(m); });
    FAIL() << "no fault, got " << s;
  } catch (const FloatingPointFault& e) {
    EXPECT_EQ(std::string(e.what()), "Floating point division by zero");
  }
}

}  // namespace
}  // namespace rdsim
