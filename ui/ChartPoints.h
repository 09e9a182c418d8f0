// The points of the charts that programs without windows draw offscreen, toolkit-free so that a
// program can collect them without loading the toolkit.
#pragma once

namespace rdsim {

// One point of the main chart.
struct TimePoint {
  double t_ms;
  double nu_Hz;
  double V_mV;
};

// The "xThr" marker of the phase-space chart.
struct MarkerPoint {
  bool placed = false;
  double x_ms = 0;
  double y = 0;
};

}  // namespace rdsim
