#include "model/Threshold.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "model/data/DataFiles.h"
#include "model/data/DataFilesRead.h"
#include "model/data/SharedCopies.h"
#include "model/Faults.h"
#include "model/HazardFormulas.h"
#include "model/Model.h"

namespace rdsim {

namespace {

// The threshold of every type without a table, and of every type while "FixThreshold=10mV" is
// ticked: 10 mV above rest.
using hazard::kFixedThreshold;
using hazard::kEarlyThreshold;
constexpr int kGridIntervals = 200;       // thr_points after a load
constexpr int kMaxRecords = 2000;         // records kept from one file
constexpr double kFlatDvdt = 1e-8;        // an interval this narrow is not interpolated

// The threshold table of a type; false for a type without one.
bool threshold_file(NeuronType type, DataFile& f) {
  switch (type) {
    case NeuronType::Tarn:
      f = DataFile::ThresholdTarn;
      return true;
    case NeuronType::Chow:
      f = DataFile::ThresholdChow;
      return true;
    default:
      return false;
  }
}

}  // namespace

double spike_threshold(Model& m, double dVdt, double tstar) {
  if (m.type != NeuronType::Chow && m.type != NeuronType::Tarn) return m.ThrCorr + kFixedThreshold;
  if (m.fix_threshold) return m.ThrCorr + kFixedThreshold;
  if (m.thr.thr_loaded != 1 || m.thr.thr_type != m.type) load_threshold_table(m);
  // The lookup comes first for every cell, also for those that end up below thr_tmin.
  const double v = threshold_from_table(m, dVdt) + m.ThrCorr;
  return tstar >= m.thr.thr_tmin ? v : kEarlyThreshold;
}

double threshold_from_table(const Model& m, double dVdt) {
  return hazard::threshold_lookup(m.thr, dVdt);
}

namespace {

// Plausible sizes of the columns that enter the table.
constexpr double kLongestTime = 1e6;        // ms since the spike (column 2)
constexpr double kLargestThreshold = 1000;  // mV (column 5)
constexpr double kLargestDvdt = 1e6;        // mV/ms (column 6)
constexpr double kSmallestTopDvdt = 1e-6;   // mV/ms: the top record's, which sets the grid unit

}  // namespace

ThresholdTable read_threshold_table(NumberReader& in) {
  const std::string file = in.name();
  std::array<double, kMaxRecords + 1> x{};  // column 6, dV/dt in V/s, by kept record 1..K
  std::array<double, kMaxRecords + 1> y{};  // column 5, threshold in mV
  std::array<int, kMaxRecords + 1> line{};  // file line of each kept record
  double tmin = 1000000;                    // ms
  double top = 0;
  int k_top = 0;  // 0: no record has reached the top yet
  int kept = 0;
  // Blank lines at the end end the data; reading stops too once 2000 records are kept.
  while (!in.at_data_end() && kept != kMaxRecords) {
    double c[6];  // columns 1..6; 1 and 3 are not used
    int at = 0;   // line of the record's first number
    for (int j = 0; j < 6; ++j) {
      if (j > 0 && in.at_data_end())
        throw DataFileError(
            file, in.line(),
            "the data ends inside a record, after " + std::to_string(j) + " of its six numbers");
      c[j] = in.read_real();
      if (j == 0) at = in.line();
    }
    in.skip_line();
    if (c[1] <= 0) continue;  // dropped: not stored, not counted
    if (c[1] > kLongestTime)
      throw DataFileError(
          file, at,
          "time since the spike " + data_file_number(c[1]) + " ms is larger than " + data_file_number(kLongestTime) + " ms");
    if (!(std::fabs(c[4]) <= kLargestThreshold))
      throw DataFileError(file, at,
                          "threshold " + data_file_number(c[4]) + " mV is larger in size than " +
                              data_file_number(kLargestThreshold) + " mV");
    if (!(std::fabs(c[5]) <= kLargestDvdt))
      throw DataFileError(
          file, at,
          "dV/dt " + data_file_number(c[5]) + " mV/ms is larger in size than " + data_file_number(kLargestDvdt) + " mV/ms");
    ++kept;
    x[kept] = c[5];
    y[kept] = c[4];
    line[kept] = at;
    if (c[1] < tmin) tmin = c[1];
    if (c[3] >= top) {  // a later record of equal rank takes over
      top = c[3];
      k_top = kept;
    }
  }

  if (kept == 0) throw DataFileError(file, 0, "no record has a positive time since the spike");
  if (k_top == 0) throw DataFileError(file, 0, "no record has a ranking value of 0 or more");
  if (k_top == 1)
    throw DataFileError(file, line[1],
                        "the record of the largest ranking value is the first record");
  // The resampling interpolates between neighbouring records up to the top one.
  for (int k = 2; k <= k_top; ++k) {
    if (!(x[k] > x[k - 1]))
      throw DataFileError(file, line[k],
                          "dV/dt " + data_file_number(x[k]) + " does not rise above the " + data_file_number(x[k - 1]) +
                              " of the record before (line " + std::to_string(line[k - 1]) +
                              "); records ascend strictly in dV/dt up to the record of the "
                              "largest ranking value (line " +
                              std::to_string(line[k_top]) + ")");
  }
  if (!(x[k_top] >= kSmallestTopDvdt))
    throw DataFileError(file, line[k_top],
                        "the dV/dt of the record of the largest ranking value, " + data_file_number(x[k_top]) +
                            ", is below " + data_file_number(kSmallestTopDvdt) + " mV/ms");

  ThresholdTable t;
  t.thr_points = kGridIntervals;
  t.thr_step = x[k_top] / (kGridIntervals * kGridIntervals);
  t.thr_tmin = tmin / 1000;

  // Resample onto the quadratic grid. Records after k_top take no part.
  ThresholdPoints::Values points{};
  for (int j = 0; j <= kGridIntervals; ++j) {
    const double q = j * j * t.thr_step;
    int s = 2;
    while (s != k_top && x[s] <= q) ++s;
    double w;
    if (x[s] - x[s - 1] <= kFlatDvdt || y[s - 1] == 0 || s >= k_top || x[s - 1] >= q)
      w = 1;
    else
      w = (q - x[s - 1]) / (x[s] - x[s - 1]);
    points[static_cast<std::size_t>(j)] = (1 - w) * y[s - 1] + w * y[s];
  }
  t.thr_table = shared_threshold_points(points);
  t.thr_loaded = 1;
  return t;
}

ThresholdPoints shared_threshold_points(const ThresholdPoints::Values& values) {
  return ThresholdPoints(shared_copy(values, [](const ThresholdPoints::Values& a,
                                                const ThresholdPoints::Values& b) {
    return std::memcmp(a.data(), b.data(), sizeof a) == 0;
  }));
}

void load_threshold_table(Model& m) {
  // Reached from inside a run: reading the file needs the floating-point traps off.
  TrapPause pause;

  DataFile file{};
  if (!threshold_file(m.type, file))
    throw ModelError("Neuron type \"" + m.HH_type + "\" has no threshold table");
  const std::string path = locate_for_reading(m, file);
  // m.thr takes the result only once the whole file is good. Errors name the full path.
  NumberReader in(path, path);
  m.thr = read_threshold_table(in);
  m.thr.thr_type = m.type;
}

}  // namespace rdsim
