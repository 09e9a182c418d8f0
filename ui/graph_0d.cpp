#include "ui/graph_0d.h"

#include <QResizeEvent>

#include <unistd.h>

#include <QDir>
#include <QFile>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <qcustomplot.h>

#include "model/direct/Direct.h"
#include "model/Model.h"
#include "files/CsvExport.h"

namespace rdsim {

namespace {

const QColor kNavy(0, 0, 128);
// "nu direct": green against the red density rate and the navy potential.
const QColor kDirectGreen(0, 160, 70);
const QColor kAqua(0, 255, 255);
const QColor kOlive(128, 128, 0);
const QColor kGreen(0, 128, 0);
// amber and teal in place of yellows, which are hard to see on white
const QColor kAmber(200, 120, 0);
const QColor kTeal(0, 150, 150);
const QColor kPurple(128, 0, 128);
// the threshold marker in a dark orange that stands out on white
const QColor kOrange(240, 90, 0);
const QColor kGrey(128, 128, 128);

// The legend as one row above the plot area.
// The legend on top wraps into as many rows as its entries need at the chart's width, so that
// no label is cut (a narrow window, an image of a narrow chart).
class LegendWrap : public QObject {
 public:
  // The chart owns this object as its QObject child and feeds it resize events through the event
  // filter, so nobody has to keep or delete it.
  explicit LegendWrap(QCustomPlot& chart) : QObject(&chart), chart_(chart) { chart.installEventFilter(this); }
  // Tries the widest layout first and drops one column at a time. With entries 60, 40, 50 and 30
  // wide and room for 120 (margins and spacing aside), four columns need 180, three need 60 + 40 +
  // 50 = 150, and two need 60 + 40 = 100, so the legend wraps after two.
  void fit(int width) {
    QCPLegend& legend = *chart_.legend;
    // the entries' widths (a wrapped grid has empty cells: they hold no entry)
    std::vector<int> widths;
    for (int k = 0; k < legend.itemCount(); ++k)
      if (QCPAbstractLegendItem* item = legend.item(k)) widths.push_back(item->minimumOuterSizeHint().width());
    const int n = static_cast<int>(widths.size());
    const QMargins m = legend.margins();
    // the most columns that fit: a column is as wide as the widest entry it holds
    int columns = n;
    // The search ends at one column without testing it, so a chart narrower than its widest entry
    // still gets a single column.
    for (; columns > 1; --columns) {
      int used = m.left() + m.right() + (columns - 1) * legend.columnSpacing();
      for (int j = 0; j < columns; ++j) {
        int widest = 0;
        // Entries fill the rows from left to right, so column j holds entries j, j + columns, j +
        // 2 * columns and so on.
        for (int k = j; k < n; k += columns) widest = std::max(widest, widths[static_cast<std::size_t>(k)]);
        used += widest;
      }
      if (used <= width) break;
    }
    // A wrap of 0 tells QCustomPlot not to wrap; it is used when the entries fit in one row and
    // when there are none.
    const int wrap = columns >= n ? 0 : std::max(1, columns);
    // Most resize steps leave the wrap as it is, and returning here spares them placing the
    // entries again.
    if (wrap == legend.wrap()) return;
    legend.setWrap(wrap);
    legend.setFillOrder(legend.fillOrder(), true);  // the entries placed again by the new wrap
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &chart_ && event->type() == QEvent::Resize)
      fit(static_cast<QResizeEvent*>(event)->size().width());
    // False passes the event on, so the chart still handles its own resize.
    return false;
  }

 private:
  QCustomPlot& chart_;
};

}  // namespace

void fit_legend(QCustomPlot& chart) {
  // A new wrap lays the legend out again, which may give the chart children: walk a copy.
  const QObjectList children = chart.children();
  for (QObject* o : children)
    if (auto* wrap = dynamic_cast<LegendWrap*>(o)) wrap->fit(chart.width());
}

void put_legend_on_top(QCustomPlot& chart) {
  chart.legend->setVisible(true);
  // The new row 0 pushes the axis rect down; addElement then takes the legend out of the inset
  // layout inside the axis rect and places it there.
  chart.plotLayout()->insertRow(0);
  chart.plotLayout()->addElement(0, 0, chart.legend);
  chart.legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
  chart.legend->setWrap(0);
  chart.legend->setBorderPen(Qt::NoPen);
  // Next to the plot's factor of 1 this tiny one leaves the legend just the height it needs.
  chart.plotLayout()->setRowStretchFactor(0, 0.001);
  new LegendWrap(chart);
}

