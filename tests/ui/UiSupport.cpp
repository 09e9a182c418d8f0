/*
 * Prepares the surroundings of the window tests, then works the windows as a user would and reads
 * back what they show. make_desktop builds the windows on emptied settings, type_into and
 * press_run feed them, and status, series, points and segments look at the outcome. Widgets,
 * actions and graphs are found by object name, so a renamed object shows up when a test runs, not
 * when it is compiled. The working folder and the settings folder are static and shared by the
 * whole process. EveryStep and MessageBoxCatcher act from timers, so they get a turn only while
 * events are processed.
 */
#include "tests/ui/UiSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <qcustomplot.h>

#include "ui/DDSpinEdit.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"

namespace rdsim::uitest {

void write_threshold_fixtures() {
  // A folder of this test program's own, its working folder until the program ends: the tables
  // never land where the program was started (a source tree's top folder, say).
  static QTemporaryDir dir;
  // QFAIL returns from this function only; called from initTestCase, the failure it records keeps
  // the test functions from running.
  if (!dir.isValid() || !QDir::setCurrent(dir.path())) QFAIL("no temporary working folder");
  // Columns: amplitude, interval, spike, rank, threshold in mV, dV/dt. Rank counts up from 1 and
  // dV/dt rises from row to row, as in the shipped tables.
  const char* table =
      "500 20 2 1 10 0.1\n"
      "500 15 3 2 8 1\n"
      "500 10 4 3 6 5\n"
      "500 8 5 4 5 20\n";
  for (const char* name : {"set_VTh(dVdt)_Tarn.dat", "set_VTh(dVdt)_Chow.dat"}) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << table;
  }
}

void use_private_settings() {
  // settings of this test program in a folder of its own, never the user's
  static QTemporaryDir dir;
  QCoreApplication::setOrganizationName(QStringLiteral("rdsim-tests"));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
}

std::unique_ptr<Desktop> make_desktop(bool shown) {
  use_private_settings();
  // Must come after use_private_settings: the folder outlives each test, so settings saved by
  // earlier windows are still in it, and clearing before the switch would empty the user's own.
  QSettings().clear();
  auto d = std::make_unique<Desktop>(RDSIM_SOURCE_DIR "/data");
  if (shown) d->show();
  return d;
}

DDSpinEdit* spin(const Desktop& d, const char* name) { return child<DDSpinEdit>(d.form4(), name); }

QAction* action(const Desktop& d, const char* name) { return child<QAction>(d.form1(), name); }

QString status(const Desktop& d) { return d.form1()->statusBar()->currentMessage(); }

QCustomPlot* chart(const Desktop& d, const char* name) {
  for (QWidget* w : {static_cast<QWidget*>(d.form1()), static_cast<QWidget*>(d.form2())})
    if (auto* c = child<QCustomPlot>(w, name)) return c;
  return nullptr;
}

QCPGraph* series(QCustomPlot* chart, const char* name) {
  for (int k = 0; k < chart->graphCount(); ++k)
    if (chart->graph(k)->objectName() == QLatin1String(name)) return chart->graph(k);
  return nullptr;
}

int points(QCustomPlot* chart, const char* name) {
  int n = 0;
  for (int k = 0; k < chart->graphCount(); ++k)
    if (chart->graph(k)->objectName() == QLatin1String(name)) n += chart->graph(k)->dataCount();
  return n;
}

int segments(QCustomPlot* chart, const char* name) {
  int n = 0;
  for (int k = 0; k < chart->graphCount(); ++k)
    if (chart->graph(k)->objectName() == QLatin1String(name)) ++n;
  return n;
}

void type_into(DDSpinEdit* spin, const QString& text) {
  QLineEdit* edit = spin->lineEdit();
  edit->setFocus();
  // With the old text selected, the first key replaces it. An empty text sends no keys at all,
  // hence the Delete key for that case.
  edit->selectAll();
  if (text.isEmpty())
    QTest::keyClick(edit, Qt::Key_Delete);
  else
    QTest::keyClicks(edit, text);
}

void press_run(const Desktop& d) {
  auto* run = child<QPushButton>(d.form1(), "ShowButton");
  QTest::mouseClick(run, Qt::LeftButton);
}

QByteArray read_all(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

int run_batch(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(RDSIM_BATCH_PATH), args);
  // Also false when the program could not be started, so -1 covers that too.
  if (!p.waitForFinished(120000)) return -1;
  return p.exitCode();
}

EveryStep::EveryStep(std::function<bool()> f) {
  // A zero interval fires on each pass of event processing, which lets f act in the middle of a
  // run.
  timer_.setInterval(0);
  QObject::connect(&timer_, &QTimer::timeout, [this, f = std::move(f)] {
    if (f()) timer_.stop();
  });
  timer_.start();
}

MessageBoxCatcher::MessageBoxCatcher() : texts_(std::make_shared<QStringList>()), timer_(std::make_unique<QTimer>()) {
  timer_->setInterval(10);
  QObject::connect(timer_.get(), &QTimer::timeout, [texts = texts_] {
    // A modal box runs its own event loop, so this timer still fires while the code that opened
    // the box waits. Hidden boxes are skipped, or one already accepted could be recorded twice.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr || !box->isVisible()) continue;
      texts->append(box->text());
      box->accept();
    }
  });
  timer_->start();
}

MessageBoxCatcher::~MessageBoxCatcher() = default;

int count_pixels_near(const QImage& image, QColor colour, int y0, int y1) {
  if (y1 < 0 || y1 > image.height()) y1 = image.height();
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
          std::abs(c.blue() - colour.blue()) < 40)
        ++n;
    }
  return n;
}

}  // namespace rdsim::uitest
