// Fuzzes the reader of "erfic.dat". A table it takes must give lookups that the hazard can use:
// finite values within [-1, 1], below 1 where the table is read, and a finite, non-negative
// hazard_F over the whole range of its argument.
#include <cmath>
#include <cstdint>
#include <string>

#include "model/data/DataFiles.h"
#include "model/data/ErfFile.h"
#include "model/Faults.h"
#include "model/Model.h"
#include "model/ph_Dens.h"
#include "tests/fuzz/FuzzSupport.h"

using rdsim::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rdsim::NumberReader in = rdsim::NumberReader::from_text(
      std::string(reinterpret_cast<const char*>(data), size), "erfic.dat");
  rdsim::ErfTable t;
  try {
    t = rdsim::read_erf_table(in);
  } catch (const rdsim::DataFileError& e) {
    require(e.what()[0] != '\0');
    return 0;
  }
  rdsim::Model& m = rdsim::fuzz::model();
  m.erf = rdsim::shared_erf_table(t);
  // The lookups run with the floating-point traps on, as in a run: a fault is a finding too.
  rdsim::run_trapped([&m] {
    for (int k = -2800; k <= 2800; k += 7) {
      const double x = k / 1000.0;
      const double y = rdsim::erf_tab(m, x);
      require(std::isfinite(y) && std::fabs(y) < 1);
    }
    for (double U = -5; U <= 4; U += 0.01) {
      const double F = rdsim::hazard_F(m, U);
      require(std::isfinite(F) && F >= 0);
    }
  });
  return 0;
}
