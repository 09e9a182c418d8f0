#include "model/FiniteSize.h"

#include <Random123/philox.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>

#include "model/Model.h"

namespace rdsim {

namespace {

// The step's random words: Philox4x32-10 keyed by the seed, counter (step, stream, k, tag). The
// tag keeps them apart from the direct simulation's words of the same seed and step.
class StepWords {
 public:
  using result_type = std::uint32_t;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }

  StepWords(std::uint64_t seed, int step, std::uint32_t stream) {
    key_.v[0] = static_cast<std::uint32_t>(seed);
    key_.v[1] = static_cast<std::uint32_t>(seed >> 32);
    ctr_.v[0] = static_cast<std::uint32_t>(step);
    ctr_.v[1] = stream;
    ctr_.v[2] = 0;
    ctr_.v[3] = kTag;
  }

  result_type operator()() {
    if (used_ == 4) {
      words_ = philox_(ctr_, key_);
      ++ctr_.v[2];
      used_ = 0;
    }
    return words_.v[used_++];
  }

 private:
  static constexpr std::uint32_t kTag = 0x46534E31;  // "FSN1"
  r123::Philox4x32 philox_;
  r123::Philox4x32::key_type key_{};
  r123::Philox4x32::ctr_type ctr_{};
  r123::Philox4x32::ctr_type words_{};
  int used_ = 4;
};

}  // namespace

double finite_size_fired(Model& m, double sum) {
  const int Nts = m.Nts;
  const double N = m.finite_size;
  const double c = m.dt / m.dts;
  const double per_cell = N * m.dts;  // neurons per unit of density in a cell

  // Variances carried with the density, oldest cell first so that each reads its left
  // neighbour's old value; cell Nts keeps its own and gains from Nts-1.
  auto& v = m.fs_var;
  v[Nts] = v[Nts] + c * v[Nts - 1];
  for (int i = Nts - 1; i >= 1; --i) v[i] = (1 - c) * v[i] + c * v[i - 1];
  v[0] = (1 - c) * v[0];

  // Depletion of cells 1..Nts: p of the neurons that were there fired.
  double count = per_cell * (1 - c) * m.ro[0];  // the reset cell, after it passed c on
  double weighted = 0, total_v = 0;
  for (int i = 1; i <= Nts; ++i) {
    const double fired = m.Hzrd[i] * m.dt;
    const double before = m.ro[i] + fired;
    const double p = before > 0 ? std::clamp(fired / before, 0.0, 1.0) : 0.0;
    const double mi = per_cell * before;
    count += mi;
    weighted += p * v[i];
    total_v += v[i];
    v[i] = (1 - p) * (1 - p) * v[i] + p * (1 - p) * mi;
  }
  const double P = total_v > 0 ? weighted / total_v : 0;
  const double expected = std::clamp(per_cell * sum + P * (N - count), 0.0, N);

  StepWords words(m.finite_size_seed, m.step_count, m.finite_size_stream);
  std::binomial_distribution<std::int64_t> draw(m.finite_size, expected / N);
  const std::int64_t n = draw(words);
  m.fs_expected = expected;
  m.fs_drawn = n;
  return static_cast<double>(n) / per_cell;
}

}  // namespace rdsim
