/*
 * Writes the time course of single runs, the model's last profiles and the settings as one NetCDF
 * file. Everything is defined first and the values follow end_definitions, with ids of -1 marking
 * columns that are left out. The model and panel are only read: they supply the profiles, control
 * values and parameter file text as they stand at the call, so the call belongs after the run and
 * before either is changed.
 */
#include "files/NetcdfRun.h"

#include <cctype>
#include <array>
#include <cstddef>
#include <string>

#include "files/CsvExport.h"
#include "files/NetcdfWriter.h"
#include "files/ParamFile.h"
#include "model/Model.h"
#include "rdsim/Version.h"
#include "ui/correspond/Correspond.h"

namespace rdsim {

namespace {

using Type = NetcdfWriter::Type;

std::string lower(std::string s) {
  // tolower is defined only for unsigned char values and EOF, so a negative char must be converted
  // first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The profile columns kept as variables: all but the cell's number and its t*.
bool profile_variable(const ProfileColumn& c) {
  return !c.whole && std::string(c.name) != "tstar_ms";
}

}  // namespace

bool is_netcdf_name(const std::string& path) {
  // The case counts, and something must stand before the ending: a.nc passes, .nc and a.NC do not.
  return path.size() > 3 && path.compare(path.size() - 3, 3, ".nc") == 0;
}

std::string write_netcdf_time_course(const std::string& path, const NetcdfTimeCourse& tc,
                                     const Model& m, const Panel& p, const NetcdfRunNotes& notes) {
  NetcdfWriter w(path);
  const int cells = last_profile_cell(m) + 1;
  const auto& course = rate_columns();
  // The first column sets the length of t. Every column written must have that many numbers, since
  // NetCDF reads that many from the pointer it is given.
  const int t = w.dim("t", tc.columns[0].size());
  const int run = w.dim("run", tc.run_starts.size());
  const int tstar = w.dim("tstar", static_cast<std::size_t>(cells));
  std::array<int, kRateColumnCount> course_var{};
  for (std::size_t j = 0; j < kRateColumnCount; ++j)
    course_var[j] = course[j].direct && !tc.direct
                        ? -1
                        : w.var(course[j].variable, Type::Double, {t}, course[j].unit, course[j].long_name);
  const int starts = w.var("run_start", Type::Int64, {run}, "1", "index of the first step of each run");
  // continued_from is written only with one entry per run; a list of another length is left out,
  // not written in part.
  const bool continued = tc.continued_from.size() == tc.run_starts.size();
  const int continued_from =
      continued ? w.var("continued_from", Type::Int64, {run}, "1",
                        "the run whose end each run started from, 0: afresh")
                : -1;
  const auto& columns = profile_columns();
  const int tstar_var = w.var("tstar", Type::Double, {tstar}, "ms", "time since the last spike");
  std::vector<int> profile(columns.size(), -1);
  for (std::size_t j = 0; j < columns.size(); ++j)
    if (profile_variable(columns[j]))
      profile[j] = w.var(columns[j].name, Type::Double, {tstar}, columns[j].unit,
                         std::string("profile ") + columns[j].name + " after the last step");
  // the profiles recorded at intervals
  const bool history = !tc.profiles.empty();
  std::vector<int> history_var(columns.size(), -1);
  int t_profile_var = -1, tstar_profile_var = -1;
  if (history) {
    const int t_profile = w.dim("t_profile", tc.profiles.t_ms().size());
    const int tstar_profile = w.dim("tstar_profile", tc.profiles.tstar_ms().size());
    t_profile_var = w.var("t_profile", Type::Double, {t_profile}, "ms", "time of recorded profiles");
    tstar_profile_var = w.var("tstar_profile", Type::Double, {tstar_profile}, "ms",
                              "time since the last spike, of the recorded profiles");
    for (std::size_t j = 0; j < columns.size(); ++j)
      if (profile_variable(columns[j]))
        history_var[j] = w.var((std::string(columns[j].name) + "_history").c_str(), Type::Double,
                               {t_profile, tstar_profile}, columns[j].unit,
                               std::string("profile ") + columns[j].name + " over time");
  }

  // The attributes: how the runs went, then the parameter set.
  w.global_text("kind", "rdsim-single-run");
  w.global_text("rdsim_version", kVersion);
  w.global_text("type", m.HH_type);
  w.global_text("error", notes.error);
  w.global_int("stopped", notes.stopped ? 1 : 0);
  w.global_text("hazard_noise", hazard_noise_name(p.hazard_noise()));
  w.global_text("direct_rule", notes.direct_rule);
  w.global_text("parameter_file", param_file_to_json(m, p));
  // A JSON object built by hand, from control word to unit. Its size is 1 while it holds just the
  // brace, so the first entry gets no comma before it.
  std::string units = "{";
  for (const ControlEntry& c : control_table()) {
    // The factor takes the model's value to the display unit that parameter_units names for the
    // same word.
    w.global_double(c.word, c.get(m) * c.factor);
    units += std::string(units.size() > 1 ? ", " : "") + "\"" + c.word + "\": \"" + c.unit + "\"";
  }
  w.global_text("parameter_units", units + "}");
  // the check boxes by the names the Python package gives them (fix_threshold, ..., tvd)
  for (const BoxEntry& b : box_table()) w.global_int(lower(b.word).c_str(), p.checked(b.id) ? 1 : 0);
  w.end_definitions();

  for (std::size_t j = 0; j < kRateColumnCount; ++j)
    if (course_var[j] >= 0) w.put(course_var[j], tc.columns[j]);
  w.put(starts, tc.run_starts);
  if (continued) w.put(continued_from, tc.continued_from);
  for (std::size_t j = 0; j < columns.size(); ++j) {
    const bool is_tstar = std::string(columns[j].name) == "tstar_ms";
    // t* has no id in profile, so it is told by its name and goes to tstar_var; other columns
    // without an id are skipped.
    if (!is_tstar && profile[j] < 0) continue;
    std::vector<double> values(static_cast<std::size_t>(cells));
    for (int k = 0; k < cells; ++k) values[static_cast<std::size_t>(k)] = columns[j].at(m, k);
    w.put(is_tstar ? tstar_var : profile[j], values);
  }
  if (history) {
    w.put(t_profile_var, tc.profiles.t_ms());
    w.put(tstar_profile_var, tc.profiles.tstar_ms());
    for (std::size_t j = 0; j < columns.size(); ++j)
      if (history_var[j] >= 0) w.put(history_var[j], tc.profiles.padded(j));
  }
  if (!w.close()) return w.problem();
  return {};
}

}  // namespace rdsim
