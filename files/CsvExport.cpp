/*
 * Turns a model's state into CSV text through two column tables, one for the time course and one
 * for the profiles over t*. Headers and rows walk the same table in the same order, so a heading
 * stays above its own values. A time course row is first captured whole, and its direct column is
 * dropped only on writing, so a caller must pass the same `direct` choice to header and rows.
 * Writers stop at the first failed write and report it as false.
 */
#include "files/CsvExport.h"

#include <cstdio>
#include <cstdlib>

#include "model/Model.h"
#include "model/direct/Direct.h"
#include "files/NumberText.h"

namespace rdsim {

int last_profile_cell(const Model& m) {
  if (m.Nts < 0) return 0;
  return m.Nts > kMaxNts ? kMaxNts : m.Nts;
}

// Printing and reading back yields the double nearest the short decimal: step 3 at dt 0.0001 s
// gives "0.3" and then 0.3.
double grid_time_ms(int step, double dt) {
  // i dt, rounded to twelve digits: the sum t += dt drifts (100.00000000000183 after 1000 steps
  // of 0.1 ms), and i dt itself can carry the last bits of dt (3 * 0.1 is 0.30000000000000004)
  const double t = static_cast<double>(step) * dt * 1000;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.12g", t);
  return std::strtod(buf, nullptr);
}

RatePoint rate_point(const Model& m) {
  // the first three columns of the time course
  const auto& columns = rate_columns();
  // Fields are filled by position, so the table must keep time, rate and potential as its first
  // three entries.
  return {columns[0].at(m), columns[1].at(m), columns[2].at(m)};
}

const std::array<RateColumn, kRateColumnCount>& rate_columns() {
  // The array size is fixed by kRateColumnCount. An entry too few would still compile and leave a
  // null `at` for rate_row to call, so change the count together with the table.
  static const std::array<RateColumn, kRateColumnCount> columns{{
      {"t_ms", "ms", [](const Model& m) { return grid_time_ms(m.step_count, m.dt); }, false, "t",
       "time"},
      {"nu_Hz", "Hz", [](const Model& m) { return m.nu; }, false, "nu", "population rate nu"},
      {"V_Nts_mV", "mV",
       [](const Model& m) { return m.V[static_cast<std::size_t>(last_profile_cell(m))] * 1000; }, false,
       "V_Nts", "potential of cell Nts"},
      {"nu_direct_Hz", "Hz", [](const Model& m) { return m.direct != nullptr ? m.direct->nu_direct : 0.0; },
       true, "nu_direct", "direct simulation's rate"},
      {"nu_fired_Hz", "Hz", [](const Model& m) { return m.nu_fired; }, false, "nu_fired",
       "flux fired in each step"},
  }};
  return columns;
}

RateRow rate_row(const Model& m) {
  RateRow row{};
  for (std::size_t j = 0; j < kRateColumnCount; ++j) row[j] = rate_columns()[j].at(m);
  return row;
}

std::string rates_header(bool direct) {
  std::string header;
  for (const RateColumn& c : rate_columns()) {
    if (c.direct && !direct) continue;
    // Testing the text rather than the index keeps a skipped column from leaving a stray comma.
    if (!header.empty()) header += ',';
    header += c.name;
  }
  return header;
}

bool write_rates_header(std::FILE* f, bool direct, bool runs) {
  return std::fprintf(f, runs ? "%s,run\n" : "%s\n", rates_header(direct).c_str()) >= 0;
}

bool write_rate_row(std::FILE* f, const RateRow& row, bool direct, int run) {
  // One slot more than the table, for the run number. Without direct columns, run 2 fills five
  // values: four rates and the 2.
  std::array<double, kRateColumnCount + 1> values{};
  std::size_t n = 0;
  for (std::size_t j = 0; j < kRateColumnCount; ++j)
    if (direct || !rate_columns()[j].direct) values[n++] = row[j];
  if (run > 0) values[n++] = run;
  return write_number_row(f, std::span<const double>(values.data(), n));
}

bool write_runs_csv(std::FILE* f, std::span<const RateRow> rows, bool direct) {
  // a run begins where the time does not go on
  const auto starts_run = [&](std::size_t k) { return k > 0 && !(rows[k][0] > rows[k - 1][0]); };
  // The header comes before the rows and must know whether a run column follows, hence a first
  // pass that ends at the second run found. Times 0.1, 0.2, 0.1, 0.2 start run 2 at the third row;
  // an equal time starts a new run too.
  bool several = false;
  for (std::size_t k = 1; k < rows.size() && !several; ++k) several = starts_run(k);
  bool ok = write_rates_header(f, direct, several);
  int run = 1;
  for (std::size_t k = 0; k < rows.size() && ok; ++k) {
    if (starts_run(k)) ++run;
    // Run 0 leaves the number out, matching a header without the run column.
    ok = write_rate_row(f, rows[k], direct, several ? run : 0);
  }
  return ok;
}

bool write_raster_csv(std::FILE* f, std::span<const RasterSpike> spikes) {
  // Only the two ends are compared, so spikes must come in order of run. Spikes that all belong to
  // run 2 get no run column.
  const bool several = !spikes.empty() && spikes.back().run > spikes.front().run;
  bool ok = std::fputs(several ? "t_ms,neuron,run\n" : "t_ms,neuron\n", f) >= 0;
  for (std::size_t k = 0; k < spikes.size() && ok; ++k) {
    const RasterSpike& s = spikes[k];
    ok = several ? write_number_row(f, {s.t_ms, double(s.neuron), double(s.run)})
                 : write_number_row(f, {s.t_ms, double(s.neuron)});
  }
  return ok;
}

// The accessors index the profiles without a bounds check, so callers must stay within 0 and
// last_profile_cell().
const std::array<ProfileColumn, kProfileColumnCount>& profile_columns() {
  // A profile's value at a cell.
#define RDSIM_PROFILE(name, unit, file_name, scale)                                                     \
  ProfileColumn {                                                                                       \
    #name, [](const Model& m, int i) { return m.name[static_cast<std::size_t>(i)]; }, false, unit, file_name, \
        scale                                                                                           \
  }
  // ro is the density over t* per second of t* (its cell 0 is the rate nu); the gates have no
  // unit. A potential's rate of change in V/s is the same number in mV/ms.
  static const std::array<ProfileColumn, kProfileColumnCount> columns{{
      {"i", [](const Model&, int i) { return static_cast<double>(i); }, true, "1", "i", 1},
      {"tstar_ms", [](const Model& m, int i) { return i * m.dts * 1000; }, false, "ms", "tstar_ms", 1},
      RDSIM_PROFILE(ro, "Hz", "ro_Hz", 1),
      RDSIM_PROFILE(Hzrd, "1/s", "Hzrd_Hz", 1),
      RDSIM_PROFILE(V, "V", "V_mV", 1000),
      RDSIM_PROFILE(VT, "V", "VT_mV", 1000),
      RDSIM_PROFILE(g_ph, "mS/cm2", "g_ph_mS_per_cm2", 1),
      RDSIM_PROFILE(dVdt, "V/s", "dVdt_mV_per_ms", 1),
      RDSIM_PROFILE(nn, "1", "nn", 1),
      RDSIM_PROFILE(yK, "1", "yK", 1),
      RDSIM_PROFILE(nA, "1", "nA", 1),
      RDSIM_PROFILE(lA, "1", "lA", 1),
      RDSIM_PROFILE(nM, "1", "nM", 1),
      RDSIM_PROFILE(wAHP, "1", "wAHP", 1),
  }};
#undef RDSIM_PROFILE
  return columns;
}

std::string profile_header() {
  std::string header;
  for (const ProfileColumn& c : profile_columns()) {
    if (!header.empty()) header += ',';
    header += c.file_name;
  }
  return header;
}

std::array<double, kProfileColumnCount> profile_row(const Model& m, int cell) {
  std::array<double, kProfileColumnCount> row{};
  for (std::size_t j = 0; j < kProfileColumnCount; ++j) {
    const ProfileColumn& c = profile_columns()[j];
    // A V of -0.065 is written as -65, while tstar_ms is already in ms and has scale 1.
    row[j] = c.file_scale == 1 ? c.at(m, cell) : c.at(m, cell) * c.file_scale;
  }
  return row;
}

bool write_profiles_csv(std::FILE* f, const Model& m) {
  bool ok = std::fprintf(f, "%s\n", profile_header().c_str()) >= 0;
  const int last = last_profile_cell(m);
  // The last cell is included: Nts = 100 gives 101 rows, and Nts = 0 still gives one.
  for (int i = 0; i <= last && ok; ++i) ok = write_number_row(f, profile_row(m, i));
  return ok;
}

}  // namespace rdsim
