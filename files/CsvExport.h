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
// The CSV files name each column with its unit, as the time course does (t_ms, V_Nts_mV), and
// write the potentials in mV as the charts show them: file value = value × file_scale, under
// file_name (i,tstar_ms,ro_Hz,Hzrd_Hz,V_mV,VT_mV,g_ph_mS_per_cm2,dVdt_mV_per_ms,nn,...; the
// gates have no unit and keep their names).
struct ProfileColumn {
  const char* name;
  double (*at)(const Model& m, int cell);
  bool whole;        // whole numbers (the cell number i)
  const char* unit;  // "V", "1/s", "1" (none), ...
  const char* file_name;
  double file_scale;
};
inline constexpr std::size_t kProfileColumnCount = 14;
[[nodiscard]] const std::array<ProfileColumn, kProfileColumnCount>& profile_columns();
// The CSV files' column names separated by commas (a header without its line end).
[[nodiscard]] std::string profile_header();

// The profiles of cells 0..Nts: the header, then one row per cell. false when a write failed.
bool write_profiles_csv(std::FILE* f, const Model& m);
// One row of the profiles' CSV files: the columns' values at the cell in the files' units.
[[nodiscard]] std::array<double, kProfileColumnCount> profile_row(const Model& m, int cell);

}  // namespace rdsim