namespace {

void prepare_chart(QCustomPlot& chart) {
  chart.setPlottingHint(QCP::phFastPolylines, true);
  // With this hint off a plain replot() ends in update() instead of repaint(), so several replots
  // in a row can share one repaint of the widget.
  chart.setPlottingHint(QCP::phImmediateRefresh, false);
  // axes below the curves: a click near an axis line still meets the points there
  for (QCPAxis* axis : chart.axisRect()->axes()) axis->setLayer(QStringLiteral("grid"));
  chart.xAxis2->setVisible(false);
  chart.yAxis2->setVisible(true);
  chart.yAxis2->setTickLabels(true);
  put_legend_on_top(chart);
}

// A range that QCustomPlot accepts for an axis, from the smallest and largest value shown.
// Data that vary by less than a thousandth of their size are shown as constant: 5 % above and
// below their middle (1 around 0), so that the tick labels differ and rounding noise stays a
// flat line instead of filling the chart.
QCPRange padded(double lo, double hi) {
  constexpr double kLargest = 1e250;  // QCustomPlot refuses ranges beyond this
  constexpr double kTiniest = 1e-200;
  lo = std::clamp(lo, -kLargest, kLargest);
  hi = std::clamp(hi, -kLargest, kLargest);
  const double size = std::max(std::abs(lo), std::abs(hi));
  const double span = hi - lo;
  // Values from 0 to 100 give -3 to 103. Values from -60 to -59.99 span 0.01, less than 0.001 *
  // 60, so they count as constant and give -62.995 to -56.995. Two zeros give -1 to 1.
  if (!(span >= 1e-3 * size) || size < kTiniest) {
    const double mid = size < kTiniest ? 0 : lo + span / 2;
    const double pad = size < kTiniest ? 1.0 : 0.05 * size;
    return {mid - pad, mid + pad};
  }
  return {lo - 0.03 * span, hi + 0.03 * span};
}

// A hidden series keeps its legend entry in grey, so that it can be clicked on again. Graphs of
// later runs have no entry, and for them just the visibility changes.
void apply_look(QCPGraph& g, bool shown) {
  g.setVisible(shown);
  if (QCustomPlot* chart = g.parentPlot())
    if (QCPPlottableLegendItem* item = chart->legend->itemWithPlottable(&g))
      item->setTextColor(shown ? Qt::black : Qt::gray);
}

}  // namespace

void FrameClock::drawn(qint64 end_ns, qint64 cost_ns) {
  // The pause grows with the cost of the last frame, so slow charts take a bounded share of the
  // time; it counts from the end of the drawing, not from its start.
  wait_ns_ = std::max(kMinIntervalNs, kCostFactor * cost_ns);
  due_ns_ = end_ns + wait_ns_;
}

QString time_caption(double t_s) {
  char text[400];  // the largest double in fixed point fits
  // 0.0125 s becomes "t=  12.50 ms"; the padding to seven places keeps the caption from changing
  // its length as the time grows.
  const int n = std::snprintf(text, sizeof text, "t=%7.2f ms", t_s * 1000);
  // snprintf returns the length it wanted to write, or a negative number on failure, so the value
  // is limited to what the buffer holds.
  return QString::fromLatin1(text, std::clamp(n, 0, int(sizeof text) - 1));
}


// ---------------------------------------------------------------------------------------------
// Main chart

MainChart::MainChart(QCustomPlot& chart) : chart_(chart) {
  prepare_chart(chart_);
  chart_.xAxis->setLabel(QStringLiteral("t, ms"));
  chart_.yAxis->setLabel(QStringLiteral("Hz"));
  chart_.yAxis2->setLabel(QStringLiteral("mV"));
  chart_.xAxis->setRange(0, 1);
  // The ranges of the empty chart are kept so that clear() can return to them.
  first_x_ = {chart_.xAxis->range().lower, chart_.xAxis->range().upper};
  first_nu_ = {chart_.yAxis->range().lower, chart_.yAxis->range().upper};
  first_V_ = {chart_.yAxis2->range().lower, chart_.yAxis2->range().upper};
  // From here on segments_ is never empty, which back() and segments_[0] in the other methods rely
  // on.
  start_segment();
}

