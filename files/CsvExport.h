// The CSV files of a run, one format for rdsim-batch (--out, --profiles) and the desktop
// program's "Export rates as CSV…" and "Export profiles as CSV…": a header line, then numbers
// as their shortest text that reads back to the same doubles (files/NumberText.h).
#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace rdsim {

struct Model;

// The time course: "t_ms,nu_Hz,V_Nts_mV,nu_fired_Hz", one row per step (the fired flux of the
// step last, so that the columns before it stay where they were).
void write_rates_header(std::FILE* f);
// false when the write failed.
bool write_rate_row(std::FILE* f, double t_ms, double nu_Hz, double V_Nts_mV, double nu_fired_Hz);
// What a step of m adds to the time course: t in ms, nu, the potential of cell Nts in mV.
struct RatePoint {
  double t_ms, nu_Hz, V_Nts_mV;
};
[[nodiscard]] RatePoint rate_point(const Model& m);
// The time of step `step` of a run with time step dt (s), in ms, on the grid of the steps: step·dt
// rounded to twelve significant digits, so that it prints as "0.3" and "100".
[[nodiscard]] double grid_time_ms(int step, double dt);

// Cell Nts, kept inside the profiles whatever Nts holds.
[[nodiscard]] int last_profile_cell(const Model& m);

// The columns of the profiles over t*, one table for every writer (the CSV files of single and
// network runs, the Python results): i, tstar_ms, ro, Hzrd, V, VT, g_ph, dVdt, nn, yK, nA, lA,
// nM, wAHP. Each gives its value at a cell in model units (V and VT in volts, as the model
// holds them; tstar_ms = i*dts*1000).
struct ProfileColumn {
  const char* name;
  double (*at)(const Model& m, int cell);
  bool whole;        // whole numbers (the cell number i)
  const char* unit;  // "V", "1/s", "1" (none), ...
};
inline constexpr std::size_t kProfileColumnCount = 14;
[[nodiscard]] const std::array<ProfileColumn, kProfileColumnCount>& profile_columns();
// The column names separated by commas (a CSV header without its line end).
[[nodiscard]] std::string profile_header();

// The profiles of cells 0..Nts: the header, then one row per cell. false when a write failed.
bool write_profiles_csv(std::FILE* f, const Model& m);
// One row of the profiles: the columns' values at the cell.
[[nodiscard]] std::array<double, kProfileColumnCount> profile_row(const Model& m, int cell);

}  // namespace rdsim
