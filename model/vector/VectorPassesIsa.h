// The passes of the vectorised step, one set per instruction set (VectorPasses_*.cpp).
#pragma once

#include "model/direct/DirectVector.h"

namespace rdsim {

struct Model;

namespace vec_sse2 {
#include "model/vector/VectorPassesDecl.inc"
}  // namespace vec_sse2

namespace vec_avx2 {
#include "model/vector/VectorPassesDecl.inc"
}  // namespace vec_avx2

namespace vec_avx512 {
#include "model/vector/VectorPassesDecl.inc"
}  // namespace vec_avx512

}  // namespace rdsim
