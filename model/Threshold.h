// Spike threshold of a phase-space cell, in V above Vrest.
#pragma once

#include "model/Model.h"

namespace rdsim {

class NumberReader;

// Whether the threshold comes from a table (Chow and Tarn, unless "FixThreshold=10mV").
[[nodiscard]] inline bool threshold_tabled(const Model& m) {
  return (m.type == NeuronType::Chow || m.type == NeuronType::Tarn) && !m.fix_threshold;
}

// dVdt in V/s, tstar in s.
[[nodiscard]] double spike_threshold(Model& m, double dVdt, double tstar);
// Lookup in the resampled table, in V.
[[nodiscard]] double threshold_from_table(const Model& m, double dVdt);
// Reads "set_VTh(dVdt)_Tarn.dat" or "..._Chow.dat" for the current type. Throws DataFileError
// for a missing file, a number that does not parse, or a file that breaks the table's
// invariants; nothing of a failed load is taken over.
void load_threshold_table(Model& m);
// Reads, checks and resamples a threshold table. Throws DataFileError naming the file and the
// line: six numbers in every record, blank lines at the end end the data;
// times since the spike up to 1e6 ms, thresholds up to 1000 mV and dV/dt up to 1e6 mV/ms in size
// (numbers that are not 0 must be normal); records ascending strictly in dV/dt up to the record
// of the largest ranking value, whose dV/dt is at least 1e-6 mV/ms. At most 2000 records are
// kept; the data after the 2000th kept record is not read.
[[nodiscard]] ThresholdTable read_threshold_table(NumberReader& in);

// The points held for `values`: the copy another Model holds when one holds the same values bit
// for bit, else a new one. Safe to call from several threads at once.
[[nodiscard]] ThresholdPoints shared_threshold_points(const ThresholdPoints::Values& values);

}  // namespace rdsim
