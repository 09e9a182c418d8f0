// The CSV files of a run, one format for rdsim-batch (--out, --profiles) and the desktop
// program's "Export rates as CSV…" and "Export profiles as CSV…": a header line, then numbers
// as their shortest text that reads back to the same doubles (files/NumberText.h).
#pragma once

#include <cstdio>

namespace rdsim {

struct Model;

// The time course: "t_ms,nu_Hz,V_Nts_mV", one row per step.
void write_rates_header(std::FILE* f);
// false when the write failed.
bool write_rate_row(std::FILE* f, double t_ms, double nu_Hz, double V_Nts_mV);
// What a step of m adds to the time course: t in ms, nu, the potential of cell Nts in mV.
struct RatePoint {
  double t_ms, nu_Hz, V_Nts_mV;
};
[[nodiscard]] RatePoint rate_point(const Model& m);

// Cell Nts, kept inside the profiles whatever Nts holds.
[[nodiscard]] int last_profile_cell(const Model& m);
// The profiles over t* of cells 0..Nts: "i,tstar_ms,ro,Hzrd,V,VT,g_ph,dVdt,nn,yK,nA,lA,nM,wAHP"
// (V and VT in volts, as the model holds them). false when a write failed.
bool write_profiles_csv(std::FILE* f, const Model& m);

}  // namespace rdsim
