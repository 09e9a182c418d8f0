// Charts a modeller can read: value axes that follow what is shown, only the gates a type has,
// colours that stand out on white and from each other, a legend entry for every run and none over
// the data, and images drawn at the resolution asked for.
#include <QAction>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <qcustomplot.h>

#include "model/Model.h"
#include "tests/ui/UiSupport.h"
#include "ui/ChartImage.h"
#include "ui/ChartNavigation.h"
#include "ui/DDSpinEdit.h"
#include "ui/DirectView.h"
#include "ui/FileMenu.h"
#include "ui/NetworkChart.h"
#include "ui/NetworkDesk.h"
#include "ui/NetworkWindow.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/graph_0d.h"

using namespace rdsim;
using namespace rdsim::uitest;

namespace {

// The contrast of a colour against white (1: none, 21: black), as for text on a page.
double contrast_on_white(const QColor& c) {
  const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  const double L = 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  return 1.05 / (L + 0.05);
}

// The largest value of the series drawn on an axis, within the keys shown.
double largest_shown(QCustomPlot* c, QCPAxis* axis) {
  double hi = -HUGE_VAL;
  for (int k = 0; k < c->graphCount(); ++k) {
    QCPGraph* g = c->graph(k);
    if (g->valueAxis() != axis || !g->visible()) continue;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
      if (c->xAxis->range().contains(it->key) && std::isfinite(it->value)) hi = std::max(hi, it->value);
  }
  return hi;
}

void wheel_at(QCustomPlot* c, QPointF at, int delta) {
  QWheelEvent e(at, c->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                false);
  QCoreApplication::sendEvent(c, &e);
}

}  // namespace

