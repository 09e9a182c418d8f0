#include "files/CsvExport.h"

#include "model/Model.h"
#include "files/NumberText.h"

namespace rdsim {

void write_rates_header(std::FILE* f) { std::fputs("t_ms,nu_Hz,V_Nts_mV\n", f); }

bool write_rate_row(std::FILE* f, double t_ms, double nu_Hz, double V_Nts_mV) {
  return write_number_row(f, {t_ms, nu_Hz, V_Nts_mV});
}

int last_profile_cell(const Model& m) {
  if (m.Nts < 0) return 0;
  return m.Nts > kMaxNts ? kMaxNts : m.Nts;
}

RatePoint rate_point(const Model& m) {
  return {m.t * 1000, m.nu, m.V[static_cast<std::size_t>(last_profile_cell(m))] * 1000};
}

bool write_profiles_csv(std::FILE* f, const Model& m) {
  bool ok = std::fputs("i,tstar_ms,ro,Hzrd,V,VT,g_ph,dVdt,nn,yK,nA,lA,nM,wAHP\n", f) >= 0;
  const int last = last_profile_cell(m);
  for (int i = 0; i <= last && ok; ++i) {
    const auto k = static_cast<std::size_t>(i);
    ok = write_number_row(f, {static_cast<double>(i), i * m.dts * 1000, m.ro[k], m.Hzrd[k], m.V[k],
                              m.VT[k], m.g_ph[k], m.dVdt[k], m.nn[k], m.yK[k], m.nA[k], m.lA[k],
                              m.nM[k], m.wAHP[k]});
  }
  return ok;
}

}  // namespace rdsim
