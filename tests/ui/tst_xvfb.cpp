// The real windows on an X server: "Run" pressed with the mouse fills and paints the charts.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QStatusBar>
#include <QTimer>
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <qcustomplot.h>

#include "model/Model.h"
#include "tests/ui/UiSupport.h"
#include "ui/DDSpinEdit.h"
#include "ui/NetworkChart.h"
#include "ui/NetworkDesk.h"
#include "ui/NetworkWindow.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"

using namespace rdsim;
using namespace rdsim::uitest;

namespace {

// Pixels of about this colour in the window as it is on the screen.
int count_pixels(QWidget* w, QColor colour) {
  return rdsim::uitest::count_pixels_near(w->grab().toImage(), colour);
}

// Types a file name into the next file dialog that becomes the active window, then Enter.
class FileDialogAnswer {
 public:
  explicit FileDialogAnswer(const QString& file) {
    poll_.setInterval(20);
    QObject::connect(&poll_, &QTimer::timeout, [this, file] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      // typed keys reach the dialog once it is the active window
      if (dialog == nullptr || !dialog->isVisible() || !dialog->isActiveWindow()) return;
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (name == nullptr) return;
      poll_.stop();
      name->setFocus();
      QTest::keyClicks(name, file);
      // the completer's list of names, if it opened, would take the Enter
      if (name->completer() != nullptr && name->completer()->popup() != nullptr) name->completer()->popup()->hide();
      QTest::keyClick(name, Qt::Key_Return);
      answered_ = true;
    });
    poll_.start();
  }
  [[nodiscard]] bool answered() const { return answered_; }

 private:
  QTimer poll_;
  bool answered_ = false;
};

}  // namespace