void MainChart::start_segment() {
  const bool first = segments_.empty();
  const auto line = [&](QCPAxis* axis, const char* name, const char* title, const QColor& colour) {
    QCPGraph* g = chart_.addGraph(chart_.xAxis, axis);
    g->setObjectName(QString::fromLatin1(name));
    g->setName(QString::fromLatin1(title));
    g->setPen(QPen(colour, 2));
    g->setLineStyle(QCPGraph::lsLine);
    g->setAdaptiveSampling(true);
    // every run has its entries: "nu", then "nu, run 2", ...
    if (!first) g->setName(QStringLiteral("%1, run %2").arg(QString::fromLatin1(title)).arg(segments_.size() + 1));
    return g;
  };
  // Overlaid runs are told apart by colour: the first run red and navy, later ones other hues
  // of the same two families, in turn.
  static const QColor kRunRates[] = {Qt::red, QColor(0xe6, 0x7e, 0x00), QColor(0xc2, 0x18, 0x7a), QColor(0x8c, 0x51, 0x0a)};
  static const QColor kRunPotentials[] = {kNavy, QColor(0x00, 0x89, 0x7b), QColor(0x5e, 0x35, 0xb1), QColor(0x54, 0x6e, 0x7a)};
  const std::size_t hue = segments_.size() % std::size(kRunRates);
  Segment s{line(chart_.yAxis, "Series4", "nu", kRunRates[hue]),
            line(chart_.yAxis2, "Series5", "V0_ph[Nts]", kRunPotentials[hue])};
  apply_look(*s.nu, nu_shown_);
  apply_look(*s.V, V_shown_);
  segments_.push_back(s);
  if (!first) fit_legend(chart_);
}

void MainChart::Bounds::add(double v) {
  // NaN and infinities are left out, so a single such value cannot spoil the axis. While any is
  // false, lo and hi mean nothing.
  if (!std::isfinite(v)) return;
  lo = any ? std::min(lo, v) : v;
  hi = any ? std::max(hi, v) : v;
  any = true;
}

void MainChart::add_point(double t_ms, double nu_Hz, double V_mV) {
  // A time that does not move on marks a new run: after a point at 50 ms, one at 0.1 ms or a
  // second one at 50 ms opens a new segment. Within a segment the times thus rise strictly.
  if (!empty_ && !(t_ms > last_x_)) start_segment();
  const Segment& s = segments_.back();
  s.nu->addData(t_ms, nu_Hz);
  s.V->addData(t_ms, V_mV);
  // The bounds run across the overlaid runs and take in hidden series too, so switching a series
  // off does not move the axes.
  x_.add(t_ms);
  nu_.add(nu_Hz);
  V_.add(V_mV);
  empty_ = false;
  last_x_ = t_ms;
}

void MainChart::add_direct_point(double t_ms, double nu_Hz) {
  // The point joins the latest segment, so add_point for the same time has to come first;
  // otherwise the first direct value of a new run would end up in the run before it.
  Segment& s = segments_.back();
  if (s.direct == nullptr) {
    // The graph is made with the first direct point, so a run without direct values adds no legend
    // entry. The search comes before s.direct is set, or the new graph would find itself and never
    // be listed.
    bool listed = false;
    for (const Segment& o : segments_) listed = listed || o.direct != nullptr;
    s.direct = chart_.addGraph(chart_.xAxis, chart_.yAxis);
    s.direct->setObjectName(QStringLiteral("SeriesDirect"));
    s.direct->setName(QStringLiteral("nu direct"));
    s.direct->setPen(QPen(kDirectGreen, 1.5));
    s.direct->setLineStyle(QCPGraph::lsLine);
    s.direct->setAdaptiveSampling(true);
    if (listed) s.direct->removeFromLegend();
    apply_look(*s.direct, direct_shown_);
  }
  s.direct->addData(t_ms, nu_Hz);
  // The direct rate shares the Hz axis and widens its bounds; x_ needs nothing, as add_point has
  // taken in this time already.
  nu_.add(nu_Hz);
}

void MainChart::add_fired_point(double t_ms, double nu_Hz) {
  Segment& s = segments_.back();
  if (s.fired == nullptr) {
    bool listed = false;
    for (const Segment& o : segments_) listed = listed || o.fired != nullptr;
    s.fired = chart_.addGraph(chart_.xAxis, chart_.yAxis);
    s.fired->setObjectName(QStringLiteral("SeriesFired"));
    s.fired->setName(QStringLiteral("nu fired"));
    s.fired->setPen(QPen(kOrange, 1));
    s.fired->setLineStyle(QCPGraph::lsLine);
    s.fired->setAdaptiveSampling(true);
    if (listed) s.fired->removeFromLegend();
    apply_look(*s.fired, fired_shown_);
  }
  s.fired->addData(t_ms, nu_Hz);
}

