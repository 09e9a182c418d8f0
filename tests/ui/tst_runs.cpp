// Runs started from the main window: the charts, "Clear", a nested "Run", a type change during
// a run, faults, the hidden phase-space window, switching series off and on.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <qcustomplot.h>

#include "model/Model.h"
#include "tests/ui/UiSupport.h"
#include "ui/DDSpinEdit.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"

using namespace rdsim;
using namespace rdsim::uitest;

namespace {

const char* const kProfileSeries[] = {"SeriesE_ro", "SeriesE_V", "SeriesE_VT", "SeriesE_nn", "Series1",
                                      "Series2",    "Series3",   "Series7",    "Series9",    "Series16"};

QCustomPlot* chart_of_series(const Desktop& d, const char* name) {
  QCustomPlot* c1 = chart(d, "Chart1");
  return series(c1, name) != nullptr ? c1 : chart(d, "Chart3");
}

// Runs f from the event processing of the first step of the next run.
void during_next_run(std::function<void()> f) { QTimer::singleShot(0, std::move(f)); }

QPoint pixel_of(QCPGraph* g, int index) {
  const auto it = g->data()->at(index);
  return g->coordsToPixels(it->key, it->value).toPoint();
}

}  // namespace

class TestRuns : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { write_threshold_fixtures(); }

  void default_run_fills_the_charts() {
    auto d = make_desktop();
    press_run(*d);
    const Model& m = d->model();
    QCOMPARE(m.step_count, 1000);
    QCustomPlot* c4 = chart(*d, "Chart4");
    QCOMPARE(points(c4, "Series4"), 1000);
    QCOMPARE(points(c4, "Series5"), 1000);
    QCPGraph* nu = series(c4, "Series4");
    QCPGraph* v = series(c4, "Series5");
    QVERIFY(std::abs(nu->data()->at(0)->key - 0.1) < 1e-9);
    QVERIFY(std::abs(nu->data()->at(999)->key - 100) < 1e-6);
    // the last point is the state the run ended with
    QCOMPARE(nu->data()->at(999)->value, m.nu);
    QCOMPARE(v->data()->at(999)->value, m.V[m.Nts] * 1000);
    QCOMPARE(child<QLabel>(d->form1(), "Label1")->text(), QString("t= 100.00 ms"));
    // the axes follow the points: t from 0 to the last point
    QCOMPARE(c4->xAxis->range().lower, 0.0);
    QVERIFY(std::abs(c4->xAxis->range().upper - 100) < 1e-6);

    // the phase space: Nts = 100, ts_end = 100 ms: 101 points at 0, 1, ..., 100 ms
    for (const char* name : kProfileSeries) {
      QCPGraph* g = series(chart_of_series(*d, name), name);
      QCOMPARE(g->dataCount(), 101);
      QVERIFY(std::abs(g->data()->at(100)->key - 100) < 1e-9);
      QVERIFY(std::abs(g->data()->at(37)->key - 37) < 1e-9);
    }
    QCPGraph* V = series(chart(*d, "Chart1"), "SeriesE_V");
    QCOMPARE(V->data()->at(50)->value, (m.V[50] - m.Vrest) * 1000);
    QCPGraph* ro = series(chart(*d, "Chart1"), "SeriesE_ro");
    QCOMPARE(ro->data()->at(3)->value, m.ro[3]);
    for (const char* c : {"Chart1", "Chart3"}) {
      QCOMPARE(chart(*d, c)->xAxis->range().lower, 0.0);
      QVERIFY(std::abs(chart(*d, c)->xAxis->range().upper - 100) < 1e-9);
    }
    // the hazard, scaled to the peak of the density, whenever some cell has a positive hazard
    double H_max = 0, ro_max = 0;
    for (int i = 0; i <= m.Nts; ++i) {
      H_max = std::max(H_max, m.Hzrd[i]);
      ro_max = std::max(ro_max, m.ro[i]);
    }
    QCPGraph* H = series(chart(*d, "Chart1"), "Series11");
    if (H_max > 0) {
      QCOMPARE(H->dataCount(), 101);
      int peak = 0;
      for (int i = 0; i <= m.Nts; ++i)
        if (m.Hzrd[i] == H_max) peak = i;
      QVERIFY(std::abs(H->data()->at(peak)->value - ro_max) <= 1e-12 * std::max(1.0, ro_max));
    } else {
      QCOMPARE(H->dataCount(), 0);
    }
  }

  void the_profiles_follow_nts_and_ts_end() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit63"), "40");
    type_into(spin(*d, "DDSpinEdit64"), "80");
    type_into(spin(*d, "DDSpinEdit7"), "10");
    press_run(*d);
    QCPGraph* g = series(chart(*d, "Chart3"), "Series16");
    QCOMPARE(g->dataCount(), 41);
    QVERIFY(std::abs(g->data()->at(40)->key - 80) < 1e-9);
    QVERIFY(std::abs(chart(*d, "Chart3")->xAxis->range().upper - 80) < 1e-9);
    QVERIFY(std::abs(chart(*d, "Chart1")->xAxis->range().upper - 80) < 1e-9);
  }

  void runs_accumulate_until_clear() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), "20");
    press_run(*d);
    QCustomPlot* c4 = chart(*d, "Chart4");
    QCOMPARE(points(c4, "Series4"), 200);
    // a second run is drawn over the first, as a line of its own
    press_run(*d);
    QCOMPARE(points(c4, "Series4"), 400);
    QCOMPARE(points(c4, "Series5"), 400);
    QCOMPARE(segments(c4, "Series4"), 2);
    // both runs listed
    int entries = 0;
    for (int k = 0; k < c4->legend->itemCount(); ++k) entries += qobject_cast<QCPPlottableLegendItem*>(c4->legend->item(k)) != nullptr;
    QCOMPARE(entries, 5);  // and the hidden "nu fired", listed once
    // in colours of its own: the four lines of the two runs are four colours
    QSet<QRgb> colours;
    int lines = 0;
    for (int k = 0; k < c4->graphCount(); ++k) {
      const QString name = c4->graph(k)->objectName();
      if (name != "Series4" && name != "Series5") continue;
      ++lines;
      colours.insert(c4->graph(k)->pen().color().rgb());
    }
    QCOMPARE(lines, 4);
    QCOMPARE(colours.size(), 4);
    QTest::mouseClick(child<QPushButton>(d->form1(), "Button1"), Qt::LeftButton);
    QCOMPARE(points(c4, "Series4"), 0);
    QCOMPARE(points(c4, "Series5"), 0);
    press_run(*d);
    QCOMPARE(points(c4, "Series4"), 200);
    QCOMPARE(segments(c4, "Series4"), 1);
    QCOMPARE(series(c4, "Series4")->pen().color(), QColor(Qt::red));
  }

  void clear_during_a_run() {
    auto d = make_desktop();
    during_next_run([&] { QTest::mouseClick(child<QPushButton>(d->form1(), "Button1"), Qt::LeftButton); });
    press_run(*d);
    // cleared after the point of step 1; the later points continue on the emptied chart
    QCOMPARE(points(chart(*d, "Chart4"), "Series4"), 999);
    QVERIFY(std::abs(series(chart(*d, "Chart4"), "Series4")->data()->at(0)->key - 0.2) < 1e-9);
  }

  void run_is_disabled_during_a_run() {
    auto d = make_desktop();
    int step_at_press = -1;
    bool enabled_during = true, shortcut_during = true;
    during_next_run([&] {
      step_at_press = d->model().step_count;
      auto* run = child<QPushButton>(d->form1(), "ShowButton");
      enabled_during = run->isEnabled();
      shortcut_during = d->form1()->run_action()->isEnabled();
      press_run(*d);
      QTest::keyClick(d->form1(), Qt::Key_R, Qt::ControlModifier);
      run->click();  // even a click from code starts no run inside the run
    });
    press_run(*d);
    QCOMPARE(step_at_press, 1);
    QVERIFY(!enabled_during);
    QVERIFY(!shortcut_during);
    const Model& m = d->model();
    QCOMPARE(m.step_count, 1000);
    QVERIFY(std::abs(m.t - 0.1) < 1e-9);
    // one run: its 1000 points in one segment, and the status bar counts its steps alone
    QCustomPlot* c4 = chart(*d, "Chart4");
    QCOMPARE(points(c4, "Series4"), 1000);
    QCOMPARE(segments(c4, "Series4"), 1);
    QVERIFY2(d->form1()->statusBar()->currentMessage().startsWith("Run finished: 1000 steps"),
             qPrintable(d->form1()->statusBar()->currentMessage()));
    QVERIFY(child<QPushButton>(d->form1(), "ShowButton")->isEnabled());
    QVERIFY(d->form1()->run_action()->isEnabled());
  }

  void type_change_during_a_run() {
    auto d = make_desktop();
    int step_at_click = -1;
    during_next_run([&] {
      step_at_click = d->model().step_count;
      child<QAction>(d->form1(), "Chow1")->trigger();
    });
    press_run(*d);
    const Model& m = d->model();
    QCOMPARE(step_at_click, 1);
    QCOMPARE(m.HH_type, std::string("Chow"));
    QCOMPARE(m.gK, 20.0);
    QVERIFY(child<QAction>(d->form1(), "Chow1")->isChecked());
    QVERIFY(!child<QAction>(d->form1(), "Tarn1")->isChecked());
    QCOMPARE(spin(*d, "DDSpinEdit87")->text(), QString("20.00"));
    // the run went on to its end with the new type
    QCOMPARE(m.step_count, 1000);
    QCOMPARE(points(chart(*d, "Chart4"), "Series4"), 1000);
  }

  void edit_during_a_run() {
    auto d = make_desktop();
    during_next_run([&] { type_into(spin(*d, "DDSpinEdit7"), "50"); });
    press_run(*d);
    // n_steps is read afresh at every step
    QCOMPARE(d->model().step_count, 500);
    QCOMPARE(points(chart(*d, "Chart4"), "Series4"), 500);
  }

  void fault_shows_the_report_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("report");
    // the fault, then where in the run it happened
    QTest::newRow("ThrCorr 1e308") << "DDSpinEdit5" << "1e308"
                                  << "Floating point overflow\nat t = 0.1000 ms, step 1";
    QTest::newRow("Vrest 1e300") << "DDSpinEdit49" << "1e300"
                                 << "Floating point overflow\nat the start of the run, before step 1";
  }
  void fault_shows_the_report() {
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(QString, report);
    auto d = make_desktop();
    DDSpinEdit* s = spin(*d, control.toLatin1().constData());
    const QString good = s->text();
    type_into(s, text);
    {
      MessageBoxCatcher boxes;
      press_run(*d);
      QCOMPARE(boxes.texts(), QStringList{report});
    }
    const int before = points(chart(*d, "Chart4"), "Series4");
    QVERIFY(d->model().step_count < 1000);
    // the windows stay usable and the next run starts afresh
    QVERIFY(child<QPushButton>(d->form1(), "ShowButton")->isEnabled());
    type_into(s, good);
    {
      MessageBoxCatcher boxes;
      press_run(*d);
      QVERIFY(boxes.texts().isEmpty());
    }
    QCOMPARE(d->model().step_count, 1000);
    QCOMPARE(points(chart(*d, "Chart4"), "Series4"), before + 1000);
  }

  void data_file_error_names_the_file() {
    {
      std::ofstream out("erfic.dat", std::ios::binary | std::ios::trunc);
      out << "0 0\n0.01 zero\n";
    }
    auto d = make_desktop();
    MessageBoxCatcher boxes;
    press_run(*d);
    std::remove("erfic.dat");
    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY2(boxes.texts().at(0).contains("erfic.dat"), qPrintable(boxes.texts().at(0)));
  }

  void hidden_phase_space_is_not_redrawn() {
    auto d = make_desktop();
    d->form2()->close();
    QVERIFY(!d->form2()->isVisible());
    press_run(*d);
    QCOMPARE(d->model().step_count, 1000);
    for (const char* name : kProfileSeries) QCOMPARE(series(chart_of_series(*d, name), name)->dataCount(), 0);
    QCOMPARE(chart(*d, "Chart1")->xAxis->range().upper, 25.0);
    // the threshold marker of Tarn is placed all the same: one point
    QCOMPARE(series(chart(*d, "Chart3"), "Series13")->dataCount(), 1);
    // shown again from the "Windows" menu, it catches up with the last step
    child<QAction>(d->form1(), "ShowPhaseSpace1")->trigger();
    QVERIFY(d->form2()->isVisible());
    QCOMPARE(series(chart(*d, "Chart1"), "SeriesE_ro")->dataCount(), 101);
  }

  void threshold_marker_keeps_its_point_for_other_types() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), "10");
    press_run(*d);
    QCPGraph* xThr = series(chart(*d, "Chart3"), "Series13");
    QCOMPARE(xThr->dataCount(), 1);
    const double x = xThr->data()->at(0)->key;
    const double y = xThr->data()->at(0)->value;
    child<QAction>(d->form1(), "Passive1")->trigger();
    press_run(*d);
    QCOMPARE(xThr->dataCount(), 1);
    QCOMPARE(xThr->data()->at(0)->key, x);
    QCOMPARE(xThr->data()->at(0)->value, y);
  }

  void click_switches_a_series_off_and_the_legend_on() {
    auto d = make_desktop();
    d->form2()->resize(800, 800);
    press_run(*d);
    for (const char* name : {"SeriesE_V", "Series16"}) {
      QCustomPlot* c = chart_of_series(*d, name);
      QCPGraph* g = series(c, name);
      // the other curves off, so that the click can only meet this one
      for (int k = 0; k < c->graphCount(); ++k)
        if (c->graph(k) != g) c->graph(k)->setVisible(false);
      c->replot();
      QVERIFY(g->visible());
      QTest::mouseClick(c, Qt::LeftButton, {}, pixel_of(g, 60));
      QVERIFY2(!g->visible(), name);
      // an inactive series is still filled
      QCOMPARE(g->dataCount(), 101);
      QCPAbstractLegendItem* entry = c->legend->itemWithPlottable(g);
      QVERIFY(entry);
      QTest::mouseClick(c, Qt::LeftButton, {}, entry->outerRect().center());
      QVERIFY2(g->visible(), name);
    }
  }

  // A double-click on Chart1 gives it its whole view back and leaves the window where it is.
  void double_click_on_chart1_resets_its_view() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), "5");
    press_run(*d);
    QCustomPlot* c1 = chart(*d, "Chart1");
    c1->xAxis->setRange(10, 20);
    d->form2()->charts().set_time_held(*c1, true);
    QTest::mouseDClick(c1, Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(d->form2()->isVisible());
    QVERIFY(!d->form2()->charts().time_held(*c1));
    QCOMPARE(c1->xAxis->range().lower, 0.0);
    QVERIFY(d->form1()->isVisible());
    QVERIFY(d->form4()->isVisible());
  }

  void closing_the_main_window_during_a_run_asks_first() {
    struct Case {
      bool quit;
      int steps;  // of the run
    };
    for (const Case c : {Case{false, 1000}, Case{true, 1}}) {
      auto d = make_desktop();
      int asked = 0;
      d->form1()->set_quit_question([&] {
        ++asked;
        return c.quit;
      });
      during_next_run([&] { d->form1()->close(); });
      MessageBoxCatcher boxes;
      press_run(*d);
      QCOMPARE(asked, 1);
      QCOMPARE(d->model().step_count, c.steps);
      QCOMPARE(d->form1()->closing(), c.quit);
      QVERIFY(boxes.texts().isEmpty());
    }
    // without a run nothing is asked
    auto d = make_desktop();
    int asked = 0;
    d->form1()->set_quit_question([&] {
      ++asked;
      return false;
    });
    d->form1()->close();
    QCOMPARE(asked, 0);
    QVERIFY(d->form1()->closing());
  }
};

QTEST_MAIN(TestRuns)
#include "tst_runs.moc"
