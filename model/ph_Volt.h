// Initial profiles, and the transport of potential and gates along t*.
#pragma once

namespace rdsim {

struct Model;

void init_profiles(Model& m);
void voltage_step(Model& m);
void set_reset_values(Model& m);
[[nodiscard]] int peak_Hzrd_cell(const Model& m);
void gating_step(Model& m, int i, double a);
void tvd_slopes_V(Model& m);
// Throws ModelError when Nts lies outside the profiles (0..500).
void check_Nts(const Model& m);

}  // namespace rdsim
