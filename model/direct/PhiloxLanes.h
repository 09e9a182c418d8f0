// The rounds of Random123's Philox4x32-10 written out with its constants, for loops that draw
// the words of many counters at once: the compiler takes several counters at a time, and every
// counter's words are those of r123::Philox4x32 bit for bit.
#pragma once

#include <Random123/philox.h>

#include <cstdint>

namespace rdsim::lanes {

inline constexpr int kPhiloxRounds = 10;

// The round keys of a Philox key (k0, k1).
struct PhiloxKeys {
  std::uint32_t k0[kPhiloxRounds], k1[kPhiloxRounds];
};

[[gnu::always_inline]] inline PhiloxKeys philox_keys(std::uint32_t key0, std::uint32_t key1) {
  PhiloxKeys k;
  k.k0[0] = key0;
  k.k1[0] = key1;
  for (int r = 1; r < kPhiloxRounds; ++r) {
    k.k0[r] = k.k0[r - 1] + PHILOX_W32_0;
    k.k1[r] = k.k1[r - 1] + PHILOX_W32_1;
  }
  return k;
}

// The ten rounds over the counter (x0, x1, x2, x3), which becomes the four words drawn.
[[gnu::always_inline]] inline void philox_rounds(const PhiloxKeys& k, std::uint32_t& x0,
                                                 std::uint32_t& x1, std::uint32_t& x2,
                                                 std::uint32_t& x3) {
  constexpr std::uint64_t kM0 = PHILOX_M4x32_0;
  constexpr std::uint64_t kM1 = PHILOX_M4x32_1;
#pragma GCC unroll 10
  for (int r = 0; r < kPhiloxRounds; ++r) {
    const std::uint64_t p0 = kM0 * x0;
    const std::uint64_t p1 = kM1 * x2;
    const std::uint32_t y0 = static_cast<std::uint32_t>(p1 >> 32) ^ x1 ^ k.k0[r];
    const std::uint32_t y2 = static_cast<std::uint32_t>(p0 >> 32) ^ x3 ^ k.k1[r];
    x1 = static_cast<std::uint32_t>(p1);
    x3 = static_cast<std::uint32_t>(p0);
    x0 = y0;
    x2 = y2;
  }
}

}  // namespace rdsim::lanes
