// Looking at the charts: wheel zoom and drag pan along the time axis, "Reset view", the main
// chart's legend, ranges of (nearly) constant data, and what "Clear" puts back.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <qcustomplot.h>

#include "model/Model.h"
#include "tests/ui/UiSupport.h"
#include "ui/ChartNavigation.h"
#include "ui/DDSpinEdit.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/graph_0d.h"

using namespace rdsim;
using namespace rdsim::uitest;

namespace {

QPoint middle_of_plot(QCustomPlot* c) { return c->axisRect()->rect().center(); }

// A notch of the wheel is 120 units, and positive steps zoom in. sendEvent returns after the chart
// has handled the event, so the new range can be read at once.
void wheel(QCustomPlot* c, QPoint at, int steps) {
  QWheelEvent e(at, c->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(c, &e);
}

// Sends press, moves and release as a real drag would. An 80 pixel drag moves in steps of 20, 40,
// 60 and 80, so the last move lands exactly on the end point. The moves report the left button as
// held, while the release no longer does.
void drag(QCustomPlot* c, QPoint from, QPoint to) {
  QMouseEvent press(QEvent::MouseButtonPress, from, c->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(c, &press);
  for (int k = 1; k <= 4; ++k) {
    const QPoint p = from + (to - from) * k / 4;
    QMouseEvent move(QEvent::MouseMove, p, c->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c, &move);
  }
  QMouseEvent release(QEvent::MouseButtonRelease, to, c->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(c, &release);
}

QAction* reset_view(QCustomPlot* c) { return c->findChild<QAction*>(QStringLiteral("ResetView")); }

// The tolerance is relative for large values and absolute below 1: 2e-8 around 20, but still 1e-9
// around 0, where a purely relative one would shrink to nothing.
bool near(double a, double b) { return std::abs(a - b) < 1e-9 * std::max(1.0, std::abs(b)); }

}  // namespace

// Slots that need the whole program build a Desktop of their own, so no zoom or hidden series
// carries over from one to the next. DDSpinEdit7 sets the length of a run in ms, which the time
// axis of Chart4 follows until the user zooms or pans. The slots on axis ranges need no run and
// feed a MainChart on a bare plot instead.
class TestChartView : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { write_threshold_fixtures(); }

  void zoom_and_pan_move_only_the_time_axis() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), "20");
    press_run(*d);
    QCustomPlot* c4 = chart(*d, "Chart4");
    QVERIFY(near(c4->xAxis->range().upper, 20));
    const QCPRange y_before = c4->yAxis->range();

    // The wheel turns over the middle of the plot, so the range of 20 ms shrinks from both ends:
    // its lower end has to leave 0 as well.
    wheel(c4, middle_of_plot(c4), 2);
    const QCPRange zoomed = c4->xAxis->range();
    QVERIFY2(zoomed.size() < 15, qPrintable(QString::number(zoomed.size())));
    QVERIFY(zoomed.lower > 0);
    QCOMPARE(c4->yAxis->range(), y_before);

    // Dragging to the right brings earlier times into view, so the lower end falls while the width
    // stays the same.
    drag(c4, middle_of_plot(c4), middle_of_plot(c4) + QPoint(80, 0));
    const QCPRange panned = c4->xAxis->range();
    QVERIFY(panned.lower < zoomed.lower);
    QVERIFY(near(panned.size(), zoomed.size()));

