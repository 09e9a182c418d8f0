// Looking around in a chart along its time axis: the mouse wheel zooms, a drag pans, and a
// right-click menu offers "Reset view". While the user holds a view of their own, the chart's
// owner leaves the time axis alone; "Reset view" gives it back.
#pragma once

#include <QObject>
#include <QPoint>
#include <functional>

class QCustomPlot;
class QCPAxis;
class QMenu;
class QAction;

namespace rdsim {

class TimeAxisNavigation : public QObject {
  Q_OBJECT

 public:
  // held(true) is called when the user zooms or pans, held(false) by "Reset view", after which
  // the owner puts its automatic time range back.
  // value_zoomed: with it, the wheel over a value axis zooms that axis alone and tells the
  // owner, which then leaves that axis alone until "Reset view".
  TimeAxisNavigation(QCustomPlot& chart, std::function<void(bool held)> held,
                     std::function<void(QCPAxis* axis)> value_zoomed = {});

  // The right-click menu: "Reset view" first; owners may add their own actions.
  [[nodiscard]] QMenu* menu() const { return menu_; }
  [[nodiscard]] QAction* reset_action() const { return reset_; }

 private:
  void hold();

  QCustomPlot& chart_;
  std::function<void(bool)> held_;
  std::function<void(QCPAxis*)> value_zoomed_;
  QMenu* menu_;
  QAction* reset_;
  QPoint press_;
  bool pressed_ = false;
};

}  // namespace rdsim
