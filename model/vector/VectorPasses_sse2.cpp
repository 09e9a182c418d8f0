// The vectorised step's passes for SSE2, with glibc's vector math library (libmvec) at
// 2 lanes. Compiled with the instruction set's flags (CMakeLists.txt); reached only
// through the run-time dispatch of VectorStep.cpp.
#include "model/vector/VectorPassesIsa.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "model/direct/DirectPasses.h"
#include "model/vector/VectorPasses.h"

extern "C" {
__m128d _ZGVbN2v_exp(__m128d x);
__m128d _ZGVbN2v_log(__m128d x);
}

namespace rdsim::vec_sse2 {

namespace {

struct Math {
  static constexpr int kLanes = 2;
  static void exp(const double* x, double* y, int n) {
    passes::by_vectors<kLanes>(x, y, n, 0.0, [](const double* in, double* out) {
      _mm_storeu_pd(out, _ZGVbN2v_exp(_mm_loadu_pd(in)));
    });
  }
  static void log(const double* x, double* y, int n) {
    passes::by_vectors<kLanes>(x, y, n, 1.0, [](const double* in, double* out) {
      _mm_storeu_pd(out, _ZGVbN2v_log(_mm_loadu_pd(in)));
    });
  }
};

}  // namespace

#include "model/vector/VectorPassesEntries.inc"

}  // namespace rdsim::vec_sse2
#else
// Elsewhere: the same passes, the exponentials and logarithms of the standard library one by one.
#include <cmath>

#include "model/direct/DirectPasses.h"
#include "model/vector/VectorPasses.h"

namespace rdsim::vec_sse2 {

namespace {

struct Math {
  static void exp(const double* x, double* y, int n) {
    for (int k = 0; k < n; ++k) y[k] = std::exp(x[k]);
  }
  static void log(const double* x, double* y, int n) {
    for (int k = 0; k < n; ++k) y[k] = std::log(x[k]);
  }
};

}  // namespace

#include "model/vector/VectorPassesEntries.inc"

}  // namespace rdsim::vec_sse2
#endif
