/*
 * Formats model state as CSV on a stream the caller opens and closes; rate samples and the profile
 * dump share one clamped last-cell index.
 */
#include "ui/CsvExport.h"

#include "model/Model.h"

namespace rdsim {

void write_rates_header(std::FILE* f) { std::fputs("t_ms,nu_Hz,V_Nts_mV\n", f); }

// Seventeen significant digits let a finite double be read back exactly.
void write_rate_row(std::FILE* f, double t_ms, double nu_Hz, double V_Nts_mV) {
  std::fprintf(f, "%.17g,%.17g,%.17g\n", t_ms, nu_Hz, V_Nts_mV);
}

// Bounds the array index: Nts = -1 gives 0, kMaxNts + 5 gives kMaxNts.
int last_profile_cell(const Model& m) {
  if (m.Nts < 0) return 0;
  return m.Nts > kMaxNts ? kMaxNts : m.Nts;
}

RatePoint rate_point(const Model& m) {
  return {m.t * 1000, m.nu, m.V[static_cast<std::size_t>(last_profile_cell(m))] * 1000};
}

void write_profiles_csv(std::FILE* f, const Model& m) {
  std::fputs("i,tstar_ms,ro,Hzrd,V,VT,g_ph,dVdt,nn,yK,nA,lA,nM,wAHP\n", f);
  const int last = last_profile_cell(m);
  // The bound is inclusive, so last = 0 still writes one row; potentials stay in volts here,
  // unlike in rate_point.
  for (int i = 0; i <= last; ++i) {
    const auto k = static_cast<std::size_t>(i);
    std::fprintf(f,
                 "%d,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,"
                 "%.17g\n",
                 i, i * m.dts * 1000, m.ro[k], m.Hzrd[k], m.V[k], m.VT[k], m.g_ph[k], m.dVdt[k],
                 m.nn[k], m.yK[k], m.nA[k], m.lA[k], m.nM[k], m.wAHP[k]);
  }
}

}  // namespace rdsim