class TestXvfb : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (QGuiApplication::platformName() != "xcb") QSKIP("needs an X server (run under xvfb-run)");
    write_threshold_fixtures();
  }

  void run_in_the_real_windows() {
    auto d = make_desktop();
    QVERIFY(QTest::qWaitForWindowExposed(d->form1()));
    QVERIFY(QTest::qWaitForWindowExposed(d->form2()));
    QVERIFY(QTest::qWaitForWindowExposed(d->form4()));
    QCustomPlot* c4 = chart(*d, "Chart4");
    const int red_before = count_pixels(c4, Qt::red);

    press_run(*d);

    QCOMPARE(d->model().step_count, 1000);
    QCOMPARE(points(c4, "Series4"), 1000);
    QCOMPARE(points(c4, "Series5"), 1000);
    QCOMPARE(series(chart(*d, "Chart1"), "SeriesE_ro")->dataCount(), 101);
    QCOMPARE(series(chart(*d, "Chart3"), "SeriesE_nn")->dataCount(), 101);
    QCOMPARE(child<QLabel>(d->form1(), "Label1")->text(), QString("t= 100.00 ms"));
    // the curves are on the screen: the navy line of V0_ph[Nts] and more red than the legend
    QTest::qWait(50);
    QVERIFY(count_pixels(c4, QColor(0, 0, 128)) > 200);
    QVERIFY(count_pixels(c4, Qt::red) > red_before + 100);
  }


  // What scripts/run shows in a window: the program with the shipped data files picked
  // outright (rdsim --data-dir data) runs the true default run, whatever tables lie in the
  // working folder (this test's has its own): the very rates of rdsim-batch --data-dir, the
  // default Tarn's first peak at about 192.8 Hz.
  void the_program_as_scripts_run_starts_it_shows_the_true_default_run() {
    use_private_settings();
    QSettings().clear();
    Desktop d(RDSIM_SOURCE_DIR "/data", true);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(d.form1()));
    press_run(d);
    QCOMPARE(d.model().step_count, 1000);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString csv = dir.filePath(QStringLiteral("rates.csv"));
    QCOMPARE(run_batch({QStringLiteral("--data-dir"), QStringLiteral(RDSIM_SOURCE_DIR "/data"), QStringLiteral("--out"), csv}), 0);
    const QList<QByteArray> rows = read_all(csv).trimmed().split('\n');
    QCOMPARE(rows.size(), 1001);
    QCPGraph* nu = series(chart(d, "Chart4"), "Series4");
    QCOMPARE(nu->dataCount(), 1000);
    double peak = 0, batch_peak = 0;
    for (int i = 1; i < rows.size(); ++i) {
      const double batch_nu = rows[i].split(',').value(1).toDouble();
      QCOMPARE(nu->data()->at(i - 1)->value, batch_nu);
      peak = std::max(peak, nu->data()->at(i - 1)->value);
      batch_peak = std::max(batch_peak, batch_nu);
    }
    QCOMPARE(peak, batch_peak);
    QVERIFY2(std::abs(peak - 192.8) < 0.05, qPrintable(QString::number(peak, 'g', 17)));
  }

  void double_click_undo_and_run_button_in_the_real_windows() {
    auto d = make_desktop();
    QVERIFY(QTest::qWaitForWindowExposed(d->form1()));
    QVERIFY(QTest::qWaitForWindowExposed(d->form4()));
    QCOMPARE(d->form1()->windowTitle(), QString("rdsim — rates"));
    QCOMPARE(d->form4()->windowTitle(), QString("Parameters"));
    // a double-click on gK clears gAHP, says so, and Ctrl+Z in the field takes it back
    d->form4()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(d->form4()));
    QLineEdit* gK = spin(*d, "DDSpinEdit87")->lineEdit();
    QTest::mouseDClick(gK, Qt::LeftButton);
    QCOMPARE(spin(*d, "DDSpinEdit56")->text(), QString("0.00"));
    QVERIFY2(d->form1()->statusBar()->currentMessage().startsWith("Double-click on gK: gAHP 0.60 -> 0.00"),
             qPrintable(d->form1()->statusBar()->currentMessage()));
    QTest::keyClick(gK, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(spin(*d, "DDSpinEdit56")->text(), QString("0.60"));
    QCOMPARE(d->model().gAHP, 0.6);
    // "Run" is disabled while the run goes on
    bool enabled_during = true;
    QTimer::singleShot(0, [&] { enabled_during = child<QPushButton>(d->form1(), "ShowButton")->isEnabled(); });
    press_run(*d);
    QVERIFY(!enabled_during);
    QVERIFY(child<QPushButton>(d->form1(), "ShowButton")->isEnabled());
  }

  void open_parameters_from_the_file_menu_and_run() {
    // a parameter file as a user keeps it
    const QString file = QDir::current().filePath(QStringLiteral("chow-50ms.json"));
    {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write("{\n  \"format_version\": 1,\n  \"type\": \"Chow\",\n"
              "  \"controls\": {\"t_end\": 50, \"I_ind\": 800}\n}\n");
    }
    auto d = make_desktop();
    QVERIFY(QTest::qWaitForWindowExposed(d->form1()));
    // the real file dialog: the name typed into it, then Enter
    FileDialogAnswer answer(file);
    child<QAction>(d->form1(), "OpenParameters1")->trigger();
    QVERIFY(answer.answered());
    QCOMPARE(d->model().HH_type, std::string("Chow"));
    QVERIFY(child<QAction>(d->form1(), "Chow1")->isChecked());
    QCOMPARE(spin(*d, "DDSpinEdit7")->text(), QString("50"));
    QCOMPARE(spin(*d, "DDSpinEdit46")->text(), QString("800"));

    press_run(*d);
    QCOMPARE(d->model().step_count, 500);
    QCustomPlot* c4 = chart(*d, "Chart4");
    QCOMPARE(points(c4, "Series4"), 500);
    QTest::qWait(50);
    QVERIFY(count_pixels(c4, QColor(0, 0, 128)) > 200);
    QVERIFY(d->form1()->statusBar()->currentMessage().startsWith("Run finished: 500 steps"));
  }

  // The four windows as a first start places them on screens of 1366x768 and 1920x1080, mapped
  // by the X server: each where it was put, none over another, and a click on the main chart
  // moves none of them.
  void four_windows_side_by_side_data() {
    QTest::addColumn<QRect>("available");
    QTest::newRow("1366x768") << QRect(0, 0, 1366, 740);
    QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1050);
  }
  void four_windows_side_by_side() {
    QFETCH(QRect, available);
    auto d = make_desktop();
    d->place_windows(available);
    child<QAction>(d->form1(), "NewNetwork1")->trigger();
    QWidget* windows[] = {d->form1(), d->form2(), d->form4(), &d->network().window()};
    for (QWidget* w : windows) QVERIFY(QTest::qWaitForWindowExposed(w));
    QTest::mouseClick(&d->network().chart().chart(), Qt::LeftButton);
    QTest::qWait(50);
    for (QWidget* a : windows)
      for (QWidget* b : windows)
        if (a != b)
          QVERIFY2(!a->frameGeometry().intersects(b->frameGeometry()), qPrintable(a->objectName() + " / " + b->objectName()));
    // the chart has the room of its window
    QVERIFY(d->network().chart().chart().height() > d->form1()->height() - 160);
  }

  // The excitatory-inhibitory example opened through the File menu and run: both populations'
  // rates are drawn on the screen in their colours.
  void open_a_network_from_the_file_menu_and_run() {
    auto d = make_desktop();
    QVERIFY(QTest::qWaitForWindowExposed(d->form1()));
    FileDialogAnswer answer(QStringLiteral(RDSIM_SOURCE_DIR "/examples/networks/ei_async.json"));
    child<QAction>(d->form1(), "OpenNetwork1")->trigger();
    QVERIFY(answer.answered());
    QVERIFY(d->network().shown());
    QVERIFY(QTest::qWaitForWindowExposed(&d->network().window()));
    QCOMPARE(d->network().window().populations()->rowCount(), 2);

    press_run(*d);
    QVERIFY2(d->form1()->statusBar()->currentMessage().startsWith("Run finished: 5000 steps"),
             qPrintable(d->form1()->statusBar()->currentMessage()));
    QCustomPlot& plot = d->network().chart().chart();
    QVERIFY(plot.isVisible());
    QTest::qWait(50);
    for (int k = 0; k < 2; ++k) QVERIFY(count_pixels(&plot, population_colour(k)) > 200);
  }
};

QTEST_MAIN(TestXvfb)
#include "tst_xvfb.moc"
