#include "ui/Unit2.h"

#include <QAction>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include "model/Model.h"
#include "ui/ChartNavigation.h"
#include "ui/graph_0d.h"

namespace rdsim {

TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("Phase space"));
  // closing this window hides it; only the main window ends the program
  setAttribute(Qt::WA_QuitOnClose, false);

  auto* column = new QVBoxLayout(this);
  Chart1 = new QCustomPlot(this);
  Chart1->setObjectName(QStringLiteral("Chart1"));
  Chart3 = new QCustomPlot(this);
  Chart3->setObjectName(QStringLiteral("Chart3"));
  for (QCustomPlot* c : {Chart1, Chart3}) {
    c->setMinimumSize(280, 160);
    column->addWidget(c, 1);
  }
  charts_ = std::make_unique<PhaseCharts>(*Chart1, *Chart3);

  // a right click opens the chart's menu and switches nothing
  connect(Chart1, &QCustomPlot::plottableClick, this, [this](QCPAbstractPlottable* p, int, QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) Chart1ClickSeries(p);
  });
  connect(Chart3, &QCustomPlot::plottableClick, this, [this](QCPAbstractPlottable* p, int, QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) Chart3ClickSeries(p);
  });
  connect(Chart1, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) Chart1DblClick();
  });
  for (QCustomPlot* c : {Chart1, Chart3}) {
    connect(c, &QCustomPlot::legendClick, this, [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent* e) {
      if (e->button() == Qt::LeftButton) LegendClick(item);
    });
    navigation_[c == Chart1 ? 0 : 1] = new TimeAxisNavigation(
        *c, [this, c](bool held) { charts_->set_time_held(*c, held); },
        [this](QCPAxis* axis) { charts_->set_value_held(axis, true); });
  }

  resize(760, 720);
}

// Defaulted here because the header just declares PhaseCharts, and the unique_ptr needs the
// complete type to delete it.
TForm2::~TForm2() = default;

void TForm2::plot_profiles(const Model& m) {
  if (!isVisible()) return;
  charts_->fill_profiles(m);
}

void TForm2::place_threshold_marker(double x_ms, double y) { charts_->place_threshold_marker(x_ms, y); }

void TForm2::draw() {
  if (isVisible()) charts_->draw();
}

// A series switched on or off: the value axes follow what is drawn now.
void TForm2::Chart1ClickSeries(QCPAbstractPlottable* series) {
  if (series == nullptr) return;
  toggle_series(*series);
  charts_->draw();
}

void TForm2::Chart3ClickSeries(QCPAbstractPlottable* series) {
  if (series == nullptr) return;
  toggle_series(*series);
  charts_->draw();
}

// A double-click gives the chart its whole view back ("Reset view"); the window stays.
void TForm2::Chart1DblClick() { navigation_[0]->reset_action()->trigger(); }

void TForm2::LegendClick(QCPAbstractLegendItem* item) {
  if (auto* entry = qobject_cast<QCPPlottableLegendItem*>(item)) {
    toggle_series(*entry->plottable());
    charts_->draw();
  }
}

}  // namespace rdsim
