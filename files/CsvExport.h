// The CSV files of a run, one format for rdsim-batch (--out, --profiles) and the desktop
// program's "Export rates as CSV…" and "Export profiles as CSV…": a header line, then numbers
// as their shortest text that reads back to the same doubles (files/NumberText.h).
#pragma once

#include <array>
#include <cstdio>
#include <span>
#include <string>

namespace rdsim {

struct Model;

// The columns of a single run's time course, one table for every writer (rdsim-batch --out,
// the window's "Export rates as CSV…", Python's results): t_ms, nu_Hz, V_Nts_mV, nu_direct_Hz
// (only with a direct simulation beside the model), nu_fired_Hz (the fired flux of the step
// last, so that the columns before it stay where they were). Each gives its value after the
// step of m. A NetCDF file (rdsim-batch --out run.nc, Python's Result.save) holds each column
// as `variable` (t, nu, V_Nts, nu_direct, nu_fired) with `long_name` and the unit.
struct RateColumn {
  const char* name;
  const char* unit;  // "ms", "Hz", "mV"
  double (*at)(const Model& m);
  bool direct;  // only with a direct simulation (m.direct)
  const char* variable;
  const char* long_name;
};
inline constexpr std::size_t kRateColumnCount = 5;
[[nodiscard]] const std::array<RateColumn, kRateColumnCount>& rate_columns();
// The values of the step just done, in the table's order (a direct column 0 without a direct
// simulation).
using RateRow = std::array<double, kRateColumnCount>;
[[nodiscard]] RateRow rate_row(const Model& m);
// The column names separated by commas, the direct columns only with `direct` (a CSV header
// without its line end): "t_ms,nu_Hz,V_Nts_mV,nu_fired_Hz".
[[nodiscard]] std::string rates_header(bool direct);
// The header line; with `runs` (runs in a row in one file) a last column "run" follows. false
// when the write failed.
bool write_rates_header(std::FILE* f, bool direct = false, bool runs = false);
// One row of the time course, the direct columns only with `direct`, then the run's number
// (1 for the first) when `run` is above 0; false when the write failed.
bool write_rate_row(std::FILE* f, const RateRow& row, bool direct = false, int run = 0);
// Runs in a row, one after another (each starts again at the time of its first step): the
// header and every row, the direct columns only with `direct`; with more than one run a last
// column "run" tells them apart (1 for the first). false when a write failed.
bool write_runs_csv(std::FILE* f, std::span<const RateRow> rows, bool direct = false);
// What a step of m adds to the time course: t in ms, nu, the potential of cell Nts in mV.
struct RatePoint {
  double t_ms, nu_Hz, V_Nts_mV;
};
[[nodiscard]] RatePoint rate_point(const Model& m);
// The time of step `step` of a run with time step dt (s), in ms, on the grid of the steps: step·dt
// rounded to twelve significant digits, so that it prints as "0.3" and "100".
[[nodiscard]] double grid_time_ms(int step, double dt);

// A spike of the direct simulation as the raster files list it: the time of its step on the dt
// grid (ms), the neuron, the run it belongs to (1 for the first of runs in a row) and, in a
// network, the population's index.
struct RasterSpike {
  double t_ms;
  int neuron;
  int run = 1;
  int population = 0;
};
// The raster of a single population as rdsim-batch --raster writes it: "t_ms,neuron", one row
// per spike; with more than one run a last column "run". false when a write failed.
bool write_raster_csv(std::FILE* f, std::span<const RasterSpike> spikes);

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