int MainChart::direct_point_count() const {
  int n = 0;
  for (const Segment& s : segments_)
    if (s.direct != nullptr) n += s.direct->dataCount();
  return n;
}

void MainChart::clear() {
  for (Segment& s : segments_) {
    if (s.direct != nullptr) chart_.removeGraph(s.direct);
    s.direct = nullptr;
    if (s.fired != nullptr) chart_.removeGraph(s.fired);
    s.fired = nullptr;
  }
  for (std::size_t k = 1; k < segments_.size(); ++k) {
    chart_.removeGraph(segments_[k].nu);
    chart_.removeGraph(segments_[k].V);
  }
  segments_.resize(1);
  segments_[0].nu->data()->clear();
  segments_[0].V->data()->clear();
  rows_.clear();
  raster_.clear();
  raster_recorded_ = false;
  empty_ = true;
  x_ = nu_ = V_ = Bounds{};
  last_x_ = 0;
  time_held_ = false;
  chart_.xAxis->setRange(first_x_.lower, first_x_.upper);
  chart_.yAxis->setRange(first_nu_.lower, first_nu_.upper);
  chart_.yAxis2->setRange(first_V_.lower, first_V_.upper);
  draw();
}

// While held, the time axis keeps the user's range and the value axes still follow the data.
// Releasing sets the ranges but paints nothing; they show with the next replot.
void MainChart::set_time_held(bool held) {
  time_held_ = held;
  if (!held) rescale();
}

void MainChart::set_series_shown(const QString& name, bool shown) {
  if (name == QLatin1String("SeriesDirect")) {
    direct_shown_ = shown;
    for (const Segment& s : segments_)
      if (s.direct != nullptr) apply_look(*s.direct, shown);
    chart_.replot();
    return;
  }
  if (name == QLatin1String("SeriesFired")) {
    fired_shown_ = shown;
    for (const Segment& s : segments_)
      if (s.fired != nullptr) apply_look(*s.fired, shown);
    chart_.replot();
    return;
  }
  const bool nu = name == QLatin1String("Series4");
  if (!nu && name != QLatin1String("Series5")) return;
  (nu ? nu_shown_ : V_shown_) = shown;
  for (const Segment& s : segments_) apply_look(nu ? *s.nu : *s.V, shown);
  chart_.replot();
}

bool MainChart::series_shown(const QString& name) const {
  if (name == QLatin1String("SeriesDirect")) return direct_shown_;
  if (name == QLatin1String("SeriesFired")) return fired_shown_;
  return name == QLatin1String("Series4") ? nu_shown_ : V_shown_;
}

std::vector<TimePoint> MainChart::points() const {
  std::vector<TimePoint> out;
  out.reserve(static_cast<std::size_t>(point_count()));
  for (const Segment& s : segments_) {
    // the series of a segment get their points together, at the same keys
    auto v = s.V->data()->constBegin();
    const bool fired = s.fired != nullptr && s.fired->dataCount() == s.nu->dataCount();
    auto f = fired ? s.fired->data()->constBegin() : s.nu->data()->constBegin();
    for (auto nu = s.nu->data()->constBegin(); nu != s.nu->data()->constEnd(); ++nu, ++v, ++f)
      out.push_back({nu->key, nu->value, v->value, fired ? f->value : 0.0});
  }
  return out;
}

int MainChart::point_count() const {
  int n = 0;
  for (const Segment& s : segments_) n += s.nu->dataCount();
  return n;
}

void MainChart::rescale() {
  // The axis starts at 0, not at the first point. A lone point at t = 0 would give an empty range,
  // so 1 is taken as its end.
  if (x_.any && !time_held_) chart_.xAxis->setRange(0, x_.hi > 0 ? x_.hi : 1);
  if (nu_.any) chart_.yAxis->setRange(padded(nu_.lo, nu_.hi));
  if (V_.any) chart_.yAxis2->setRange(padded(V_.lo, V_.hi));
}

void MainChart::add_raster_spikes(double t_ms, const std::vector<int>& neurons) {
  raster_recorded_ = true;
  const int run = static_cast<int>(segments_.size());
  for (int j : neurons) raster_.push_back({t_ms, j, run});
}

void MainChart::draw() {
  rescale();
  // The curves are drawn into the chart's buffer at once; just the repaint of the widget waits for
  // the event loop.
  chart_.replot(QCustomPlot::rpQueuedRefresh);
}

