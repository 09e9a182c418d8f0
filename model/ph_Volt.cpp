#include "model/ph_Volt.h"
#include "model/Model.h"
namespace rdsim {
void init_profiles(Model&) {}
void voltage_step(Model&) {}
void set_reset_values(Model&) {}
int peak_Hzrd_cell(const Model& m) { return m.Nts; }
void gating_step(Model&, int, double) {}
void tvd_slopes_V(Model&) {}
}  // namespace rdsim
