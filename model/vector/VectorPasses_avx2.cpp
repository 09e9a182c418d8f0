// The vectorised step's passes for AVX2, with glibc's vector math library (libmvec) at
// 4 lanes. Compiled with the instruction set's flags (CMakeLists.txt); reached only
// through the run-time dispatch of VectorStep.cpp.
#include "model/vector/VectorPassesIsa.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "model/direct/DirectPasses.h"
#include "model/vector/VectorPasses.h"

extern "C" {
__m256d _ZGVdN4v_exp(__m256d x);
__m256d _ZGVdN4v_log(__m256d x);
}

namespace rdsim::vec_avx2 {

namespace {

struct Math {
  static constexpr int kLanes = 4;
  static void exp(const double* x, double* y, int n) {
    passes::by_vectors<kLanes>(x, y, n, 0.0, [](const double* in, double* out) {
      _mm256_storeu_pd(out, _ZGVdN4v_exp(_mm256_loadu_pd(in)));
    });
  }
  static void log(const double* x, double* y, int n) {
    passes::by_vectors<kLanes>(x, y, n, 1.0, [](const double* in, double* out) {
      _mm256_storeu_pd(out, _ZGVdN4v_log(_mm256_loadu_pd(in)));
    });
  }
};

}  // namespace

#include "model/vector/VectorPassesEntries.inc"

}  // namespace rdsim::vec_avx2
#endif
