// Spike threshold of a phase-space cell, in V above Vrest.
#pragma once

namespace rdsim {

struct Model;

// dVdt in V/s, tstar in s.
[[nodiscard]] double spike_threshold(Model& m, double dVdt, double tstar);
// Lookup in the resampled table, in V.
[[nodiscard]] double threshold_from_table(const Model& m, double dVdt);
// Reads "set_VTh(dVdt)_Tarn.dat" or "..._Chow.dat" for the current type. Throws DataFileError
// for a missing file, a number that does not parse, or a file that breaks the table's
// invariants; nothing of a failed load is taken over.
void load_threshold_table(Model& m);

}  // namespace rdsim
