// Helpers shared by the Qt tests of the windows.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "ui/correspond/Correspond.h"
#include "ui/Desktop.h"

class QAction;
class QCustomPlot;
class QCPGraph;
class QWidget;

namespace rdsim {
class DDSpinEdit;
}

namespace rdsim::uitest {

// A small threshold table (10 mV at rest falling to 5 mV at fast depolarisation) for runs of
// Tarn and Chow that must not depend on the shipped tables, written into a temporary folder that
// the test program makes and that becomes its working folder (the same one on every call).
void write_threshold_fixtures();

// Settings (window layout, recent files) of the test program go to a temporary folder of its
// own, never to the user's.
void use_private_settings();

// The program as at its first start: the three windows created, with data files from the source
// tree's data/ (after the working directory), and no saved settings. With `shown`, Form1 has
// been shown, so the defaults are loaded.
std::unique_ptr<Desktop> make_desktop(bool shown = true);

// A child of `window` by object name; fails the test (returns null) when there is none.
template <class T>
T* child(QWidget* window, const char* name);

DDSpinEdit* spin(const Desktop& d, const char* name);
// An action of the main window's menus by object name.
QAction* action(const Desktop& d, const char* name);
// What the main window's status bar says now.
QString status(const Desktop& d);
QCustomPlot* chart(const Desktop& d, const char* name);
// The graph of a series by name (the first segment for the main chart's series).
QCPGraph* series(QCustomPlot* chart, const char* name);
// The points of a series over all its segments.
int points(QCustomPlot* chart, const char* name);
int segments(QCustomPlot* chart, const char* name);

// Replaces the text of a spin edit by typing, key by key, as a user would.
void type_into(DDSpinEdit* spin, const QString& text);

// Presses "Run" with the mouse; returns when the run has ended.
void press_run(const Desktop& d);

// Pixels of about this colour (each channel within 40) in rows y0..y1-1 of an image
// (all rows when y1 < 0).
int count_pixels_near(const QImage& image, QColor colour, int y0 = 0, int y1 = -1);

// The whole of a file; empty when it cannot be opened.
QByteArray read_all(const QString& path);

// rdsim-batch run in the working directory with the given arguments; its exit code (-1 when it
// has not ended within two minutes).
int run_batch(const QStringList& args);

// Calls f from the event processing of every step until it returns true.
class EveryStep {
 public:
  explicit EveryStep(std::function<bool()> f);

 private:
  QTimer timer_;
};

// Closes the next message box that appears (polling from the event loop) and records its text.
class MessageBoxCatcher {
 public:
  MessageBoxCatcher();
  ~MessageBoxCatcher();
  [[nodiscard]] const QStringList& texts() const { return *texts_; }

 private:
  std::shared_ptr<QStringList> texts_;
  std::unique_ptr<QTimer> timer_;
};

}  // namespace rdsim::uitest

#include <QWidget>
template <class T>
T* rdsim::uitest::child(QWidget* window, const char* name) {
  return window->findChild<T*>(QString::fromLatin1(name));
}
