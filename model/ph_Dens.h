// Transport of the density along t* and the hazard of firing.
#pragma once

namespace rdsim {

struct Model;

// Advances ro one step; returns ro[0], the population rate in Hz.
double density_step(Model& m);
void tvd_slopes_ro(Model& m);
[[nodiscard]] double hazard_F(Model& m, double U);
[[nodiscard]] double hazard_A(double T);

// The threshold (V above Vrest) and the hazard (1/s) of a cell of age ts with potential V,
// conductance g_ph and rate of change dVdt, as the density step forms them cell by cell: the
// min dV/dt lift of "without A", both switches, t_ref, the noise scale of m.hazard_noise.
struct CellHazard {
  double VT, H;
};
[[nodiscard]] CellHazard cell_hazard(Model& m, double dVdt, double ts, double V, double g_ph);
// Where a cell lies, for the refined hazard: whether it is the oldest cell (whose spread is
// m.sgm2_oldest), the t* (s) from which its A term acts, and whether its threshold moved along
// its neurons over the step from VT_before (V above Vrest), the threshold they met a step
// before (hazard::threshold_moves, threshold_before). The form above takes a cell that is not
// the oldest, with the A term from the step's m.A_onset on and a threshold that does not move.
struct CellPlace {
  bool oldest;
  double A_from;
  bool moves = false;
  double VT_before = 0;
};
[[nodiscard]] CellHazard cell_hazard(Model& m, double dVdt, double ts, double V, double g_ph,
                                     const CellPlace& at);
// The refined hazard's A term starts at the first cell past t_ref whose dV/dt >= 0, where the
// neurons have repolarised after their spike; at cell Nts when there is none.
[[nodiscard]] int A_onset_cell(const Model& m);
// Before the cells of a step of the refined hazard: the oldest cell's spread relaxed over the
// step (from 0 at the first step of a run) and the A term's first cell.
void refined_hazard_setup(Model& m);
// erf by table lookup; loads "erfic.dat" at the first call.
[[nodiscard]] double erf_tab(Model& m, double x);
[[nodiscard]] double erf_asympt(double x);
// Reads "erfic.dat" into m.erf; throws DataFileError naming the file.
void load_erf_table(Model& m);

}  // namespace rdsim
