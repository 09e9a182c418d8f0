/*
 * Probes the processor on first use and keeps the result in a function-local static, which both
 * the choice of instruction set and the register clearing read.
 */
#include "model/vector/CpuFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace rdsim {

namespace {

#if defined(__x86_64__)
struct Features {
  // Separate from best: with AVX but no AVX2, best stays SSE2 while the upper halves still need
  // clearing.
  bool avx = false;
  VectorIsa best = VectorIsa::SSE2;
};

const Features& features() {
  // The checks include the operating system's support of the wider register state.
  static const Features f = [] {
    __builtin_cpu_init();
    Features r;
    r.avx = __builtin_cpu_supports("avx");
    if (__builtin_cpu_supports("avx512f"))
      r.best = VectorIsa::AVX512;
    else if (__builtin_cpu_supports("avx2"))
      r.best = VectorIsa::AVX2;
    return r;
  }();
  return f;
}

// The target attribute admits the AVX instruction in this function alone; call it only once
// features().avx is known to be true.
__attribute__((target("avx"))) void zero_upper() { _mm256_zeroupper(); }
#endif

}  // namespace

VectorIsa best_vector_isa() noexcept {
#if defined(__x86_64__)
  return features().best;
#else
  return VectorIsa::SSE2;
#endif
}

const char* vector_isa_name(VectorIsa isa) noexcept {
  switch (isa) {
    case VectorIsa::AVX512:
      return "AVX-512";
    case VectorIsa::AVX2:
      return "AVX2";
    case VectorIsa::SSE2:
      break;
  }
  return "SSE2";
}

void clear_upper_state() noexcept {
#if defined(__x86_64__)
  if (features().avx) zero_upper();
#endif
}

}  // namespace rdsim
