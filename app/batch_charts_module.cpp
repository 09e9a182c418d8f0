// The module rdsim-batch loads to draw its charts (--png, --png-phase) offscreen.
#include "app/BatchCharts.h"
#include "ui/graph_0d.h"

extern "C" __attribute__((visibility("default"))) int rdsim_batch_draw_charts_v2(
    const rdsim::BatchChartRequest* r) {
  int failed = 0;
  rdsim::ensure_chart_application();
  if (!r->png.empty() && !rdsim::save_main_chart_png(r->png, *r->points))
    failed |= rdsim::kMainChartFailed;
  if (!r->png_phase.empty() && !rdsim::save_phase_charts_png(r->png_phase, *r->model, r->marker))
    failed |= rdsim::kPhaseChartsFailed;
  return failed;
}
