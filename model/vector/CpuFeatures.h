// What the processor offers to the vectorised step, found once per process, and the clearing of
// the upper halves of its vector registers.
#pragma once

namespace rdsim {

// Widest vector instruction set the step can use on this processor (and operating system).
enum class VectorIsa { SSE2, AVX2, AVX512 };

[[nodiscard]] VectorIsa best_vector_isa() noexcept;
[[nodiscard]] const char* vector_isa_name(VectorIsa isa) noexcept;

// Clears the upper halves of the YMM/ZMM registers (vzeroupper) where AVX exists; nothing
// elsewhere. Toolkit and plotting libraries may return with them dirty, and every legacy-SSE
// instruction after that pays a transition penalty: called where control comes back from such
// code and at the start of every run and step.
void clear_upper_state() noexcept;

}  // namespace rdsim