void plot_time_point(MainChart& chart, const Model& m) {
  // the numbers rdsim-batch writes to its time course
  const RatePoint p = rate_point(m);
  chart.add_rate_row(rate_row(m));
  chart.add_point(p.t_ms, p.nu_Hz, p.V_Nts_mV);
  chart.add_fired_point(p.t_ms, m.nu_fired);
  if (m.direct != nullptr && m.direct->steps_done > 0) {
    chart.add_direct_point(p.t_ms, m.direct->nu_smoothed);
    chart.add_raster_spikes(p.t_ms, m.direct->raster_fired);
  }
}

// ---------------------------------------------------------------------------------------------
// Phase-space charts

namespace {

// The constructor of PhaseCharts draws FastLine and Line alike, and also Points and Markers.
enum class Look { FastLine, Line, LineMarkers, Points, Markers };

// One row describes one graph; fill and marker_size are read for the looks with markers and
// ignored for plain lines.
struct SeriesLook {
  const char* name;
  const char* title;
  int chart;  // 1 or 3
  bool right_axis;
  Look look;
  QColor colour;
  int width;
  QColor fill;  // markers
  double marker_size;
};

// In the order of the legends.
const SeriesLook kPhaseSeries[] = {
    {"SeriesE_ro", "ro", 1, false, Look::FastLine, Qt::red, 2, {}, 0},
    {"SeriesE_V", "V", 1, true, Look::LineMarkers, kNavy, 2, kAqua, 5},
    {"SeriesE_VT", "VT", 1, true, Look::LineMarkers, Qt::black, 1, Qt::white, 5},
    {"Series11", "Hzrd", 1, false, Look::FastLine, kAmber, 1, {}, 0},
    {"SeriesE_nn", "nn", 3, false, Look::FastLine, kOlive, 2, {}, 0},
    {"Series1", "yK", 3, false, Look::Line, Qt::red, 2, {}, 0},
    {"Series2", "nA", 3, false, Look::Line, kGreen, 2, {}, 0},
    {"Series3", "lA", 3, false, Look::Line, kTeal, 2, {}, 0},
    {"Series7", "nM", 3, false, Look::Line, Qt::blue, 2, {}, 0},
    {"Series9", "wAHP", 3, false, Look::Line, kPurple, 2, {}, 0},
    {"Series13", "xThr", 3, false, Look::Points, kOrange, 1, kOrange, 5},
    {"Series16", "g_ph", 3, true, Look::Markers, kGrey, 1, kGrey, 3},
};
constexpr int kSeriesCount = int(std::size(kPhaseSeries));

// These are indices into series_, which is filled in the order of kPhaseSeries. A row added or
// moved there needs the same change here, or profiles land in the wrong graphs.
enum Idx { ro, V, VT, Hzrd, nn, yK, nA, lA, nM, wAHP, xThr, g_ph };

// Writes n points into a series. A series that already holds n points gets its keys and values
// overwritten in place, so a redraw of the same number of cells allocates nothing.
template <class F>
void fill_series(QCPGraph& g, int n, double dx, F y_of) {
  const auto d = g.data();
  const auto value = [&](int i) {
    const double y = y_of(i);
    // QCustomPlot breaks a line at NaN, so an infinite value shows as a gap instead of stretching
    // the axis.
    return std::isfinite(y) ? y : std::numeric_limits<double>::quiet_NaN();
  };
  if (d->size() == n && n > 0) {
    const auto first = d->begin();
    // the same cells as last time: only the values change
    const bool same_keys = first->key == 0 && (first + (n - 1))->key == (n - 1) * dx;
    int i = 0;
    if (same_keys) {
      for (auto it = first; i < n; ++it, ++i) it->value = value(i);
    } else {
      // A new dx with the same number of cells lands here. The keys are rewritten in rising order,
      // so the container stays sorted without a sort.
      for (auto it = first; i < n; ++it, ++i) {
        it->key = i * dx;
        it->value = value(i);
      }
    }
    return;
  }
  QVector<QCPGraphData> points(n);
  for (int i = 0; i < n; ++i) points[i] = QCPGraphData(i * dx, value(i));
  // True states that the points are sorted by key already, which i * dx guarantees for a dx that
  // is not negative.
  d->set(points, true);
}

// The range of the data of the series drawn on `axis` within the keys the time axis shows.
// `skip`: a series whose last point (the oldest cell) does not count.
void rescale_value_axis(QCustomPlot& chart, QCPAxis* axis, const QCPGraph* skip = nullptr) {
  const QCPRange keys = chart.xAxis->range();
  bool any = false;
  double lo = 0, hi = 0;
  for (int k = 0; k < chart.graphCount(); ++k) {
    QCPGraph* g = chart.graph(k);
    if (g->valueAxis() != axis || !g->visible() || g->dataCount() == 0) continue;
    auto end = g->data()->constEnd();
    if (g == skip && g->dataCount() > 1) --end;
    for (auto it = g->data()->findBegin(keys.lower, false); it != end && it->key <= keys.upper; ++it) {
      if (!std::isfinite(it->value)) continue;
      lo = any ? std::min(lo, it->value) : it->value;
      hi = any ? std::max(hi, it->value) : it->value;
      any = true;
    }
  }
  if (any) axis->setRange(padded(lo, hi));
}

// Which gates a type's channels have: a gate is drawn only where its channel conducts.
bool gate_present(const Model& m, int series) {
  if (m.type == NeuronType::Passive) return false;
  switch (series) {
    case nn: return m.gK > 0;
    case yK: return m.type == NeuronType::Tarn && m.gK > 0;  // the others have no y gate
    case nA:
    case lA: return m.gKA > 0;
    case nM: return m.gKM > 0;
    case wAHP: return m.gAHP > 0;
    default: return true;
  }
}

// Whether the user has the series drawn (a click on it or its legend entry).
constexpr const char* kUserShown = "rdsimUserShown";
bool user_shown(const QCPAbstractPlottable& g) {
  const QVariant v = g.property(kUserShown);
  return !v.isValid() || v.toBool();
}

}  // namespace

