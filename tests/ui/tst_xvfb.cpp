// The real windows on an X server: "Run" pressed with the mouse fills and paints the charts.
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <qcustomplot.h>

#include "model/Model.h"
#include "tests/ui/UiSupport.h"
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
};

QTEST_MAIN(TestXvfb)
#include "tst_xvfb.moc"
