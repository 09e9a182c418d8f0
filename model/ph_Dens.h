// Transport of the density along t* and the hazard of firing.
#pragma once

namespace rdsim {

struct Model;

// Advances ro one step; returns ro[0], the population rate in Hz.
double density_step(Model& m);
void tvd_slopes_ro(Model& m);
[[nodiscard]] double hazard_F(Model& m, double U);
[[nodiscard]] double hazard_A(double T);
// erf by table lookup; loads "erfic.dat" at the first call.
[[nodiscard]] double erf_tab(Model& m, double x);
[[nodiscard]] double erf_asympt(double x);
// Reads "erfic.dat" into m.erf; throws DataFileError naming the file.
void load_erf_table(Model& m);

}  // namespace rdsim
