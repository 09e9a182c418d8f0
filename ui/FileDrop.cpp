/*
 * Opens a local file dropped on a watched window by handing its path to a callback. An event
 * filter offers acceptance on drag enter, then reads the path afresh from the drop.
 */
#include "ui/FileDrop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace rdsim {

namespace {

// The first local file of a drag; "" when it carries none.
QString dropped_file(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}

}  // namespace

FileDrop::FileDrop(std::function<bool(const QString& path)> open, QObject* parent)
    : QObject(parent), open_(std::move(open)) {
  setObjectName(QStringLiteral("FileDrop"));
}

void FileDrop::watch(QWidget* window) {
  window->setAcceptDrops(true);
  window->installEventFilter(this);
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::DragEnter) {
    auto* e = static_cast<QDragEnterEvent*>(event);
    // Returning false lets the window handle drags without a local file itself.
    if (dropped_file(e->mimeData()).isEmpty()) return false;
    e->acceptProposedAction();
    return true;
  }
  if (event->type() == QEvent::Drop) {
    auto* e = static_cast<QDropEvent*>(event);
    const QString path = dropped_file(e->mimeData());
    if (path.isEmpty()) return false;
    e->acceptProposedAction();
    // The callback's result is not used: the drop counts as handled even when the file is refused.
    open_(path);
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace rdsim
