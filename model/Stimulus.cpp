#include "model/Stimulus.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include "model/Model.h"

namespace rdsim {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// A pulse shorter than this, with nu_ind > 0, turns the stimulus into a train of pulses.
constexpr double kLongestTrainPulse = 0.005;  // s
constexpr std::int64_t kLastTrainPulse = 10;  // pulses 0..10

}  // namespace

double stimulus_current(const Model& m) {
  // pA per Square to mA/cm². Square = 0 is a division by zero that ends the run.
  const double i0 = m.I_ind / (m.Square * 1e9);
  const double t = m.t;

  if (m.nu_ind > 0 && m.t_ind < kLongestTrainPulse) {
    // Eleven pulses, each at the start of a period 1/nu_ind; the windows play no part.
    // After the eleventh period there is no pulse; deciding that first also keeps the
    // conversion below inside the range of a 64-bit integer, whatever t * nu_ind is.
    const double periods = t * m.nu_ind;
    if (!(periods < kLastTrainPulse + 1) || periods <= -9e18) return 0;
    const std::int64_t k = static_cast<std::int64_t>(periods);
    const double t_k = k / m.nu_ind;
    return (t > t_k && t < t_k + m.t_ind && k <= kLastTrainPulse) ? i0 : 0;
  }

  // First window closed at its end, second one open at its end.
  const bool on = (t > 0 && t <= m.t_ind) || (t > m.t0s2 && t < m.t0s2 + m.t_ind);
  if (!on) return 0;
  if (m.nu_ind == 0) return i0;
  if (m.nu_ind > 0) return i0 * std::sin(kTwoPi * m.nu_ind * t);
  // Instantaneous frequency |nu_ind|*t/5, rising from 0 at t = 0.
  return i0 * std::sin(kTwoPi * std::fabs(m.nu_ind) * t * t / 10);
}

}  // namespace rdsim
