// A parameter or network file dropped on a window is opened as File > Open would open it.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace rdsim {

class FileDrop : public QObject {
 public:
  // Windows accept dropped local files from now on; open(path) gets the first of them.
  FileDrop(std::function<bool(const QString& path)> open, QObject* parent);
  void watch(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<bool(const QString&)> open_;
};

}  // namespace rdsim
