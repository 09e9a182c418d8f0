/*
 * Offers the settings of a neuron-by-neuron simulation in a group box and draws its spikes as dots
 * in a strip chart. A user's edit of the count or of a readable seed goes out as settingsEdited,
 * and the listener then reads settings(); show_settings goes the other way and stays silent.
 * Spikes gather in the chart's graphs through add_spikes or, after set_bands, add_band_spikes, and
 * show up at the next draw, which also takes over the time range and side margins of another
 * chart.
 */
#include "ui/DirectView.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QValidator>
#include <charconv>
#include <qcustomplot.h>

#include "model/direct/Direct.h"

namespace rdsim {

namespace {

// Whole numbers from 0 to 2^64 - 1.
bool parse_seed(const QString& text, std::uint64_t& seed) {
  const QByteArray digits = text.toLatin1();
  const char* first = digits.constData();
  const char* last = first + digits.size();
  // from_chars stops at the first character it can't use, so the end check rejects "12a";
  // 18446744073709551616, one above the maximum, fails through ec.
  const auto [end, ec] = std::from_chars(first, last, seed);
  return !digits.isEmpty() && ec == std::errc() && end == last;
}

class SeedValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& /*pos*/) const override {
    // An empty field must stay reachable, or the user could not clear it to type another seed.
    if (input.isEmpty()) return Intermediate;
    std::uint64_t seed = 0;
    for (QChar c : input)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return Invalid;
    // Only digits get this far, so a refusal here means the number exceeds 64 bits.
    return parse_seed(input, seed) ? Acceptable : Invalid;
  }
};

const QColor kRasterGreen(0, 160, 70);

}  // namespace

DirectGroup::DirectGroup(QWidget* parent) : QGroupBox(QStringLiteral("Direct simulation"), parent) {
  setObjectName(QStringLiteral("GroupBoxDirect"));
  auto* form = new QFormLayout(this);
  n_ = new QSpinBox(this);
  n_->setObjectName(QStringLiteral("DirectN"));
  n_->setRange(0, kDirectMaxNeurons);
  n_->setSingleStep(1000);
  n_->setValue(0);
  n_->setToolTip(QStringLiteral("Neurons simulated one by one beside the density model, each "
                                "with its own noise; 0 = off. A run takes N when it starts."));
  seed_ = new QLineEdit(QStringLiteral("1"), this);
  seed_->setObjectName(QStringLiteral("DirectSeed"));
  seed_->setValidator(new SeedValidator(seed_));
  seed_->setToolTip(QStringLiteral("Seed of the neurons' noise: the same seed gives the same spikes"));
  raster_ = new QCheckBox(QStringLiteral("raster of the first 200 neurons"), this);
  raster_->setObjectName(QStringLiteral("DirectRaster"));
  raster_->setToolTip(QStringLiteral("A strip under the main chart with a dot for every spike"));
  form->addRow(QStringLiteral(" N (0 = off) "), n_);
  form->addRow(QStringLiteral(" seed "), seed_);
  form->addRow(raster_);
  connect(n_, &QSpinBox::valueChanged, this, [this] {
    if (!showing_) emit settingsEdited();
  });
  connect(seed_, &QLineEdit::textChanged, this, [this](const QString& text) {
    std::uint64_t seed = 0;
    // An empty text leaves last_seed_ alone, so settings() keeps returning the last readable seed.
    if (!parse_seed(text, seed)) return;
    last_seed_ = seed;
    if (!showing_) emit settingsEdited();
  });
  connect(raster_, &QCheckBox::toggled, this, &DirectGroup::rasterToggled);
}

DirectSettings DirectGroup::settings() const { return {n_->value(), last_seed_}; }

void DirectGroup::show_settings(const DirectSettings& d) {
  // Both setters below fire their change signals synchronously; the flag stops these from being
  // reported as the user's edits.
  showing_ = true;
  n_->setValue(d.neurons);
  // A text that already means this seed is left as typed: "007" stays when d.seed is 7.
  if (d.seed != last_seed_ || seed_->text().isEmpty()) seed_->setText(QString::number(d.seed));
  last_seed_ = d.seed;
  showing_ = false;
}

bool DirectGroup::raster_shown() const { return raster_->isChecked(); }

RasterStrip::RasterStrip(QCustomPlot& chart) : chart_(chart) {
  chart_.setObjectName(QStringLiteral("Chart5"));
  chart_.xAxis->setLabel(QStringLiteral("t, ms"));
  chart_.yAxis->setLabel(QStringLiteral("neuron"));
  // One spare row at each end keeps the dots of the first and last neuron off the frame.
  chart_.yAxis->setRange(-1, kNeurons);
  chart_.xAxis->setRange(0, 1);
  dots_ = chart_.addGraph();
  dots_->setObjectName(QStringLiteral("SeriesRaster"));
  dots_->setName(QStringLiteral("spikes"));
  dots_->setLineStyle(QCPGraph::lsNone);
  dots_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, kRasterGreen, 2));
  dots_->setPen(QPen(kRasterGreen));
}

void RasterStrip::add_spikes(double t_ms, const std::vector<int>& neurons) {
  for (int j : neurons)
    if (j < kNeurons) dots_->addData(t_ms, j);
}

void RasterStrip::set_bands(const std::vector<QColor>& colours) {
  // removeGraph deletes the graph along with its spikes, so the old pointers are dropped right
  // after.
  for (QCPGraph* g : bands_) chart_.removeGraph(g);
  bands_.clear();
  // The single-population dots are hidden while bands exist, but their data stays.
  dots_->setVisible(colours.empty());
  for (std::size_t k = 0; k < colours.size(); ++k) {
    QCPGraph* g = chart_.addGraph();
    g->setObjectName(QStringLiteral("SeriesRaster%1").arg(k));
    g->setLineStyle(QCPGraph::lsNone);
    g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, colours[k], 2));
    g->setPen(QPen(colours[k]));
    bands_.push_back(g);
  }
}

void RasterStrip::add_band_spikes(int band, double t_ms, const std::vector<int>& neurons) {
  // With no bands every index is refused here, before the division by their number.
  if (band < 0 || band >= static_cast<int>(bands_.size())) return;
  // Bands share the rows equally, rounded down: if kNeurons is 200, three bands get 66 each, and
  // neuron 5 of band 2 is drawn at 2 * 66 + 5 = 137.
  const int rows = kNeurons / static_cast<int>(bands_.size());
  QCPGraph* g = bands_[static_cast<std::size_t>(band)];
  for (int j : neurons)
    if (j < rows) g->addData(t_ms, band * rows + j);
}

void RasterStrip::clear() {
  dots_->data()->clear();
  for (QCPGraph* g : bands_) g->data()->clear();
  chart_.replot();
}

int RasterStrip::point_count() const {
  int n = dots_->dataCount();
  for (const QCPGraph* g : bands_) n += g->dataCount();
  return n;
}

void RasterStrip::draw(double lower, double upper, int left_margin, int right_margin) {
  chart_.xAxis->setRange(lower, upper);
  QCPAxisRect* area = chart_.axisRect();
  // Left and right must leave automatic sizing, or the next replot would overwrite the margins
  // passed in and the time axes would no longer line up.
  area->setAutoMargins(QCP::msTop | QCP::msBottom);
  area->setMargins(QMargins(left_margin, area->margins().top(), right_margin, area->margins().bottom()));
  chart_.replot(QCustomPlot::rpImmediateRefresh);
}

}  // namespace rdsim
