// The main chart of a network: one rate series per population in its colour ("nu_<pop>"), the
// direct simulation's rates dashed beside them ("nu_direct_<pop>"), and, on the switch, the
// conductance of every projection and input onto one neuron ("g_<name>_nS") in place of the
// rates. A click on a legend entry shows or hides its series.
#pragma once

#include <QColor>
#include <QString>
#include <vector>

#include "network/Network.h"
#include "network/NetworkRun.h"

class QCustomPlot;
class QCPGraph;

namespace rdsim {

// The colour of the k-th conductance series.
[[nodiscard]] QColor series_colour(int k);

class NetworkChart {
 public:
  explicit NetworkChart(QCustomPlot& chart);
  NetworkChart(const NetworkChart&) = delete;
  NetworkChart& operator=(const NetworkChart&) = delete;

  [[nodiscard]] QCustomPlot& chart() const { return chart_; }
  // Empty series for the populations, projections and inputs of net (direct: with the direct
  // rates).
  void start(const net::Network& net, bool direct);
  // The rates and conductances of the rows from row `done` on (rows as the rate export keeps
  // them: t_ms, per population nu and V, per projection and input g, ...; `columns` numbers a
  // row); done becomes the number of rows taken.
  void add_rows(const std::vector<double>& rows, std::size_t columns, std::size_t& done);
  // The direct rates (smoothed over the last millisecond) of the step just done.
  void add_direct_step(const net::NetworkRun& run);
  void clear();
  // Rates (false) or conductances (true).
  void show_conductances(bool on);
  [[nodiscard]] bool conductances_shown() const { return conductances_; }
  // The series of that name ("nu_E", "nu_direct_E", "g_E->I_nS"); null when there is none.
  [[nodiscard]] QCPGraph* series(const QString& name) const;
  void toggle_series(QCPGraph* series);
  // Axis ranges from the shown series, and a repaint at once.
  void draw();

 private:
  void show_kind();

  QCustomPlot& chart_;
  std::vector<QCPGraph*> rates_, direct_, conductances_g_;
  std::vector<QCPGraph*> hidden_;  // switched off by the user
  bool conductances_ = false;
};

}  // namespace rdsim
