// The direct simulation in the windows: its group in the parameters window, the "nu direct"
// series of the main chart and the raster strip under it.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <qcustomplot.h>

#include "model/Model.h"
#include "tests/ui/UiSupport.h"
#include "ui/DDSpinEdit.h"
#include "ui/DirectView.h"
#include "ui/Unit1.h"
#include "ui/Unit4.h"
#include "ui/graph_0d.h"

using namespace rdsim;
using namespace rdsim::uitest;

namespace {

int direct_points(const Desktop& d) { return d.form1()->main_chart().direct_point_count(); }

void pick_type(const Desktop& d, const char* item) {
  child<QAction>(d.form1(), item)->trigger();
}

}  // namespace

class TestDirect : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { write_threshold_fixtures(); }

  void off_by_default() {
    auto d = make_desktop();
    DirectGroup* g = d->direct_group();
    QVERIFY(g);
    QCOMPARE(g->title(), QString("Direct simulation"));
    QCOMPARE(child<QSpinBox>(d->form4(), "DirectN")->value(), 0);
    QCOMPARE(child<QLineEdit>(d->form4(), "DirectSeed")->text(), QString("1"));
    QCOMPARE(d->panel().direct(), DirectSettings{});
    type_into(spin(*d, "DDSpinEdit7"), "10");
    press_run(*d);
    QCOMPARE(d->model().step_count, 100);
    QVERIFY(d->model().direct == nullptr);
    QCOMPARE(direct_points(*d), 0);
    QVERIFY(series(chart(*d, "Chart4"), "SeriesDirect") == nullptr);
  }

  void series_beside_nu_for_every_type() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), "20");
    d->direct_group()->neurons_edit()->setValue(800);
    const char* items[] = {"Passive1", "Calmar1", "Destexhe1", "Chow1", "Tarn1"};
    int expected = 0;
    for (const char* item : items) {
      pick_type(*d, item);
      press_run(*d);
      expected += 200;
      QCOMPARE(d->direct().steps_done, 200u);
      QCOMPARE(direct_points(*d), expected);
    }
    QCustomPlot* c4 = chart(*d, "Chart4");
    QCPGraph* direct = series(c4, "SeriesDirect");
    QVERIFY(direct);
    QCOMPARE(direct->name(), QString("nu direct"));
    // a colour of its own, listed once in the legend
    QVERIFY(direct->pen().color() != series(c4, "Series4")->pen().color());
    QVERIFY(direct->pen().color() != series(c4, "Series5")->pen().color());
    int listed = 0;
    for (int k = 0; k < c4->legend->itemCount(); ++k) {
      auto* item = qobject_cast<QCPPlottableLegendItem*>(c4->legend->item(k));
      if (item != nullptr && item->plottable()->name() == "nu direct") ++listed;
    }
    QCOMPARE(listed, 1);
    // Tarn fires within 20 ms: the last run's series is not all zero
    double peak = 0;
    for (auto it = direct->data()->begin(); it != direct->data()->end(); ++it)
      peak = std::max(peak, it->value);
    QVERIFY(peak > 0);

    // Clear removes the direct points as well; N = 0 ends the series
    child<QPushButton>(d->form1(), "Button1")->click();
    QCOMPARE(direct_points(*d), 0);
    d->direct_group()->neurons_edit()->setValue(0);
    press_run(*d);
    QCOMPARE(direct_points(*d), 0);
    QCOMPARE(points(c4, "Series4"), 200);
  }

  // The density's series are the same point for point with and without the direct simulation;
  // a click on the legend entry hides "nu direct" in every run.
  void density_unchanged_beside_it() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), "15");
    pick_type(*d, "Tarn1");
    press_run(*d);
    d->direct_group()->neurons_edit()->setValue(500);
    press_run(*d);
    press_run(*d);
    const std::vector<TimePoint> all = d->form1()->main_chart().points();
    QCOMPARE(all.size(), std::size_t(450));
    for (std::size_t k = 0; k < 150; ++k) {
      QVERIFY(all[k + 150].nu_Hz == all[k].nu_Hz);  // bit for bit
      QVERIFY(all[k + 150].V_mV == all[k].V_mV);
    }
    QCOMPARE(direct_points(*d), 300);
    MainChart& main = d->form1()->main_chart();
    main.toggle_series("SeriesDirect");
    QVERIFY(!main.series_shown("SeriesDirect"));
    QCustomPlot* c4 = chart(*d, "Chart4");
    for (int k = 0; k < c4->graphCount(); ++k)
      if (c4->graph(k)->objectName() == "SeriesDirect") QVERIFY(!c4->graph(k)->visible());
    QVERIFY(series(c4, "Series4")->visible());
  }

  void raster_strip_switches_on_and_off() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), "30");
    d->direct_group()->neurons_edit()->setValue(3000);
    RasterStrip& strip = d->raster_strip();
    QVERIFY(!strip.chart().isVisibleTo(d->form1()));
    press_run(*d);
    QCOMPARE(strip.point_count(), 0);  // not collected while hidden

    d->direct_group()->raster_box()->setChecked(true);
    QVERIFY(strip.chart().isVisibleTo(d->form1()));
    press_run(*d);
    QVERIFY(strip.point_count() > 0);
    QCPGraph* dots = strip.chart().graph(0);
    for (auto it = dots->data()->begin(); it != dots->data()->end(); ++it) {
      QVERIFY(it->value >= 0 && it->value < RasterStrip::kNeurons);
      QVERIFY(it->key > 0 && it->key <= 30.0001);
    }
    // on the time axis of the main chart
    QCOMPARE(strip.chart().xAxis->range().upper, chart(*d, "Chart4")->xAxis->range().upper);

    child<QPushButton>(d->form1(), "Button1")->click();
    QCOMPARE(strip.point_count(), 0);
    d->direct_group()->raster_box()->setChecked(false);
    QVERIFY(!strip.chart().isVisibleTo(d->form1()));
  }

  // Texts that are not a count of neurons or a seed cannot be typed; what was accepted stays.
  void bad_values_refused() {
    auto d = make_desktop();
    QSpinBox* n = d->direct_group()->neurons_edit();
    QLineEdit* seed = d->direct_group()->seed_edit();
    struct Case {
      QWidget* edit;
      const char* typed;
      DirectSettings after;
    };
    const Case cases[] = {
        {n, "2000000", {200000, 1}},  // the last digit would pass 10^6
        {n, "-5", {5, 1}},
        {n, "1e3", {13, 1}},
        {n, "1000000", {1000000, 1}},
        {seed, "18446744073709551615", {1000000, 18446744073709551615ull}},
        {seed, "18446744073709551616", {1000000, 1844674407370955161ull}},  // 2^64: last digit refused
        {seed, "-1", {1000000, 1}},
        {seed, "x7", {1000000, 7}},
    };
    for (const Case& c : cases) {
      c.edit->setFocus();
      QTest::keyClick(c.edit, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(c.edit, Qt::Key_Delete);
      QTest::keyClicks(c.edit, QString::fromLatin1(c.typed));
      QCOMPARE(d->panel().direct(), c.after);
    }
    // an emptied seed keeps the last accepted one
    seed->clear();
    QCOMPARE(d->panel().direct().seed, 7u);
    // the panel refuses what the window cannot show
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, d->panel().set_direct({-1, 1}));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, d->panel().set_direct({1000001, 1}));
    QCOMPARE(d->panel().direct(), (DirectSettings{1000000, 7}));
    // settings from the panel (a parameter file) are shown
    d->panel().set_direct({250, 99});
    QCOMPARE(n->value(), 250);
    QCOMPARE(seed->text(), QString("99"));
    // "Reset to defaults" turns the direct simulation off
    child<QAction>(d->form1(), "ResetToDefaults1")->trigger();
    QCOMPARE(d->panel().direct(), DirectSettings{});
    QCOMPARE(n->value(), 0);
    QCOMPARE(seed->text(), QString("1"));
  }

  void same_seed_same_series() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), "20");
    d->direct_group()->neurons_edit()->setValue(1000);
    d->direct_group()->seed_edit()->setText("42");
    press_run(*d);
    const std::vector<std::int32_t> first = d->direct().spike_count;
    press_run(*d);
    QVERIFY(d->direct().spike_count == first);
    d->direct_group()->seed_edit()->setText("43");
    press_run(*d);
    QVERIFY(d->direct().spike_count != first);
  }
};

QTEST_MAIN(TestDirect)
#include "tst_direct.moc"