PhaseCharts::PhaseCharts(QCustomPlot& chart1, QCustomPlot& chart3) : chart1_(chart1), chart3_(chart3) {
  for (QCustomPlot* c : {&chart1_, &chart3_}) {
    prepare_chart(*c);
    c->xAxis->setLabel(QStringLiteral("t*, ms"));
    c->xAxis->setRange(0, 25);
  }
  chart1_.yAxis->setLabel(QStringLiteral("Hz"));
  chart1_.yAxis2->setLabel(QStringLiteral("mV"));
  chart3_.yAxis2->setLabel(QStringLiteral("g_ph/gL"));
  // the oldest cell holds every neuron older than ts_end: its density is named, not scaled to
  oldest_note_ = new QCPItemText(&chart1_);
  oldest_note_->setObjectName(QStringLiteral("OldestCellNote"));
  oldest_note_->position->setType(QCPItemPosition::ptAxisRectRatio);
  oldest_note_->position->setCoords(0.99, 0.02);
  oldest_note_->setPositionAlignment(Qt::AlignRight | Qt::AlignTop);
  oldest_note_->setColor(Qt::red);
  oldest_note_->setClipToAxisRect(true);
  oldest_note_->setVisible(false);

  for (const SeriesLook& s : kPhaseSeries) {
    QCustomPlot& c = s.chart == 1 ? chart1_ : chart3_;
    QCPGraph* g = c.addGraph(c.xAxis, s.right_axis ? c.yAxis2 : c.yAxis);
    g->setObjectName(QString::fromLatin1(s.name));
    g->setName(QString::fromLatin1(s.title));
    g->setPen(QPen(s.colour, s.width));
    switch (s.look) {
      case Look::FastLine:
      case Look::Line:
        g->setLineStyle(QCPGraph::lsLine);
        break;
      case Look::LineMarkers:
        g->setLineStyle(QCPGraph::lsLine);
        g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, s.colour, s.fill, s.marker_size));
        break;
      case Look::Points:
      case Look::Markers:
        g->setLineStyle(QCPGraph::lsNone);
        g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, s.colour, s.fill, s.marker_size));
        break;
    }
    series_.push_back(g);
  }
}

QCPGraph* PhaseCharts::series(const QString& name) const {
  for (QCPGraph* g : series_)
    if (g->objectName() == name) return g;
  return nullptr;
}

