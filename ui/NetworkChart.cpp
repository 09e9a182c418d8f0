#include "ui/NetworkChart.h"

#include <algorithm>
#include <qcustomplot.h>

#include "ui/NetworkWindow.h"
#include "ui/graph_0d.h"

namespace rdsim {

NetworkChart::NetworkChart(QCustomPlot& chart) : chart_(chart) {
  chart_.setObjectName(QStringLiteral("NetworkChart"));
  chart_.xAxis->setLabel(QStringLiteral("t, ms"));
  chart_.yAxis->setLabel(QStringLiteral("nu, Hz"));
  // above the plot, wrapped to the width: it covers no data and cuts no entry
  put_legend_on_top(chart_);
  chart_.setInteractions(QCP::iSelectLegend);
  QObject::connect(&chart_, &QCustomPlot::legendClick, &chart_,
                   [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
                     if (auto* entry = qobject_cast<QCPPlottableLegendItem*>(item))
                       toggle_series(qobject_cast<QCPGraph*>(entry->plottable()));
                   });
}

QColor series_colour(int k) {
  // twelve hues that stay apart from each other and readable on white
  static const QColor kColours[] = {QColor(31, 119, 180), QColor(214, 39, 40),  QColor(44, 160, 44),
                                    QColor(148, 103, 189), QColor(255, 127, 14), QColor(23, 190, 207),
                                    QColor(140, 86, 75),  QColor(227, 119, 194), QColor(127, 127, 127),
                                    QColor(188, 189, 34), QColor(0, 0, 128),     QColor(128, 0, 0)};
  return kColours[static_cast<std::size_t>(k) % std::size(kColours)];
}

// clearGraphs() deletes the graphs, so the pointers to them, hidden_ included, must go too. The
// rate/conductance switch stays as it was and applies to the next start().
void NetworkChart::clear() {
  chart_.clearGraphs();
  rates_.clear();
  direct_.clear();
  conductances_g_.clear();
  hidden_.clear();
  chart_.xAxis->setRange(0, 1);
  chart_.yAxis->setRange(0, 1);
  chart_.replot();
}

void NetworkChart::start(const net::Network& net, bool direct) {
  clear();
  const auto add = [this](const QString& name, const QColor& colour, Qt::PenStyle style) {
    QCPGraph* g = chart_.addGraph();
    g->setObjectName(name);
    g->setName(name);
    g->setPen(QPen(colour, style == Qt::SolidLine ? 1.6 : 1.2, style));
    return g;
  };
  for (std::size_t k = 0; k < net.populations.size(); ++k) {
    const QString pop = QString::fromStdString(net.populations[k].name);
    rates_.push_back(add(QStringLiteral("nu_%1").arg(pop), population_colour(static_cast<int>(k)), Qt::SolidLine));
    if (direct)
      direct_.push_back(add(QStringLiteral("nu_direct_%1").arg(pop), population_colour(static_cast<int>(k)).lighter(140),
                            Qt::DashLine));
  }
  // every conductance a colour of its own, inhibitory ones dotted
  const auto add_g = [&](const std::string& name, int /*post*/, const net::SynapseParams& s) {
    conductances_g_.push_back(add(QStringLiteral("g_%1_nS").arg(QString::fromStdString(name)),
                                  series_colour(static_cast<int>(conductances_g_.size())),
                                  s.E_mV < -50 ? Qt::DotLine : Qt::SolidLine));
  };
  for (const net::Projection& p : net.projections) add_g(p.name, p.post, p.syn);
  for (const net::Input& in : net.inputs) add_g(in.name, in.post, in.syn);
  show_kind();
}

void NetworkChart::add_rows(const std::vector<double>& rows, std::size_t columns, std::size_t& done) {
  // Zero columns count as no rows, which avoids a division by zero. With 6 columns, 30 numbers and
  // done = 3, total is 5, and the two new rows start at indices 18 and 24.
  const std::size_t total = columns > 0 ? rows.size() / columns : 0;
  if (total <= done) return;
  const std::size_t n = total - done;
  QVector<double> t(static_cast<qsizetype>(n)), v(static_cast<qsizetype>(n));
  for (std::size_t r = 0; r < n; ++r) t[static_cast<qsizetype>(r)] = rows[(done + r) * columns];
  const auto take = [&](QCPGraph* g, std::size_t column) {
    for (std::size_t r = 0; r < n; ++r) v[static_cast<qsizetype>(r)] = rows[(done + r) * columns + column];
    g->addData(t, v, true);
  };
  // Column 0 is the time and a population takes two columns, so with two populations the rates are
  // columns 1 and 3 and the conductances start at 5.
  for (std::size_t k = 0; k < rates_.size(); ++k) take(rates_[k], 1 + 2 * k);
  for (std::size_t j = 0; j < conductances_g_.size(); ++j) take(conductances_g_[j], 1 + 2 * rates_.size() + j);
  done = total;
}

void NetworkChart::add_direct_step(const net::NetworkRun& run) {
  for (std::size_t k = 0; k < direct_.size() && k < run.sims.size(); ++k)
    direct_[k]->addData(run.t * 1000, run.sims[k]->nu_smoothed);
}

void NetworkChart::show_conductances(bool on) {
  conductances_ = on;
  show_kind();
  draw();
}

void NetworkChart::show_kind() {
  const auto shown = [this](QCPGraph* g, bool kind) {
    const bool on = kind && std::find(hidden_.begin(), hidden_.end(), g) == hidden_.end();
    g->setVisible(on);
    if (QCPPlottableLegendItem* item = chart_.legend->itemWithPlottable(g)) {
      item->setVisible(kind);
      item->setTextColor(on ? Qt::black : Qt::gray);
    }
    if (!kind) g->removeFromLegend();
    else if (chart_.legend->itemWithPlottable(g) == nullptr) g->addToLegend();
    if (QCPPlottableLegendItem* item = chart_.legend->itemWithPlottable(g)) item->setTextColor(on ? Qt::black : Qt::gray);
  };
  for (QCPGraph* g : rates_) shown(g, !conductances_);
  for (QCPGraph* g : direct_) shown(g, !conductances_);
  for (QCPGraph* g : conductances_g_) shown(g, conductances_);
  chart_.yAxis->setLabel(conductances_ ? QStringLiteral("g, nS") : QStringLiteral("nu, Hz"));
  fit_legend(chart_);
}

QCPGraph* NetworkChart::series(const QString& name) const {
  for (int k = 0; k < chart_.graphCount(); ++k)
    if (chart_.graph(k)->objectName() == name) return chart_.graph(k);
  return nullptr;
}

void NetworkChart::toggle_series(QCPGraph* series) {
  if (series == nullptr) return;
  const auto at = std::find(hidden_.begin(), hidden_.end(), series);
  if (at == hidden_.end())
    hidden_.push_back(series);
  else
    hidden_.erase(at);
  show_kind();
  chart_.replot();
}

void NetworkChart::draw() {
  bool any = false;
  double lo = 0, hi = 1, t_end = 1;
  for (int k = 0; k < chart_.graphCount(); ++k) {
    QCPGraph* g = chart_.graph(k);
    if (g->dataCount() == 0) continue;
    // Invisible series count for the time axis too, so hiding one doesn't change it.
    t_end = std::max(t_end, (g->data()->constEnd() - 1)->key);
    if (!g->visible()) continue;
    bool found = false;
    const QCPRange r = g->data()->valueRange(found);
    if (!found) continue;
    lo = any ? std::min(lo, r.lower) : r.lower;
    hi = any ? std::max(hi, r.upper) : r.upper;
    any = true;
  }
  chart_.xAxis->setRange(0, t_end);
  if (any) {
    const double pad = hi > lo ? 0.05 * (hi - lo) : 1;
    // Values from 20 to 60 give a pad of 2 and an axis from 0 to 62; a flat series gets a pad of
    // 1. Without visible data the old range stays.
    chart_.yAxis->setRange(std::min(0.0, lo - pad), hi + pad);
  }
  chart_.replot(QCustomPlot::rpImmediateRefresh);
}

}  // namespace rdsim
