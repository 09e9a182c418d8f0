// The direct simulation in the windows: its group in the parameters window (N, seed, raster
// switch) and the raster strip under the main chart.
#pragma once

#include <QColor>
#include <QGroupBox>
#include <cstdint>
#include <vector>

#include "ui/correspond/Correspond.h"

class QCheckBox;
class QCustomPlot;
class QCPGraph;
class QLineEdit;
class QSpinBox;

namespace rdsim {

// "Direct simulation": N (0 = off), the seed, and whether the raster strip is shown. N takes
// 0..kDirectMaxNeurons, the seed a whole number below 2^64; other texts cannot be typed.
class DirectGroup : public QGroupBox {
  Q_OBJECT

 public:
  explicit DirectGroup(QWidget* parent = nullptr);
  // The settings shown; a seed field left empty keeps the last seed accepted.
  [[nodiscard]] DirectSettings settings() const;
  // Shows these settings (no settingsEdited).
  void show_settings(const DirectSettings& d);
  [[nodiscard]] bool raster_shown() const;
  [[nodiscard]] QSpinBox* neurons_edit() const { return n_; }
  [[nodiscard]] QLineEdit* seed_edit() const { return seed_; }
  [[nodiscard]] QCheckBox* raster_box() const { return raster_; }

 signals:
  // N or the seed was changed in the group.
  void settingsEdited();
  void rasterToggled(bool shown);

 private:
  QSpinBox* n_;
  QLineEdit* seed_;
  QCheckBox* raster_;
  std::uint64_t last_seed_ = 1;
  bool showing_ = false;
};

// Chart5: one dot per spike of the direct simulation's first kNeurons neurons, t in ms against
// the neuron's number, on the time axis of the main chart.
class RasterStrip {
 public:
  static constexpr int kNeurons = 200;
  explicit RasterStrip(QCustomPlot& chart);
  [[nodiscard]] QCustomPlot& chart() const { return chart_; }
  void add_spikes(double t_ms, const std::vector<int>& neurons);
  // The strip split into one band per population of a network, each in its colour, from the
  // bottom up; none: the one series of a single population.
  void set_bands(const std::vector<QColor>& colours);
  // Spikes of the first neurons of population `band` (those that fit in its band).
  void add_band_spikes(int band, double t_ms, const std::vector<int>& neurons);
  void clear();
  [[nodiscard]] int point_count() const;
  // The time axis from lower to upper ms, its left and right ends at those of the main chart's
  // plot area (left and right margins in pixels), and a repaint at once.
  void draw(double lower, double upper, int left_margin, int right_margin);

 private:
  QCustomPlot& chart_;
  QCPGraph* dots_;
  std::vector<QCPGraph*> bands_;
};

}  // namespace rdsim
