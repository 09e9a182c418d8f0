// The charts of the main and phase-space windows: how they are built, what a run step puts into
// them, and how often they are repainted. The same code draws the charts offscreen into PNG
// files for rdsim-batch.
#pragma once

#include <algorithm>

#include <QColor>
#include <QElapsedTimer>
#include <QString>
#include <string>
#include <vector>

#include "files/CsvExport.h"
#include "ui/ChartPoints.h"

class QCustomPlot;
class QCPAbstractPlottable;
class QCPAxis;
class QCPGraph;
class QCPItemText;
class QLabel;

namespace rdsim {

struct Model;

// When the windows are repainted during a run. The time course goes into the series at every
// step, the profiles only for a repaint; the screen is repainted at most at display rate (every
// 16 ms), and rarely enough that repainting takes at most about a twenty-sixth of the run's
// time: after a repaint that cost D, the next waits at least 25·D. A slow display thus shows
// fewer frames instead of slowing the model down. The first repaint of a run comes 0.1 s after
// its start (the status bar and the Stop button say at once that it runs), so a run shorter
// than that is drawn once, at its end. Times are read by the caller from one steady clock, in ns.
class FrameClock {
 public:
  static constexpr qint64 kMinIntervalNs = 16'000'000;
  static constexpr qint64 kFirstFrameNs = 100'000'000;
  static constexpr int kCostFactor = 25;

  // True when a repaint is due at now_ns.
  [[nodiscard]] bool due(qint64 now_ns) const { return now_ns >= due_ns_; }
  // Call after a repaint that ended at end_ns and took cost_ns.
  void drawn(qint64 end_ns, qint64 cost_ns);
  // A run starts at now_ns: its first repaint comes kFirstFrameNs later, whatever the last
  // repaint of the run before cost.
  void run_started(qint64 now_ns) { due_ns_ = now_ns + kFirstFrameNs; }

 private:
  qint64 due_ns_ = 0;  // when the next repaint is due
  qint64 wait_ns_ = kMinIntervalNs;
};

// "t=" and the time in ms, "%7.2f" (the field grows, nothing is cut), " ms".
[[nodiscard]] QString time_caption(double t_s);

// Chart4 of the main window: "nu" (Series4, left axis, Hz) and "V0_ph[Nts]" (Series5, right axis,
// mV) against t in ms. The points of a series keep their order: a point that does not lie to
// the right of the previous one (a new run without "Clear") starts a new segment, drawn as a
// separate line, so the runs are drawn over each other. The segments after the first are
// graphs of the same name that are not listed in the legend.
class MainChart {
 public:
  explicit MainChart(QCustomPlot& chart);
  MainChart(const MainChart&) = delete;
  MainChart& operator=(const MainChart&) = delete;

  [[nodiscard]] QCustomPlot& chart() const { return chart_; }
  void add_point(double t_ms, double nu_Hz, double V_mV);
  // A point of "nu direct" (SeriesDirect: the direct simulation's smoothed rate, left axis) at
  // the t of the last add_point. The series is made with its first point, in every segment
  // that gets one; only the first is listed in the legend.
  void add_direct_point(double t_ms, double nu_Hz);
  [[nodiscard]] int direct_point_count() const;
  // A point of "nu fired" (SeriesFired: the flux that fired in the step, left axis), hidden
  // until shown from the legend; made as "nu direct" is.
  void add_fired_point(double t_ms, double nu_Hz);
  // Removes every point of every series and puts the axes back to their first ranges.
  void clear();
  // While held, the time axis keeps the range the user zoomed or panned to; released, it
  // follows the points again.
  void set_time_held(bool held);
  [[nodiscard]] bool time_held() const { return time_held_; }
  // Shows or hides every segment of a series ("Series4", "Series5", "SeriesDirect" or
  // "SeriesFired"), later ones too; its legend
  // entry turns grey while hidden.
  void set_series_shown(const QString& name, bool shown);
  [[nodiscard]] bool series_shown(const QString& name) const;
  void toggle_series(const QString& name) { set_series_shown(name, !series_shown(name)); }
  // Every point in the order added: the runs one after another.
  [[nodiscard]] std::vector<TimePoint> points() const;
  // The time course of every step drawn since the last clear, every column of it (what
  // "Export rates as CSV…" writes), in the order added.
  void add_rate_row(const RateRow& row) { rows_.push_back(row); }
  [[nodiscard]] const std::vector<RateRow>& rate_rows() const { return rows_; }
  // The direct simulation's listed spikes (neurons below kRasterListed) of every step drawn
  // since the last clear, each with the run on the chart it belongs to (what "Export raster as
  // CSV…" writes); whether a direct simulation ran in any of those steps.
  void add_raster_spikes(double t_ms, const std::vector<int>& neurons);
  [[nodiscard]] const std::vector<RasterSpike>& raster_spikes() const { return raster_; }
  [[nodiscard]] bool raster_recorded() const { return raster_recorded_; }
  // Points of one series (all segments).
  [[nodiscard]] int point_count() const;

