// The profiles over t* at chosen steps of a run, recorded alike for rdsim-batch
// --profiles-every and Python's record_profiles_every: at every step whose number within its
// run is a multiple of the interval in steps, the time and every profile column's values at
// cells 0..Nts.
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

namespace rdsim {

struct Model;

// An interval in ms as whole steps of dt_ms: every_ms / dt_ms rounded to the nearest whole
// number (halves to even), at least 1; 1 when dt_ms is not above 0.
[[nodiscard]] int profile_interval_steps(double every_ms, double dt_ms);
// Whether step number `step_count` of a run is one whose profiles are recorded every `steps`
// (0: none).
[[nodiscard]] bool profiles_due_at(int step_count, int steps);
// The same for the step just taken (m.step_count).
[[nodiscard]] bool profiles_due(const Model& m, int steps);

class ProfileHistory {
 public:
  void take(const Model& m, double t_ms);
  [[nodiscard]] bool empty() const { return t_ms_.empty(); }
  [[nodiscard]] const std::vector<double>& t_ms() const { return t_ms_; }
  // t* (ms) of the cells of the widest row.
  [[nodiscard]] const std::vector<double>& tstar_ms() const { return tstar_ms_; }
  // The values of profile column `column` (an index of profile_columns()), one row per time
  // of as many cells as the widest row, NaN past a row's own cells.
  [[nodiscard]] std::vector<double> padded(std::size_t column) const;

 private:
  std::vector<double> t_ms_, tstar_ms_;
  std::vector<std::size_t> width_;
  std::vector<std::vector<double>> columns_;  // by profile column, the rows one after another
};

// The profiles of cells 0..Nts at one time as CSV rows with the time first (the header
// "t_ms," and the profiles' columns is written by the caller). false when a write failed.
bool write_timed_profile_rows(std::FILE* f, const Model& m, double t_ms);

}  // namespace rdsim
