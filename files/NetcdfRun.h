// The time course and profiles of single runs as a NetCDF 4 file, in the layout that the Python
// package's Result.save writes and rdsim.load_result reads: the dimension t (ms) with the time
// course's columns (rate_columns(): nu, V_Nts, nu_fired and, with a direct simulation,
// nu_direct); run_start along run; the profiles
// after the last step along tstar (ms), in their model units; with profiles recorded at
// intervals, each profile's history <name>_history over (t_profile, tstar_profile); the neuron
// type, every control's value in display units, the check boxes and the parameter file as
// attributes.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "files/CsvExport.h"
#include "files/ProfileHistory.h"

namespace rdsim {

struct Model;
class Panel;

struct NetcdfTimeCourse {
  // a vector per column of rate_columns() (CsvExport.h), the direct ones only with `direct`
  std::array<std::vector<double>, kRateColumnCount> columns;
  bool direct = false;
  std::vector<long long> run_starts;  // index of the first step of each run
  std::vector<long long> continued_from;  // per run, the run whose end it started from (0: afresh)
  ProfileHistory profiles;            // empty when none were recorded at intervals
};

// What the file says of how the runs went, beside the panel's settings.
struct NetcdfRunNotes {
  std::string error;        // the report of what ended the last run, "" when all completed
  bool stopped = false;     // a stop request ended the last run
  std::string direct_rule;  // the direct simulation's firing rule, "" without one
};

// [[nodiscard]] true when `path` names a NetCDF file (its name ends in ".nc").
[[nodiscard]] bool is_netcdf_name(const std::string& path);

// Writes the file at path (created anew); the profiles after the last step are m's. "" when
// written, else the problem ("NetCDF: Permission denied").
[[nodiscard]] std::string write_netcdf_time_course(const std::string& path,
                                                   const NetcdfTimeCourse& tc, const Model& m,
                                                   const Panel& p, const NetcdfRunNotes& notes);

}  // namespace rdsim
