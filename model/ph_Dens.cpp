#include "model/ph_Dens.h"
#include "model/Model.h"
namespace rdsim {
double density_step(Model&) { return 0; }
void tvd_slopes_ro(Model&) {}
double hazard_F(Model&, double) { return 0; }
double hazard_A(double) { return 0; }
double erf_tab(Model&, double) { return 0; }
double erf_asympt(double) { return 0; }
void load_erf_table(Model&) {}
}  // namespace rdsim
