#include "ui/ChartNavigation.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <qcustomplot.h>

namespace rdsim {

TimeAxisNavigation::TimeAxisNavigation(QCustomPlot& chart, std::function<void(bool)> held,
                                       std::function<void(QCPAxis*)> value_zoomed)
    : QObject(&chart), chart_(chart), held_(std::move(held)), value_zoomed_(std::move(value_zoomed)) {
  // only the time (bottom) axis moves; the value axes keep following the data
  QCPAxisRect* rect = chart_.axisRect();
  rect->setRangeDrag(Qt::Horizontal);
  rect->setRangeZoom(Qt::Horizontal);
  rect->setRangeDragAxes(chart_.xAxis, nullptr);
  rect->setRangeZoomAxes(chart_.xAxis, nullptr);
  chart_.setInteraction(QCP::iRangeDrag, true);
  chart_.setInteraction(QCP::iRangeZoom, true);

  // The wheel is told before the chart zooms: over a value axis (where its tick labels are)
  // it zooms that axis, elsewhere the time axis.
  connect(&chart_, &QCustomPlot::mouseWheel, this, [this](QWheelEvent* e) {
    QCPAxisRect* r = chart_.axisRect();
    QCPAxis* value = nullptr;
    if (value_zoomed_)
      for (QCPAxis* a : {chart_.yAxis, chart_.yAxis2})
        if (a->visible() && a->selectTest(e->position(), false) >= 0) value = a;
    if (value != nullptr) {
      r->setRangeZoom(Qt::Vertical);
      r->setRangeZoomAxes(nullptr, value);
      value_zoomed_(value);
      return;
    }
    r->setRangeZoom(Qt::Horizontal);
    r->setRangeZoomAxes(chart_.xAxis, nullptr);
    hold();
  });
  connect(&chart_, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) {
    pressed_ = e->button() == Qt::LeftButton;
    press_ = e->pos();
  });
  connect(&chart_, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) {
    // a click that barely moves stays a click (it toggles a series)
    if (pressed_ && (e->buttons() & Qt::LeftButton) && (e->pos() - press_).manhattanLength() > 3) hold();
  });
  connect(&chart_, &QCustomPlot::mouseRelease, this, [this](QMouseEvent*) { pressed_ = false; });

  menu_ = new QMenu(&chart_);
  menu_->setObjectName(chart_.objectName() + QStringLiteral("Menu"));
  reset_ = menu_->addAction(QStringLiteral("Reset view"));
  reset_->setObjectName(QStringLiteral("ResetView"));
  connect(reset_, &QAction::triggered, this, [this] {
    if (held_) held_(false);
    chart_.replot();
  });
  chart_.setContextMenuPolicy(Qt::CustomContextMenu);
  connect(&chart_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { menu_->popup(chart_.mapToGlobal(pos)); });
}

void TimeAxisNavigation::hold() {
  if (held_) held_(true);
}

}  // namespace rdsim
