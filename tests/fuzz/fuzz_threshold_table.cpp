// Fuzzes the reader of the threshold tables. A table it takes must give finite thresholds of a
// plausible size for every finite dV/dt, with the floating-point traps on as in a run.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "model/data/DataFiles.h"
#include "model/Faults.h"
#include "model/Model.h"
#include "model/Threshold.h"
#include "tests/fuzz/FuzzSupport.h"

using rdsim::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rdsim::NumberReader in = rdsim::NumberReader::from_text(
      std::string(reinterpret_cast<const char*>(data), size), "set_VTh(dVdt)_Tarn.dat");
  rdsim::ThresholdTable t;
  try {
    t = rdsim::read_threshold_table(in);
  } catch (const rdsim::DataFileError& e) {
    require(e.what()[0] != '\0');
    return 0;
  }
  require(t.thr_loaded == 1 && t.thr_points == 200 && t.thr_step > 0 && t.thr_tmin > 0);
  rdsim::Model& m = rdsim::fuzz::model();
  rdsim::set_HH_type(m, "Tarn");
  m.thr = t;
  m.thr.thr_type = rdsim::NeuronType::Tarn;  // the table read here stands for Tarn's file
  m.fix_threshold = false;
  m.ThrCorr = 0;
  // Any finite dV/dt of a cell, in V/s: the grid's edges, far beyond them, and one made of the
  // input's first bytes.
  double from_input = 0;
  if (size >= sizeof from_input) std::memcpy(&from_input, data, sizeof from_input);
  if (!std::isfinite(from_input)) from_input = 0;
  rdsim::run_trapped([&m, &t, from_input] {
    const double top = t.thr_points * t.thr_points * t.thr_step;
    for (const double dVdt :
         {-std::numeric_limits<double>::max(), -1e300, -5.0, 0.0, 1e-300, 1e-9, 0.01, 0.5, 1.0,
          3.0, 10.0, 77.7, 250.0, 1e3, 1e5, 1e6, 1e300, std::numeric_limits<double>::max(),
          t.thr_step, std::nextafter(top, 0.0), top, std::nextafter(top, 1e308), from_input}) {
      const double v = rdsim::spike_threshold(m, dVdt, 1.0);
      // Within 1000 mV, the largest a record may hold; interpolating between two records of
      // 1000 mV may round one ulp above it.
      require(std::isfinite(v) && std::fabs(v) <= 1.0 + 4 * std::numeric_limits<double>::epsilon());
    }
  });
  return 0;
}
