#include "model/InitialState.h"

#include <Random123/philox.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <sstream>

namespace rdsim {

namespace {

using Philox = r123::Philox4x32;

// The counter of neuron j's initial draws: (0, 0, j, 1). The step draws of the direct
// simulation count their steps from 1 and end in 0, so they never meet these.
constexpr std::uint32_t kInitialStream = 1;

std::string mV(double V) {
  std::ostringstream s;
  s.precision(10);
  s << V * 1000;
  return s.str();
}

}  // namespace

std::string initial_potentials_problem(const InitialPotentials& p) {
  switch (p.state) {
    case InitialState::Rest:
      return "";
    case InitialState::Uniform:
      if (!std::isfinite(p.a) || !std::isfinite(p.b)) return "low_mV and high_mV must be finite numbers";
      if (p.a > p.b) return "low_mV " + mV(p.a) + " is above high_mV " + mV(p.b);
      return "";
    case InitialState::Normal:
      if (!std::isfinite(p.a) || !std::isfinite(p.b)) return "mean_mV and sd_mV must be finite numbers";
      if (p.b < 0) return "sd_mV " + mV(p.b) + " must be at least 0";
      return "";
  }
  return "";
}

double initial_share_below(const InitialPotentials& p, double Vrest, double V) {
  switch (p.state) {
    case InitialState::Uniform:
      if (V <= p.a) return 0;
      if (V >= p.b) return 1;
      return (V - p.a) / (p.b - p.a);
    case InitialState::Normal:
      if (p.b == 0) return V <= p.a ? 0 : 1;
      return 0.5 * std::erfc(-(V - p.a) / (std::sqrt(2.0) * p.b));
    case InitialState::Rest:
      break;
  }
  return V <= Vrest ? 0 : 1;
}

double initial_potential(const InitialPotentials& p, double Vrest, std::uint64_t seed,
                         std::uint32_t j) {
  if (p.state == InitialState::Rest) return Vrest;
  const Philox::key_type key = {{static_cast<std::uint32_t>(seed),
                                 static_cast<std::uint32_t>(seed >> 32)}};
  const Philox::ctr_type r = Philox()(Philox::ctr_type{{0, 0, j, kInitialStream}}, key);
  const auto unit = [](std::uint32_t hi, std::uint32_t lo) {  // in (0, 1), 53 bits
    const std::uint64_t bits = ((static_cast<std::uint64_t>(hi) << 32) | lo) >> 11;
    return (static_cast<double>(bits) + 0.5) * 0x1p-53;
  };
  const double u1 = unit(r.v[0], r.v[1]), u2 = unit(r.v[2], r.v[3]);
  if (p.state == InitialState::Uniform) return p.a + (p.b - p.a) * u1;
  return p.a + p.b * std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

void place_initial_spread(Model& m) {
  const int N = m.Nts;
  // The cells a neuron may start in: past the refractory period, and the oldest.
  std::array<int, kCells> cells{};
  int n = 0;
  for (int k = 1; k <= N; ++k)
    if (k == N || k * m.dts > m.t_ref) cells[static_cast<std::size_t>(n++)] = k;
  // By potential; of equal potentials the older cell last, so that the oldest takes the share
  // above a plateau.
  std::sort(cells.begin(), cells.begin() + n, [&m](int x, int y) {
    return m.V[static_cast<std::size_t>(x)] < m.V[static_cast<std::size_t>(y)] ||
           (m.V[static_cast<std::size_t>(x)] == m.V[static_cast<std::size_t>(y)] && x < y);
  });
  for (int i = 0; i <= N; ++i) m.ro[static_cast<std::size_t>(i)] = 0;
  constexpr double inf = std::numeric_limits<double>::infinity();
  const auto V_of = [&m, &cells](int i) { return m.V[static_cast<std::size_t>(cells[static_cast<std::size_t>(i)])]; };
  double below = 0;  // the share of the cells before
  for (int i = 0; i < n; ++i) {
    const double upper = i + 1 < n ? (V_of(i) + V_of(i + 1)) / 2 : inf;
    const double share = upper == inf ? 1 : initial_share_below(m.initial, m.Vrest, upper);
    m.ro[static_cast<std::size_t>(cells[static_cast<std::size_t>(i)])] = (share - below) / m.dts;
    below = share;
  }
}

}  // namespace rdsim
