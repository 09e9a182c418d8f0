// The passes of the vectorised step, one set per instruction set (VectorPasses_*.cpp).
#pragma once

namespace rdsim {

struct Model;

namespace vec_sse2 {
double density_cells(Model& m);
void voltage_cells(Model& m);
void density_slopes(Model& m);
void voltage_slopes(Model& m);
}  // namespace vec_sse2

namespace vec_avx2 {
double density_cells(Model& m);
void voltage_cells(Model& m);
void density_slopes(Model& m);
void voltage_slopes(Model& m);
}  // namespace vec_avx2

namespace vec_avx512 {
double density_cells(Model& m);
void voltage_cells(Model& m);
void density_slopes(Model& m);
void voltage_slopes(Model& m);
}  // namespace vec_avx512

}  // namespace rdsim
