/*
 * Converts an interval in ms to whole steps, tells which steps are due, and either collects their
 * profiles or writes them as CSV rows. The history stores rows end to end at their own widths, so
 * the cell count may differ between takes; padded() uses those widths to rebuild a rectangle. The
 * CSV writer keeps no state.
 */
#include "files/ProfileHistory.h"

#include <array>
#include <cmath>
#include <limits>

#include "files/CsvExport.h"
#include "files/NumberText.h"
#include "model/Model.h"
#include "model/Run.h"

namespace rdsim {

int profile_interval_steps(double every_ms, double dt_ms) {
  if (!(dt_ms > 0)) return 1;
  const double steps = std::nearbyint(every_ms / dt_ms);  // to nearest, halves to even
  // The negated test also turns a NaN quotient into 1. As an example, 1.25 ms at dt 0.5 ms gives
  // 2.5, hence 2 steps.
  if (!(steps >= 1)) return 1;
  // past the longest run: never due
  return steps > kMaxSteps ? kMaxSteps + 1 : static_cast<int>(steps);
}

// Testing steps first keeps the modulo from dividing by zero.
bool profiles_due_at(int step_count, int steps) { return steps > 0 && step_count % steps == 0; }

bool profiles_due(const Model& m, int steps) { return profiles_due_at(m.step_count, steps); }

void ProfileHistory::take(const Model& m, double t_ms) {
  const auto& cols = profile_columns();
  if (columns_.empty()) columns_.resize(cols.size());
  const int last = last_profile_cell(m);
  const auto width = static_cast<std::size_t>(last + 1);
  t_ms_.push_back(t_ms);
  width_.push_back(width);
  for (std::size_t j = 0; j < cols.size(); ++j)
    for (int k = 0; k <= last; ++k) columns_[j].push_back(cols[j].at(m, k));
  // Only a wider row rebuilds the axis, from the dts in force at that take.
  if (width > tstar_ms_.size()) {
    tstar_ms_.resize(width);
    for (int k = 0; k <= last; ++k) tstar_ms_[static_cast<std::size_t>(k)] = k * m.dts * 1000;
  }
}

std::vector<double> ProfileHistory::padded(std::size_t column) const {
  const std::size_t widest = tstar_ms_.size();
  std::vector<double> out(t_ms_.size() * widest, std::numeric_limits<double>::quiet_NaN());
  if (column >= columns_.size()) return out;
  std::size_t at = 0;
  for (std::size_t r = 0; r < t_ms_.size(); ++r) {
    // With widths 3 and 5, the second row is read from offset 3 and written from 5.
    for (std::size_t k = 0; k < width_[r]; ++k) out[r * widest + k] = columns_[column][at + k];
    at += width_[r];
  }
  return out;
}

bool write_timed_profile_rows(std::FILE* f, const Model& m, double t_ms) {
  const int last = last_profile_cell(m);
  std::array<double, kProfileColumnCount + 1> row{};
  row[0] = t_ms;
  bool ok = true;
  for (int i = 0; i <= last && ok; ++i) {
    const auto values = profile_row(m, i);
    for (std::size_t j = 0; j < values.size(); ++j) row[j + 1] = values[j];
    ok = write_number_row(f, row);
  }
  return ok;
}

}  // namespace rdsim
