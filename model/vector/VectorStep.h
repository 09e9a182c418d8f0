// The cell loops of density_step and voltage_step as passes over the cells of a step: the
// exponent arguments of every cell first, then all exponentials (and logarithms) of the pass at
// once through the vector math library, then the updates. The neuron type and the options are
// decided once per step. Compiled for SSE2, AVX2 and AVX-512; the widest the processor has is
// picked at run time.
#pragma once

#include "model/vector/CpuFeatures.h"

namespace rdsim {

struct Model;

// Cells Nts down to 1 of density_step: threshold, hazard, carry and depletion. Returns the
// density fired in the step (what cell 0 gains).
double density_cells_vector(Model& m);
// Cells Nts down to 1 of voltage_step (cell 0 and the slopes done), with I_stim.
void voltage_cells_vector(Model& m);

// tvd_slopes_ro and tvd_slopes_V in the same passes.
void density_slopes_vector(Model& m);
void voltage_slopes_vector(Model& m);

// The instruction set the vectorised step uses now.
[[nodiscard]] VectorIsa step_isa() noexcept;
// Caps the instruction set of the vectorised step (to compare widths); the processor's best is
// never exceeded. AVX512 lifts the cap.
void limit_step_isa(VectorIsa isa) noexcept;

}  // namespace rdsim
