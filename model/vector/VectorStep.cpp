/*
 * Routes each of the four passes to the build for one instruction set, chosen afresh at every call
 * by step_isa from the processor's best and a process-wide cap. Outside x86-64 the wider cases are
 * not compiled, so every call lands in vec_sse2.
 */
#include "model/vector/VectorStep.h"

#include <atomic>

#include "model/vector/VectorPassesIsa.h"

namespace rdsim {

namespace {

// Relaxed access is enough because the cap publishes no other data; a cap changed between two
// passes takes effect at the next one.
std::atomic<VectorIsa> g_cap{VectorIsa::AVX512};

}  // namespace

VectorIsa step_isa() noexcept {
  const VectorIsa best = best_vector_isa();
  const VectorIsa cap = g_cap.load(std::memory_order_relaxed);
  // Relies on VectorIsa's values rising with width: a cap of AVX2 on an AVX-512 processor gives
  // AVX2.
  return static_cast<int>(cap) < static_cast<int>(best) ? cap : best;
}

void limit_step_isa(VectorIsa isa) noexcept { g_cap.store(isa, std::memory_order_relaxed); }

double density_cells_vector(Model& m) {
  switch (step_isa()) {
#if defined(__x86_64__)
    case VectorIsa::AVX512:
      return vec_avx512::density_cells(m);
    case VectorIsa::AVX2:
      return vec_avx2::density_cells(m);
#endif
    default:
      return vec_sse2::density_cells(m);
  }
}

void voltage_cells_vector(Model& m) {
  switch (step_isa()) {
#if defined(__x86_64__)
    case VectorIsa::AVX512:
      vec_avx512::voltage_cells(m);
      return;
    case VectorIsa::AVX2:
      vec_avx2::voltage_cells(m);
      return;
#endif
    default:
      vec_sse2::voltage_cells(m);
      return;
  }
}

void density_slopes_vector(Model& m) {
  switch (step_isa()) {
#if defined(__x86_64__)
    case VectorIsa::AVX512:
      vec_avx512::density_slopes(m);
      return;
    case VectorIsa::AVX2:
      vec_avx2::density_slopes(m);
      return;
#endif
    default:
      vec_sse2::density_slopes(m);
      return;
  }
}

void voltage_slopes_vector(Model& m) {
  switch (step_isa()) {
#if defined(__x86_64__)
    case VectorIsa::AVX512:
      vec_avx512::voltage_slopes(m);
      return;
    case VectorIsa::AVX2:
      vec_avx2::voltage_slopes(m);
      return;
#endif
    default:
      vec_sse2::voltage_slopes(m);
      return;
  }
}

}  // namespace rdsim