    // a run keeps the view the user chose
    press_run(*d);
    QCOMPARE(c4->xAxis->range(), panned);
    // "Reset view" gives the time axis back to the points
    reset_view(c4)->trigger();
    QCOMPARE(c4->xAxis->range().lower, 0.0);
    QVERIFY(near(c4->xAxis->range().upper, 20));
    // A different length shows that the reset also ended the hold on the view; an axis merely set
    // back once would stay at 20.
    type_into(spin(*d, "DDSpinEdit7"), "30");
    press_run(*d);
    QVERIFY(near(c4->xAxis->range().upper, 30));
  }

  void phase_charts_zoom_each_on_its_own() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), "5");
    press_run(*d);
    QCustomPlot* c1 = chart(*d, "Chart1");
    QCustomPlot* c3 = chart(*d, "Chart3");
    wheel(c1, middle_of_plot(c1), 3);
    QVERIFY(c1->xAxis->range().size() < 80);
    type_into(spin(*d, "DDSpinEdit64"), "60");
    press_run(*d);
    // the zoomed chart keeps its view; the other follows ts_end
    QVERIFY(c1->xAxis->range().size() < 80);
    QVERIFY(near(c3->xAxis->range().upper, 60));
    reset_view(c1)->trigger();
    QCOMPARE(c1->xAxis->range().lower, 0.0);
    QVERIFY(near(c1->xAxis->range().upper, 60));
    // the right axis of Chart3 follows the conductance drawn
    double g_max = 0;
    // The curve is drawn as conductance over gL, at Nts + 1 samples. The axis must hold its peak
    // with less than a fifth to spare: for a peak of 2, the upper end lies from 2 to just under
    // 2.4.
    for (int i = 0; i <= d->model().Nts; ++i) g_max = std::max(g_max, d->model().g_ph[i] / d->model().gL);
    QVERIFY(c3->yAxis2->range().upper >= g_max && c3->yAxis2->range().upper < 1.2 * g_max);
  }

  void right_click_opens_the_menu_and_switches_nothing() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), "5");
    press_run(*d);
    QCustomPlot* c1 = chart(*d, "Chart1");
    QCPGraph* ro = series(c1, "SeriesE_ro");
    // With the other curves hidden, a click on this one cannot land on a neighbour that crosses
    // it.
    for (int k = 0; k < c1->graphCount(); ++k)
      if (c1->graph(k) != ro) c1->graph(k)->setVisible(false);
    c1->replot();
    const auto it = ro->data()->at(40);
    const QPoint on_curve = ro->coordsToPixels(it->key, it->value).toPoint();
    // Aimed at a point of the curve itself, where a click that switched series would hide it.
    // QTest sends only the mouse events, so the context menu event follows by hand.
    QTest::mouseClick(c1, Qt::RightButton, {}, on_curve);
    QVERIFY(ro->visible());
    // what the window system sends after the right button
    QContextMenuEvent context(QContextMenuEvent::Mouse, on_curve, c1->mapToGlobal(on_curve));
    QApplication::sendEvent(c1, &context);
    auto* menu = c1->findChild<QMenu*>();
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
    // the double-click on Chart1 keeps the window and what it shows
    QTest::mouseDClick(c1, Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(d->form2()->isVisible());
    QVERIFY(ro->visible());
  }

  void legend_of_the_main_chart_switches_a_series() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), "5");
    press_run(*d);
    press_run(*d);  // two runs: two segments of each series
    QCustomPlot* c4 = chart(*d, "Chart4");
    QCOMPARE(segments(c4, "Series4"), 2);
    // The legend entry is looked up through the first segment, yet a click on it has to switch all
    // segments of the series. The pointer is used again after the third run, so that run must
    // leave the entry in place.
    QCPAbstractLegendItem* entry = c4->legend->itemWithPlottable(series(c4, "Series4"));
    QVERIFY(entry);
    QTest::mouseClick(c4, Qt::LeftButton, {}, entry->outerRect().center());
    const auto shown = [&](const char* name) {
      int n = 0;
      for (int k = 0; k < c4->graphCount(); ++k)
        if (c4->graph(k)->objectName() == QLatin1String(name) && c4->graph(k)->visible()) ++n;
      return n;
    };
    QCOMPARE(shown("Series4"), 0);
    QCOMPARE(shown("Series5"), 2);
    // a later run's segment stays hidden too, and is still filled
    press_run(*d);
    QCOMPARE(shown("Series4"), 0);
    // Three runs of 5 ms give 50 points each, one per 0.1 ms. points counts hidden segments too,
    // which shows that the third one was filled.
    QCOMPARE(points(c4, "Series4"), 150);
    QTest::mouseClick(c4, Qt::LeftButton, {}, entry->outerRect().center());
    // The third segment was hidden from its start and must come back along with the two that the
    // click had hidden.
    QCOMPARE(shown("Series4"), 3);
  }

  // Each row is a level and the size of the noise on it, relative to that level. Zero offers no
  // scale to derive a range from, 1e200 and 4e-310 try the ends of the number range, and the
  // latter lies below the smallest normal double, where precision is already reduced.
  void nearly_constant_data_get_distinct_ticks_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("relative_noise");
    QTest::newRow("zero") << 0.0 << 0.0;
    QTest::newRow("rate 6.31e-5") << 6.31038e-5 << 0.0;
    QTest::newRow("rate with rounding noise") << 6.31038e-5 << 1e-13;
    QTest::newRow("potential -65.7 mV") << -65.7 << 1e-9;
    QTest::newRow("huge") << 1e200 << 1e-15;
    QTest::newRow("denormal") << 4e-310 << 0.0;
  }
  void nearly_constant_data_get_distinct_ticks() {
    QFETCH(double, value);
    QFETCH(double, relative_noise);
    QCustomPlot plot;
    plot.resize(600, 400);
    MainChart main(plot);
    for (int k = 1; k <= 50; ++k) {
      // The sign alternates, so the data lie on both sides of the value: -65.7 with 1e-9 spans
      // about 1.3e-7. The second series, on the right axis, varies by only 2e-12 in every row.
      const double wobble = value * relative_noise * (k % 2 == 0 ? 1 : -1);
      main.add_point(k * 0.1, value + wobble, -65.7 + 1e-12 * (k % 3));
    }
    main.draw();
    for (QCPAxis* axis : {plot.yAxis, plot.yAxis2}) {
      const QCPRange r = axis->range();
      QVERIFY(r.lower < r.upper);
      // rounding noise is not blown up to the chart's height
      QVERIFY2(r.size() >= 1e-3 * std::max(std::abs(r.lower), std::abs(r.upper)), qPrintable(QString::number(r.size())));
      const QVector<QString> labels = axis->tickVectorLabels();
      QVERIFY(labels.size() >= 2);
      // The set drops duplicates, so equal sizes mean that no two ticks carry the same text, as
      // they would if the labels had too few digits for the range.
      QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
    }
  }

  void varying_data_fill_the_chart() {
    QCustomPlot plot;
    plot.resize(600, 400);
    MainChart main(plot);
    for (int k = 1; k <= 100; ++k) main.add_point(k, 10 + k, -70 + k * 0.1);
    main.draw();
    // The left series runs from 11 to 110, a span of 99. A margin of 3 % is 2.97 at each end,
    // which gives 8.03 to 112.97.
    QVERIFY(near(plot.yAxis->range().lower, 11 - 0.03 * 99));
    QVERIFY(near(plot.yAxis->range().upper, 110 + 0.03 * 99));
  }

  void clear_puts_back_the_axes_and_the_time_label() {
    auto d = make_desktop();
    QCustomPlot* c4 = chart(*d, "Chart4");
    // Taken before the first run, these are the ranges that "Clear" has to restore, on the time
    // axis and both value axes.
    const QCPRange x0 = c4->xAxis->range(), y0 = c4->yAxis->range(), v0 = c4->yAxis2->range();
    type_into(spin(*d, "DDSpinEdit7"), "20");
    press_run(*d);
    wheel(c4, middle_of_plot(c4), 2);
    QTest::mouseClick(child<QPushButton>(d->form1(), "Button1"), Qt::LeftButton);
    QCOMPARE(c4->xAxis->range(), x0);
    QCOMPARE(c4->yAxis->range(), y0);
    QCOMPARE(c4->yAxis2->range(), v0);
    QCOMPARE(child<QLabel>(d->form1(), "Label1")->text(), QString("Time"));
    // the zoom went with it: the next run's points set the time axis
    type_into(spin(*d, "DDSpinEdit7"), "10");
    press_run(*d);
    QVERIFY(near(c4->xAxis->range().upper, 10));
    QCOMPARE(child<QLabel>(d->form1(), "Label1")->text(), QString("t=  10.00 ms"));
  }
};

QTEST_MAIN(TestChartView)
#include "tst_chart_view.moc"
