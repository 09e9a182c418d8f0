// The chart output of rdsim-batch (--png, --png-phase). The drawing needs the toolkit, so it
// lives in a module of its own ("rdsim-batch-charts.so") that is loaded only when a picture is
// asked for: a run without pictures loads no toolkit library.
#pragma once

#include <string>
#include <vector>

#include "ui/ChartPoints.h"

namespace rdsim {

struct Model;

// What to draw. An empty file name: that picture is not drawn.
struct BatchChartRequest {
  std::string png;        // the main chart
  std::string png_phase;  // the two phase-space charts
  // The main chart's points; those with a nu_direct_Hz (not NaN) also draw "nu direct".
  const std::vector<TimePoint>* points = nullptr;
  const Model* model = nullptr;
  MarkerPoint marker;
};

// Result bits of the module's entry point.
inline constexpr int kMainChartFailed = 1;
inline constexpr int kPhaseChartsFailed = 2;

// The module's entry point: int rdsim_batch_draw_charts(const BatchChartRequest*), returning
// the result bits; the version makes sure that both sides agree on the request.
inline constexpr const char* kBatchChartsEntry = "rdsim_batch_draw_charts_v2";
inline constexpr const char* kBatchChartsModule = "rdsim-batch-charts.so";
using BatchChartsEntry = int (*)(const BatchChartRequest*);

// Loads the module and draws; returns the result bits. When the module cannot be loaded,
// returns both bits and says why in `error`.
int draw_batch_charts(const BatchChartRequest& request, std::string& error);

}  // namespace rdsim