class TestReadableCharts : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { write_threshold_fixtures(); }

  // The density's axis shows the profile, not the pool of the oldest cell, which a note names;
  // the conductance's axis follows its data; both follow what is left after hiding a series.
  void phase_axes_follow_the_shown_data() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), QStringLiteral("30"));
    press_run(*d);
    QCustomPlot* c1 = chart(*d, "Chart1");
    QCustomPlot* c3 = chart(*d, "Chart3");
    const Model& m = d->model();
    double profile = 0;
    for (int i = 0; i < m.Nts; ++i) profile = std::max(profile, m.ro[i]);
    QVERIFY(m.ro[m.Nts] > 10 * profile);  // the pool of the neurons older than ts_end
    QVERIFY(c1->yAxis->range().upper >= profile);
    QVERIFY(c1->yAxis->range().upper < 1.2 * profile);
    bool noted = false;
    for (int k = 0; k < c1->itemCount(); ++k)
      if (auto* note = qobject_cast<QCPItemText*>(c1->item(k)); note != nullptr && note->visible())
        noted = note->text().startsWith(QStringLiteral("ro[Nts] = "));
    QVERIFY(noted);
    double g_max = 0;
    for (int i = 0; i <= m.Nts; ++i) g_max = std::max(g_max, m.g_ph[i] / m.gL);
    QVERIFY(c3->yAxis2->range().upper < 1.2 * g_max);
    QVERIFY(c3->yAxis2->range().upper >= g_max);

    // hiding the series that sets the axis gives the others the room
    QCPGraph* top = nullptr;
    for (int k = 0; k < c3->graphCount(); ++k) {
      QCPGraph* g = c3->graph(k);
      bool found = false;
      if (g->valueAxis() != c3->yAxis || !g->visible()) continue;
      if (top == nullptr || g->getValueRange(found).upper > top->getValueRange(found).upper) top = g;
    }
    QVERIFY(top);
    QCPAbstractLegendItem* entry = c3->legend->itemWithPlottable(top);
    QVERIFY(entry);
    d->form2()->LegendClick(entry);
    QVERIFY(!top->visible());
    const double rest = largest_shown(c3, c3->yAxis);
    QVERIFY(c3->yAxis->range().upper < 1.1 * rest + 1e-12);
  }

  // The wheel over a value axis zooms that axis alone and the next redraws keep it; "Reset
  // view" (or a double-click, which no longer hides the window) gives it back to the data.
  void a_value_axis_zooms() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), QStringLiteral("10"));
    press_run(*d);
    QCustomPlot* c1 = chart(*d, "Chart1");
    QVERIFY(QTest::qWaitForWindowExposed(d->form2()));
    const QCPRange x = c1->xAxis->range(), y = c1->yAxis->range();
    const QPointF over_axis(c1->yAxis->axisRect()->left() - 15, c1->yAxis->axisRect()->center().y());
    wheel_at(c1, over_axis, 240);
    QVERIFY(c1->yAxis->range().size() < 0.9 * y.size());
    QCOMPARE(c1->xAxis->range(), x);
    const QCPRange zoomed = c1->yAxis->range();
    press_run(*d);
    QCOMPARE(c1->yAxis->range(), zoomed);
    QTest::mouseDClick(c1->viewport() != QRect() ? static_cast<QWidget*>(c1) : c1, Qt::LeftButton, {},
                       c1->axisRect()->center());
    QVERIFY(d->form2()->isVisible());
    QVERIFY(c1->yAxis->range().size() > 0.9 * y.size());
    // the wheel inside the plot still zooms time
    wheel_at(c1, c1->axisRect()->center(), 240);
    QVERIFY(c1->xAxis->range().size() < x.size());
  }

  // Only the gates of the channels a type has are drawn and listed.
  void only_the_gates_a_type_has_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("zero");  // a conductance typed as 0 before the run, or ""
    for (const char* t : {"Passive1", "Calmar1", "Destexhe1", "Chow1", "Tarn1"}) QTest::newRow(t) << QString(t) << "";
    QTest::newRow("Tarn without gKA") << "Tarn1" << "DDSpinEdit85";
    QTest::newRow("Tarn without gK") << "Tarn1" << "DDSpinEdit87";
  }
  void only_the_gates_a_type_has() {
    QFETCH(QString, item);
    QFETCH(QString, zero);
    auto d = make_desktop();
    child<QAction>(d->form1(), item.toLatin1().constData())->trigger();
    if (!zero.isEmpty()) type_into(spin(*d, zero.toLatin1().constData()), QStringLiteral("0"));
    type_into(spin(*d, "DDSpinEdit7"), QStringLiteral("5"));
    press_run(*d);
    const Model& m = d->model();
    const bool active = m.HH_type != "Passive";
    const struct {
      const char* name;
      bool has;
    } gates[] = {{"SeriesE_nn", active && m.gK > 0},     {"Series1", m.HH_type == "Tarn" && m.gK > 0},
                 {"Series2", active && m.gKA > 0},       {"Series3", active && m.gKA > 0},
                 {"Series7", active && m.gKM > 0},       {"Series9", active && m.gAHP > 0}};
    PhaseCharts& charts = d->form2()->charts();
    QCustomPlot* c3 = chart(*d, "Chart3");
    for (const auto& g : gates) {
      QCPGraph* s = charts.series(QString::fromLatin1(g.name));
      QCOMPARE(charts.gate_shown(QString::fromLatin1(g.name)), g.has);
      QCOMPARE(s->visible(), g.has);
      QCOMPARE(c3->legend->hasItemWithPlottable(s), g.has);
    }
    // the conductance and the threshold marker stay
    QVERIFY(c3->legend->hasItemWithPlottable(charts.series(QStringLiteral("Series16"))));
  }

  // A gate the user switched off stays off when the type brings it back.
  void a_switched_off_gate_stays_off() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), QStringLiteral("5"));
    press_run(*d);
    QCPGraph* nM = d->form2()->charts().series(QStringLiteral("Series7"));
    QVERIFY(nM->visible());
    d->form2()->Chart3ClickSeries(nM);
    QVERIFY(!nM->visible());
    child<QAction>(d->form1(), "Passive1")->trigger();
    press_run(*d);
    child<QAction>(d->form1(), "Tarn1")->trigger();
    press_run(*d);
    QVERIFY(d->form2()->charts().gate_shown(QStringLiteral("Series7")));
    QVERIFY(!nM->visible());
  }

  // Every series of every chart stands out on white.
  void colours_stand_out_on_white() {
    auto d = make_desktop();
    for (const char* name : {"Chart1", "Chart3", "Chart4"}) {
      QCustomPlot* c = chart(*d, name);
      for (int k = 0; k < c->graphCount(); ++k) {
        const QColor colour = c->graph(k)->pen().color();
        QVERIFY2(contrast_on_white(colour) >= 2.5,
                 qPrintable(QStringLiteral("%1 %2: %3").arg(name, c->graph(k)->name(), colour.name())));
      }
    }
    for (int k = 0; k < 12; ++k) QVERIFY(contrast_on_white(series_colour(k)) >= 2.0);
  }

  // Every run of the main chart has its legend entries, in the colours of its lines.
  void a_legend_entry_per_run() {
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), QStringLiteral("5"));
    for (int k = 0; k < 3; ++k) press_run(*d);
    QCustomPlot* c4 = chart(*d, "Chart4");
    QStringList names;
    for (int k = 0; k < c4->legend->itemCount(); ++k)
      if (auto* item = qobject_cast<QCPPlottableLegendItem*>(c4->legend->item(k))) {
        names << item->plottable()->name();
        // "nu fired" is listed once and hidden until shown from its entry
        QCOMPARE(item->plottable()->visible(), item->plottable()->name() != QStringLiteral("nu fired"));
      }
    QCOMPARE(names, (QStringList{"nu", "V0_ph[Nts]", "nu fired", "nu, run 2", "V0_ph[Nts], run 2",
                                 "nu, run 3", "V0_ph[Nts], run 3"}));
    // every entry whole inside the chart
    c4->replot();
    for (int k = 0; k < c4->legend->itemCount(); ++k)
      if (QCPAbstractLegendItem* item = c4->legend->item(k))
        QVERIFY(c4->rect().contains(item->outerRect()));
  }

  // The network's legend lies above the plot, whole, with four populations too; each
  // conductance has a colour of its own.
  void network_legend_and_conductance_colours() {
    auto d = make_desktop();
    child<QAction>(d->form1(), "NewNetwork1")->trigger();
    NetworkWindow& w = d->network().window();
    type_into(spin(*d, "DDSpinEdit7"), QStringLiteral("5"));
    for (int k = 0; k < 3; ++k) QVERIFY(w.add_population());
    for (int k = 0; k < 4; ++k) {
      QVERIFY(d->network().select(k));
      QVERIFY(w.add_projection());
    }
    QVERIFY(w.add_input());
    QVERIFY(w.add_input());
    d->form1()->resize(760, 500);
    press_run(*d);
    QCustomPlot& c = d->network().chart().chart();
    c.replot();
    QCPLegend* legend = c.legend;
    QVERIFY(legend->visible());
    QVERIFY(!legend->outerRect().intersects(c.axisRect()->rect()));
    for (int k = 0; k < legend->itemCount(); ++k)
      if (QCPAbstractLegendItem* item = legend->item(k)) QVERIFY(c.rect().contains(item->outerRect()));
    d->network().chart().show_conductances(true);
    QSet<QRgb> colours;
    int conductances = 0;
    for (int k = 0; k < c.graphCount(); ++k)
      if (c.graph(k)->objectName().startsWith(QStringLiteral("g_"))) {
        ++conductances;
        colours.insert(c.graph(k)->pen().color().rgb());
      }
    QCOMPARE(conductances, 6);
    QCOMPARE(colours.size(), 6);
  }

  // A 300 dpi image draws the curve at 300 dpi: a narrow peak of a few points per screen pixel
  // (a rate's burst) rises and falls once, without the zigzag of one pair of samples per screen
  // pixel.
  void images_at_the_resolution_asked() {
    ensure_chart_application();
    QTemporaryDir dir;
    QCustomPlot c;
    c.resize(400, 300);
    QCPGraph* g = c.addGraph();
    g->setPen(QPen(Qt::red, 1));
    g->setAdaptiveSampling(true);
    for (int i = 0; i <= 1000; ++i) g->addData(i / 1000.0, std::exp(-std::pow((i / 1000.0 - 0.5) / 0.04, 2)));
    c.xAxis->setRange(0, 1);
    c.yAxis->setRange(-0.05, 1.05);
    c.replot();
    const QString file = dir.filePath(QStringLiteral("peak.png"));
    QCOMPARE(save_chart_image(file, {&c}, 300), QString());
    QVERIFY(g->adaptiveSampling());  // as on the screen again
    const QImage image(file);
    QCOMPARE(image.width(), 1250);
    // the topmost red pixel of each column: where the curve is steep it moves at every column,
    // where it is drawn in steps of screen pixels it stands still for two columns in three
    std::vector<int> tops;
    for (int x = 0; x < image.width(); ++x) {
      for (int y = 0; y < image.height(); ++y) {
        const QColor p = image.pixelColor(x, y);
        if (p.red() > 180 && p.green() < 140 && p.blue() < 140) {
          tops.push_back(y);
          break;
        }
      }
    }
    QVERIFY(tops.size() > 600);
    int steep = 0, still = 0;
    for (std::size_t k = 6; k + 6 < tops.size(); ++k) {
      if (std::abs(tops[k + 6] - tops[k - 6]) < 12 * 4) continue;  // less than 4 pixels a column
      ++steep;
      if (std::abs(tops[k] - tops[k - 1]) <= 1) ++still;
    }
    QVERIFY(steep > 40);
    QVERIFY2(still < 0.1 * steep, qPrintable(QStringLiteral("%1 of %2 steep columns stand still").arg(still).arg(steep)));
  }

  // The main chart's image holds the raster strip when it is shown.
  void main_image_holds_the_raster_strip() {
    QTemporaryDir dir;
    auto d = make_desktop();
    type_into(spin(*d, "DDSpinEdit7"), QStringLiteral("10"));
    d->direct_group()->neurons_edit()->setValue(200);
    d->direct_group()->raster_box()->setChecked(true);
    press_run(*d);
    QCustomPlot* strip = child<QCustomPlot>(d->form1(), "Chart5");
    QVERIFY(strip && !strip->isHidden());
    const QString file = dir.filePath(QStringLiteral("main.png"));
    QVERIFY(d->file_menu().save_chart_image(FileMenu::Chart::Main, file));
    const QImage image(file);
    QCustomPlot* c4 = chart(*d, "Chart4");
    QCOMPARE(image.height(), std::max(c4->height(), 200) + std::max(strip->height(), 200));
    d->direct_group()->raster_box()->setChecked(false);
    QVERIFY(d->file_menu().save_chart_image(FileMenu::Chart::Main, file));
    QCOMPARE(QImage(file).height(), std::max(c4->height(), 200));
  }
};

QTEST_MAIN(TestReadableCharts)
#include "tst_readable_charts.moc"
