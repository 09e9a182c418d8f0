// The phase-space window: the profiles over t* in Chart1 (density, hazard, potential, threshold)
// and Chart3 (gating variables, threshold marker, conductance).
#pragma once

#include <QWidget>
#include <memory>

class QCustomPlot;
class QCPAbstractPlottable;
class QCPGraph;
class QCPLegend;
class QCPAbstractLegendItem;
class QMouseEvent;

namespace rdsim {

struct Model;
class PhaseCharts;
class TimeAxisNavigation;

class TForm2 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent = nullptr);
  ~TForm2() override;

  // Refills the series from the profiles; does nothing while the window is hidden. Nothing
  // is repainted here: during a run the charts are repainted by draw().
  void plot_profiles(const Model& m);
  // "xThr" gets this one point, whether the window is shown or not.
  void place_threshold_marker(double x_ms, double y);
  // Repaints both charts at once (nothing while hidden).
  void draw();

  [[nodiscard]] PhaseCharts& charts() const { return *charts_; }
  // Zoom, pan and the right-click menu of Chart1 (0) and Chart3 (1).
  [[nodiscard]] TimeAxisNavigation& navigation(int k) const { return *navigation_[k]; }

 public slots:
  void Chart1ClickSeries(QCPAbstractPlottable* series);
  void Chart3ClickSeries(QCPAbstractPlottable* series);
  void Chart1DblClick();
  // A click on a legend entry switches its series on or off.
  void LegendClick(QCPAbstractLegendItem* item);

 private:
  QCustomPlot* Chart1;
  QCustomPlot* Chart3;
  std::unique_ptr<PhaseCharts> charts_;
  TimeAxisNavigation* navigation_[2] = {};  // owned by their charts
};

}  // namespace rdsim