  // Axis ranges from the points: bottom from 0, left and right automatic.
  void rescale();
  // Axis ranges from the data, and a repaint at once.
  void draw();

 private:
  struct Segment {
    QCPGraph* nu;
    QCPGraph* V;
    QCPGraph* direct = nullptr;  // "nu direct", made at its first point
    QCPGraph* fired = nullptr;   // "nu fired", made at its first point
  };
  void start_segment();

  QCustomPlot& chart_;
  std::vector<Segment> segments_;
  std::vector<RateRow> rows_;
  std::vector<RasterSpike> raster_;
  bool raster_recorded_ = false;
  double last_x_ = 0;
  bool time_held_ = false;
  bool nu_shown_ = true, V_shown_ = true, direct_shown_ = true;
  bool fired_shown_ = false;  // shown from the legend
  struct AxisRange {
    double lower = 0, upper = 1;
  };
  AxisRange first_x_, first_nu_, first_V_;  // the ranges of an empty chart
  // smallest and largest finite value seen (nan and inf are not drawn)
  struct Bounds {
    bool any = false;
    double lo = 0, hi = 0;
    void add(double v);
  };
  bool empty_ = true;
  Bounds x_, nu_, V_;
};

// The legend as rows above the plot area, wrapped to the chart's width so that no entry is cut
// and none covers the data; fit_legend places the entries again after some were added.
void put_legend_on_top(QCustomPlot& chart);
void fit_legend(QCustomPlot& chart);

// Steps 2 to 3 of plot_time_point: the point of the current t in both series.
void plot_time_point(MainChart& chart, const Model& m);

// Chart1 and Chart3 of the phase-space window with their twelve series.
class PhaseCharts {
 public:
  PhaseCharts(QCustomPlot& chart1, QCustomPlot& chart3);
  PhaseCharts(const PhaseCharts&) = delete;
  PhaseCharts& operator=(const PhaseCharts&) = delete;

  [[nodiscard]] QCustomPlot& chart1() const { return chart1_; }
  [[nodiscard]] QCustomPlot& chart3() const { return chart3_; }
  // The series by its control name ("SeriesE_ro", "Series13", ...); null when there is none.
  [[nodiscard]] QCPGraph* series(const QString& name) const;

  // Steps 2 to 5 of plot_profiles: bottom axes to ts_end, every series but "xThr" refilled from
  // the profiles of cells 0..Nts.
  void fill_profiles(const Model& m);
  // "xThr" holds exactly this one point.
  void place_threshold_marker(double x_ms, double y);

  // The value axes from the data of the series drawn, within the t* the time axis shows; the
  // density's axis leaves out the oldest cell (all neurons older than ts_end, far above the
  // rest), which a note names when it lies above the axis.
  void rescale();
  // Axis ranges from the data, and a repaint of both charts at once.
  void draw();
  // While held, the time axis of that chart keeps the range the user zoomed or panned to;
  // released ("Reset view"), it shows 0 to ts_end again and its value axes follow the data.
  void set_time_held(const QCustomPlot& chart, bool held);
  [[nodiscard]] bool time_held(const QCustomPlot& chart) const;
  // A value axis the user zoomed keeps its range until "Reset view".
  void set_value_held(const QCPAxis* axis, bool held);
  [[nodiscard]] bool value_held(const QCPAxis* axis) const;
  // Whether a gate's series is drawn for the type of the last profiles (only the gates of the
  // channels that conduct: none for Passive, "yK" for Tarn only).
  [[nodiscard]] bool gate_shown(const QString& name) const;

 private:
  QCustomPlot& chart1_;
  QCustomPlot& chart3_;
  void show_gates(const Model& m);
  std::vector<QCPGraph*> series_;
  std::vector<const QCPAxis*> held_;  // value axes zoomed by the user
  QCPItemText* oldest_note_;
  double oldest_ro_ = 0;  // the density of the oldest cell, Hz
  double x_end_ = 25;  // the right end of both time axes, ms
  bool held1_ = false, held3_ = false;
};

// A click on a series switches it between drawn and not drawn; its legend entry turns grey
// while it is not drawn.
void set_series_active(QCPAbstractPlottable& series, bool active);
void toggle_series(QCPAbstractPlottable& series);

// Offscreen drawing for programs without windows. The charts are built by the classes above;
// their points (TimePoint, MarkerPoint) are in ui/ChartPoints.h.

// Makes sure a QApplication exists, creating one on the offscreen platform when there is none.
void ensure_chart_application();
// Draws Chart4 with these points as the main window would and writes it as a PNG file.
// false when the file cannot be written.
bool save_main_chart_png(const std::string& file, const std::vector<TimePoint>& points,
                         int width = 900, int height = 450);
// Draws Chart1 above Chart3 from the profiles of m (and the "xThr" point, if placed) and writes
// them as one PNG file. false when the file cannot be written.
bool save_phase_charts_png(const std::string& file, const Model& m, const MarkerPoint& xThr,
                           int width = 900, int height = 900);

}  // namespace rdsim
