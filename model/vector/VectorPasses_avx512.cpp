// The vectorised step's passes for AVX-512, with glibc's vector math library (libmvec) at
// 8 lanes. Compiled with the instruction set's flags (CMakeLists.txt); reached only
// through the run-time dispatch of VectorStep.cpp.
#include "model/vector/VectorPassesIsa.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "model/direct/DirectPasses.h"
#include "model/vector/VectorPasses.h"

extern "C" {
__m512d _ZGVeN8v_exp(__m512d x);
__m512d _ZGVeN8v_log(__m512d x);
}

namespace rdsim::vec_avx512 {

namespace {

struct Math {
  static constexpr int kLanes = 8;
  static void exp(const double* x, double* y, int n) {
    passes::by_vectors<kLanes>(x, y, n, 0.0, [](const double* in, double* out) {
      _mm512_storeu_pd(out, _ZGVeN8v_exp(_mm512_loadu_pd(in)));
    });
  }
  static void log(const double* x, double* y, int n) {
    passes::by_vectors<kLanes>(x, y, n, 1.0, [](const double* in, double* out) {
      _mm512_storeu_pd(out, _ZGVeN8v_log(_mm512_loadu_pd(in)));
    });
  }
};

}  // namespace

#include "model/vector/VectorPassesEntries.inc"

}  // namespace rdsim::vec_avx512
#endif