void PhaseCharts::fill_profiles(const Model& m) {
  x_end_ = m.ts_end * 1000;
  if (!held1_) chart1_.xAxis->setRange(0, x_end_);
  if (!held3_) chart3_.xAxis->setRange(0, x_end_);

  const int Nts = std::clamp(m.Nts, 0, kMaxNts);
  const int n = Nts + 1;
  // the density's peak over the cells of the profile, without the oldest cell's pool
  double ro_max = 0, H_max = 0;  // negative values never count
  for (int i = 0; i <= Nts; ++i) {
    if (i < Nts || Nts == 0) ro_max = std::max(ro_max, m.ro[i]);
    H_max = std::max(H_max, m.Hzrd[i]);
  }
  oldest_ro_ = Nts > 0 ? m.ro[Nts] : std::numeric_limits<double>::quiet_NaN();
  show_gates(m);
  const double dx = m.dts * 1000;
  fill_series(*series_[ro], n, dx, [&](int i) { return m.ro[i]; });
  fill_series(*series_[V], n, dx, [&](int i) { return (m.V[i] - m.Vrest) * 1000; });
  fill_series(*series_[VT], n, dx, [&](int i) { return m.VT[i] * 1000; });
  fill_series(*series_[nn], n, dx, [&](int i) { return m.nn[i]; });
  fill_series(*series_[yK], n, dx, [&](int i) { return m.yK[i]; });
  fill_series(*series_[nA], n, dx, [&](int i) { return m.nA[i]; });
  fill_series(*series_[lA], n, dx, [&](int i) { return m.lA[i]; });
  fill_series(*series_[nM], n, dx, [&](int i) { return m.nM[i]; });
  fill_series(*series_[wAHP], n, dx, [&](int i) { return m.wAHP[i]; });
  fill_series(*series_[g_ph], n, dx, [&](int i) { return m.g_ph[i] / m.gL; });
  // the hazard scaled so that its peak equals the peak of the density
  if (H_max > 0)
    fill_series(*series_[Hzrd], n, dx, [&](int i) { return m.Hzrd[i] * ro_max / H_max; });
  else
    series_[Hzrd]->data()->clear();
}

void PhaseCharts::place_threshold_marker(double x_ms, double y) {
  QCPGraph& g = *series_[xThr];
  // Clearing first keeps the series at one point. fill_profiles does not touch it, so the marker
  // stays through new profiles until it is placed again.
  g.data()->clear();
  g.addData(x_ms, y);
}

void PhaseCharts::show_gates(const Model& m) {
  bool changed = false;
  for (int k = nn; k <= wAHP; ++k) {
    QCPGraph& g = *series_[static_cast<std::size_t>(k)];
    const bool present = gate_present(m, k);
    g.setVisible(present && user_shown(g));
    changed = changed || present != chart3_.legend->hasItemWithPlottable(&g);
  }
  if (!changed) return;
  // the legend lists the series present, in their order
  for (QCPGraph* g : series_)
    if (g->parentPlot() == &chart3_) g->removeFromLegend();
  for (int k = 0; k < kSeriesCount; ++k) {
    QCPGraph* g = series_[static_cast<std::size_t>(k)];
    if (kPhaseSeries[k].chart != 3 || (k >= nn && k <= wAHP && !gate_present(m, k))) continue;
    g->addToLegend();
    if (QCPPlottableLegendItem* item = chart3_.legend->itemWithPlottable(g))
      item->setTextColor(user_shown(*g) ? Qt::black : Qt::gray);
  }
  fit_legend(chart3_);
}

bool PhaseCharts::gate_shown(const QString& name) const {
  const QCPGraph* g = series(name);
  return g != nullptr && chart3_.legend->hasItemWithPlottable(g);
}

void PhaseCharts::rescale() {
  const auto follows = [this](const QCPAxis* a) { return std::find(held_.begin(), held_.end(), a) == held_.end(); };
  if (follows(chart1_.yAxis)) rescale_value_axis(chart1_, chart1_.yAxis, series_[ro]);
  if (follows(chart1_.yAxis2)) rescale_value_axis(chart1_, chart1_.yAxis2);
  if (follows(chart3_.yAxis)) rescale_value_axis(chart3_, chart3_.yAxis);
  if (follows(chart3_.yAxis2)) rescale_value_axis(chart3_, chart3_.yAxis2);
  // the pool of the oldest cell above the density's axis is named
  const QCPGraph& density = *series_[ro];
  const bool above = density.visible() && density.dataCount() > 1 && std::isfinite(oldest_ro_) &&
                     oldest_ro_ > chart1_.yAxis->range().upper &&
                     chart1_.xAxis->range().contains((density.data()->constEnd() - 1)->key);
  oldest_note_->setVisible(above);
  if (above)
    oldest_note_->setText(QStringLiteral("ro[Nts] = %1 Hz, the neurons older than ts_end: above the axis")
                              .arg(oldest_ro_, 0, 'g', 4));
}

void PhaseCharts::set_value_held(const QCPAxis* axis, bool held) {
  const auto at = std::find(held_.begin(), held_.end(), axis);
  if (held && at == held_.end()) held_.push_back(axis);
  if (!held && at != held_.end()) held_.erase(at);
}

