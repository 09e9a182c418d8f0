// The points of the charts that programs without windows draw offscreen, toolkit-free so that a
// program can collect them without loading the toolkit.
#pragma once

#include <limits>

namespace rdsim {

// One point of the main chart.
struct TimePoint {
  double t_ms;
  double nu_Hz;
  double V_mV;
  double nu_fired_Hz = 0;  // "nu fired": the flux that fired in the step
  // "nu direct": the direct simulation's smoothed rate; NaN where none ran.
  double nu_direct_Hz = std::numeric_limits<double>::quiet_NaN();
};

// The "xThr" marker of the phase-space chart.
struct MarkerPoint {
  bool placed = false;
  double x_ms = 0;
  double y = 0;
};

}  // namespace rdsim
