// Synaptic conductances that act on a population during a step, and the synaptic current they
// give a cell (or a neuron) at its potential. Whoever couples populations sets them before each
// step; a Model with none (the default) has no synaptic term at all.
//
// Units: a conductance g_nS is the summed peak conductance of one projection onto one neuron
// (nS); I_syn = sum_p g_p * 1e-6 / Square * B_p(V) * (V - E_p) in mA/cm², V and E in V. B = 1,
// except for a receptor blocked by magnesium: B(V) = 1 / (1 + [Mg]/3.57 * exp(-0.062 V/mV)).
#pragma once

#include <array>
#include <cmath>

namespace rdsim {

inline constexpr int kMaxSynapses = 32;
inline constexpr double kMagnesium = 1.0;  // mM

struct Synapses {
  int count = 0;                            // entries 0..count-1 are in force
  std::array<double, kMaxSynapses> g_nS{};  // nS onto one neuron
  std::array<double, kMaxSynapses> E{};     // reversal potential, V
  std::array<bool, kMaxSynapses> blocked{};  // magnesium block (NMDA)
};

// The step's conductances summed, in mS/cm²: those without the block, and those with it.
struct SynapticDrive {
  bool on = false;       // some synapse is in force
  bool blocked = false;  // some synapse in force is blocked by magnesium
  double G = 0, GE = 0;    // sum of g, sum of g*E (V*mS/cm²) without the block
  double Gb = 0, GEb = 0;  // the same for the blocked ones
};

[[nodiscard]] inline SynapticDrive synaptic_drive(const Synapses& s, double Square) {
  SynapticDrive d;
  d.on = s.count > 0;
  for (int p = 0; p < s.count; ++p) {
    const double g = s.g_nS[p] * 1e-6 / Square;
    if (s.blocked[p]) {
      d.blocked = true;
      d.Gb += g;
      d.GEb += g * s.E[p];
    } else {
      d.G += g;
      d.GE += g * s.E[p];
    }
  }
  return d;
}

// The exponent of the magnesium block at V (volts): -0.062/mV * V.
[[nodiscard]] inline double mg_block_arg(double V) { return -62.0 * V; }
// The block from e = exp(mg_block_arg(V)).
[[nodiscard]] inline double mg_block_from(double e) { return 1 / (1 + kMagnesium / 3.57 * e); }
[[nodiscard]] inline double mg_block(double V) { return mg_block_from(std::exp(mg_block_arg(V))); }

// The synaptic conductance (mS/cm²) and current (mA/cm²) at V, with B the block at V (any value
// when nothing is blocked).
struct SynapticTerm {
  double g, I;
};
[[nodiscard]] inline SynapticTerm synaptic_term(const SynapticDrive& d, double V, double B) {
  const double Bb = d.blocked ? B : 0;
  return {d.G + Bb * d.Gb, (d.G * V - d.GE) + Bb * (d.Gb * V - d.GEb)};
}
// The same, with the block formed here (one cell or one neuron at a time).
[[nodiscard]] inline SynapticTerm synaptic_term_at(const SynapticDrive& d, double V) {
  return synaptic_term(d, V, d.blocked ? mg_block(V) : 0);
}

}  // namespace rdsim