bool PhaseCharts::value_held(const QCPAxis* axis) const {
  return std::find(held_.begin(), held_.end(), axis) != held_.end();
}

void PhaseCharts::draw() {
  rescale();
  chart1_.replot(QCustomPlot::rpQueuedRefresh);
  chart3_.replot(QCustomPlot::rpQueuedRefresh);
}

void PhaseCharts::set_time_held(const QCustomPlot& chart, bool held) {
  QCustomPlot& c = &chart == &chart1_ ? chart1_ : chart3_;
  (&c == &chart1_ ? held1_ : held3_) = held;
  if (held) return;
  // "Reset view": the time axis and the value axes follow the data again
  c.xAxis->setRange(0, x_end_);
  set_value_held(c.yAxis, false);
  set_value_held(c.yAxis2, false);
  rescale();
}

bool PhaseCharts::time_held(const QCustomPlot& chart) const { return &chart == &chart1_ ? held1_ : held3_; }

void set_series_active(QCPAbstractPlottable& series, bool active) {
  series.setProperty(kUserShown, active);
  series.setVisible(active);
  QCustomPlot* chart = series.parentPlot();
  if (chart == nullptr) return;
  if (QCPPlottableLegendItem* item = chart->legend->itemWithPlottable(&series))
    item->setTextColor(active ? Qt::black : Qt::gray);
  chart->replot();
}

void toggle_series(QCPAbstractPlottable& series) { set_series_active(series, !series.visible()); }

// ---------------------------------------------------------------------------------------------
// Offscreen drawing

void ensure_chart_application() {
  if (QCoreApplication::instance() != nullptr) return;
  // QApplication keeps referring to argc and argv; they live as long as the process.
  static int argc = 3;
  static char arg0[] = "rdsim";
  static char arg1[] = "-platform";
  static char arg2[] = "offscreen";
  static char* argv[] = {arg0, arg1, arg2, nullptr};
  // Without a session (a plain shell, CI) the toolkit wants a private runtime directory; give
  // it the one it would fall back to, quietly.
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    const QString dir = QDir::tempPath() + QStringLiteral("/runtime-") + QString::number(getuid());
    if (QDir().mkpath(dir)) {
      // Qt complains about a runtime directory that other users can enter, so access is limited to
      // the owner.
      QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ExeOwner);
      // The variable has to be set before the QApplication is built, because the toolkit may look
      // it up from then on.
      qputenv("XDG_RUNTIME_DIR", dir.toLocal8Bit());
    }
  }
  // The application is never deleted, so later calls find it through instance() and return at the
  // top.
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

bool save_main_chart_png(const std::string& file, const std::vector<TimePoint>& points, int width,
                         int height) {
  // Qt cannot create a widget without an application, so this comes before the chart.
  ensure_chart_application();
  QCustomPlot chart;
  chart.setObjectName(QStringLiteral("Chart4"));
  chart.resize(width, height);
  MainChart main(chart);
  for (const TimePoint& p : points) {
    main.add_point(p.t_ms, p.nu_Hz, p.V_mV);
    // NaN marks a point without a direct rate. The order matters as in plot_time_point: add_point
    // first, then the direct value.
    if (!std::isnan(p.nu_direct_Hz)) main.add_direct_point(p.t_ms, p.nu_direct_Hz);
  }
  // A rescale is enough here, as savePng renders the chart itself and no widget is on screen to
  // repaint.
  main.rescale();
  return chart.savePng(QString::fromStdString(file), width, height);
}

bool save_phase_charts_png(const std::string& file, const Model& m, const MarkerPoint& xThr, int width,
                           int height) {
  ensure_chart_application();
  QCustomPlot chart1;
  QCustomPlot chart3;
  chart1.setObjectName(QStringLiteral("Chart1"));
  chart3.setObjectName(QStringLiteral("Chart3"));
  PhaseCharts charts(chart1, chart3);
  charts.fill_profiles(m);
  if (xThr.placed) charts.place_threshold_marker(xThr.x_ms, xThr.y);
  charts.rescale();
  // An odd height gives the spare row to the lower chart: 601 splits into 300 and 301.
  const int upper = height / 2;
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The inner block ends the painter, and with it the drawing on the image, before the image is
    // saved.
    QPainter painter(&image);
    painter.drawPixmap(0, 0, chart1.toPixmap(width, upper));
    painter.drawPixmap(0, upper, chart3.toPixmap(width, height - upper));
  }
  return image.save(QString::fromStdString(file), "PNG");
}

}  // namespace rdsim
