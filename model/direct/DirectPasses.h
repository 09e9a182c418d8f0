// The direct simulation's step as passes over a block of up to kDirectBlock neighbouring
// neurons (the block's scratch stays in the first-level cache): the gates' targets of every neuron (GatePasses.h), the gates and the noise-free
// dV/dt, the random numbers of every neuron (Philox over lanes, then the logarithms and cosines
// of the normal transform), the new potentials, thresholds and crossings, the bridge
// probabilities, and the spikes with their resets. The rules of one neuron come from
// DirectNeuron.h and the membrane equation from CellCurrents.h, as for the reference path.
//
// Written once over a vector-math policy VM (lanes::LaneMath: a lane's result does not depend
// on the vector width) and compiled once per instruction set by VectorPasses_<isa>.cpp. Every
// function here is a template over VM or has internal linkage.
#pragma once

#include <Random123/philox.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "model/CellCurrents.h"
#include "model/direct/DirectNeuron.h"
#include "model/direct/DirectVector.h"
#include "model/direct/PhiloxLanes.h"
#include "model/vector/GatePasses.h"

namespace rdsim::passes {

inline constexpr int kDirectBlock = 128;

// The four Philox4x32-10 words of neurons j0..j0+count-1 (DirectNeuron.h): the rounds of
// Random123's Philox written over lanes (PhiloxLanes.h).
[[gnu::always_inline]] static inline void philox_words(const neuron::StepConstants& c,
                                                      std::uint32_t j0, int count,
                                                      std::uint32_t* __restrict w0,
                                                      std::uint32_t* __restrict w1,
                                                      std::uint32_t* __restrict w2,
                                                      std::uint32_t* __restrict w3) {
  const lanes::PhiloxKeys keys = lanes::philox_keys(c.key[0], c.key[1]);
  for (int k = 0; k < count; ++k) {
    std::uint32_t x0 = c.step[0], x1 = c.step[1], x2 = j0 + static_cast<std::uint32_t>(k), x3 = 0;
    lanes::philox_rounds(keys, x0, x1, x2, x3);
    w0[k] = x0;
    w1[k] = x1;
    w2[k] = x2;
    w3[k] = x3;
  }
}

// Scratch of one block, one per thread.
struct DirectWork {
  GateWork<kDirectBlock> g;
  alignas(64) double V0[kDirectBlock], a[kDirectBlock], drift[kDirectBlock], V1[kDirectBlock];
  // The active part of the step (s), its inverse, and the time over which the gates relax (s;
  // DirectNeuron.h).
  alignas(64) double h[kDirectBlock], per_h[kDirectBlock], span[kDirectBlock];
  alignas(64) double x[kDirectBlock], E[kDirectBlock];  // the membrane's relaxation (DirectNeuron.h)
  alignas(64) double u1[kDirectBlock], angle[kDirectBlock], normal[kDirectBlock];
  alignas(64) double uniform[kDirectBlock], tmp[kDirectBlock];
  alignas(64) double g_C[kDirectBlock];  // the conductance over the capacitance, 1/s
  alignas(64) double dv[kDirectBlock], R[kDirectBlock], hg[kDirectBlock];
  alignas(64) int low[kDirectBlock], high[kDirectBlock];
  alignas(64) double Tlo[kDirectBlock], Thi[kDirectBlock];  // the table at low, high
  alignas(64) double theta[kDirectBlock], sure[kDirectBlock], near[kDirectBlock];
  alignas(64) double exponent[kDirectBlock], prob[kDirectBlock];
  alignas(64) double fire[kDirectBlock], armed[kDirectBlock];
  alignas(64) std::uint32_t w0[kDirectBlock], w1[kDirectBlock], w2[kDirectBlock],
      w3[kDirectBlock];
  // Stands for the gates of a channel without conductance in the conductances: 0 (never
  // written), so that those gates' arrays are not read at all.
  alignas(64) double no_gate[kDirectBlock];
};

static inline DirectWork& direct_work() {
  static thread_local DirectWork w;
  return w;
}

// Neuron j0+k's normal number (Box-Muller) and uniform number, k < count.
template <class VM>
[[gnu::always_inline]] inline void draws(const neuron::StepConstants& c, std::uint32_t j0,
                                         int count, DirectWork& w) {
  philox_words(c, j0, count, w.w0, w.w1, w.w2, w.w3);
  for (int k = 0; k < count; ++k) {
    w.u1[k] = neuron::radius_uniform(w.w0[k], w.w1[k]);
    w.angle[k] = neuron::angle_uniform(w.w2[k]);
    w.uniform[k] = neuron::open_uniform(w.w3[k]);
  }
  VM::log(w.u1, w.tmp, count);
  VM::cos_turns(w.angle, w.u1, count);
  for (int k = 0; k < count; ++k) w.normal[k] = neuron::box_muller(w.tmp[k], w.u1[k]);
}

// One step of neurons lo..lo+count-1, count <= kDirectBlock.
template <class VM, Kdr kKdr, bool kGates>
void direct_block(const neuron::StepConstants& c, const NeuronArrays& s, std::size_t lo,
                  int count, DirectTally& tally) {
  DirectWork& w = direct_work();
  double* __restrict V = s.V + lo;
  double* __restrict age = s.age + lo;
  const double dt = c.dt;

  // Pass 1: age, the refractory switch (a = 0: the potential and the gates stay as they are,
  // as in the cells with t* <= t_ref), the active part h of the step, the gates' span, the
  // potential at the start of the step.
  for (int k = 0; k < count; ++k) {
    const double before = age[k];
    const double t = before + dt;
    age[k] = t;
    const double h = neuron::active_span(c, t);
    w.h[k] = h;
    w.per_h[k] = neuron::per_span(c, h);
    w.a[k] = h > 0 ? 1 : 0;
    if constexpr (kGates) w.span[k] = neuron::gate_span(c, before, h);
    w.V0[k] = V[k];
  }

  // Pass 2: the gates relax toward their targets at V0, to the middle of the step's active
  // part: over each neuron's span (dt but in its first two active steps since its reset).
  double* __restrict x[kGateCount];
  for (int g = 0; g < kGateCount; ++g) x[g] = s.gate[g] + lo;
  if constexpr (kGates) {
    // A channel without conductance cannot change the potential: its gates stay as they are.
    const GateChannels wanted{c.gK != 0, c.gKA != 0, c.gKM != 0, c.gAHP != 0};
    gate_targets_pass<VM, kKdr, kDirectBlock, true>(w.V0, count, c.FRT, c.V_shift, dt, w.g,
                                                    wanted, w.span);
    for (int g = 0; g < kGateCount; ++g) {
      if (!wanted.has_gate(g)) continue;
      double* __restrict xg = x[g];
      const double* __restrict inf = w.g.inf[g];
      const double* __restrict E = w.g.relax[g];
      for (int k = 0; k < count; ++k) xg[k] = xg[k] + (1 - E[k]) * (inf[k] - xg[k]) * w.a[k];
    }
  }

  // Pass 3: the noise-free dV/dt with the conductances of the relaxed gates, and the membrane's
  // relaxation over the step with them.
  {
    // A channel without conductance adds 0 whatever its gates hold: its gates' arrays stay
    // untouched (half the memory traffic of a Passive neuron).
    const GateChannels in_use{c.gK != 0, c.gKA != 0, c.gKM != 0, c.gAHP != 0};
    const auto gate = [&](int g) -> const double* {
      return in_use.has_gate(g) ? x[g] : w.no_gate;
    };
    const double* __restrict xn = gate(kN);
    const double* __restrict xy = gate(kY);
    const double* __restrict xnA = gate(kNA);
    const double* __restrict xlA = gate(kLA);
    const double* __restrict xnM = gate(kNM);
    const double* __restrict xw = gate(kW);
    const double gK = c.gK, gKA = c.gKA, gKM = c.gKM, gAHP = c.gAHP;
    if (c.has_synapses()) {
      for (int k = 0; k < count; ++k) {
        const Conductances G = channel_conductances<kKdr == Kdr::Tarn>(
            gK, gKA, gKM, gAHP, xn[k], xy[k], xnA[k], xlA[k], xnM[k], xw[k]);
        const SynapticTerm S = neuron::synapses_of(c, lo + static_cast<std::size_t>(k), w.V0[k]);
        w.drift[k] = membrane_rate(c.membrane, w.a[k], w.V0[k], G, S);
        const double g_tot = c.membrane.gL + G.K + G.A + G.M + G.AHP + S.g;
        w.g_C[k] = g_tot / c.membrane.C_membr;
        w.x[k] = -neuron::relaxation(c, g_tot, w.h[k]);
      }
    } else {
      for (int k = 0; k < count; ++k) {
        const Conductances G = channel_conductances<kKdr == Kdr::Tarn>(
            gK, gKA, gKM, gAHP, xn[k], xy[k], xnA[k], xlA[k], xnM[k], xw[k]);
        w.drift[k] = membrane_rate(c.membrane, w.a[k], w.V0[k], G);
        const double g_tot = c.membrane.gL + G.K + G.A + G.M + G.AHP;
        w.g_C[k] = g_tot / c.membrane.C_membr;
        w.x[k] = -neuron::relaxation(c, g_tot, w.h[k]);
      }
    }
    if (!kGates && !c.has_synapses()) {
      // Without channels and synapses every neuron has the conductance gL (each term added
      // above is 0): one exponential for the block's whole steps, the same bits in every lane;
      // the few lanes active over part of the step take their own.
      double whole = -neuron::relaxation(c, c.membrane.gL, dt);
      VM::exp(&whole, w.E, 1);
      for (int k = 1; k < count; ++k) w.E[k] = w.E[0];
      for (int k = 0; k < count; ++k)
        if ((w.h[k] != dt) & (w.h[k] > 0)) w.E[k] = std::exp(w.x[k]);
    } else {
      VM::exp(w.x, w.E, count);
    }
  }

  // Pass 4: the random numbers, the new potentials.
  draws<VM>(c, static_cast<std::uint32_t>(lo), count, w);
  int not_finite = 0;
  for (int k = 0; k < count; ++k) {
    const double V1 =
        neuron::membrane_step(c, w.V0[k], w.drift[k], -w.x[k], w.E[k], w.normal[k], w.h[k]);
    w.V1[k] = V1;
    const double size = V1 < 0 ? -V1 : V1;
    not_finite += size <= 1.7976931348623157e308 ? 0 : 1;
  }
  if (not_finite > 0) tally.finite = false;

  // Pass 5: thresholds (for Chow and Tarn the effective threshold V*, a search over the table
  // per neuron: DirectNeuron.h) and crossings.
  if (c.tabled) {
    const ThresholdTable& tab = *c.table;
    const double* T = tab.thr_table.data();
    double* __restrict dv = w.dv;
    double* __restrict R = w.R;
    double* __restrict hg = w.hg;
    int* __restrict low = w.low;
    int* __restrict high = w.high;
    const int top = tab.thr_points;
    int flat = 0;  // lanes without conductance (the table's threshold at their dV/dt)
    for (int k = 0; k < count; ++k) {
      dv[k] = neuron::threshold_dVdt(c, w.drift[k]);
      const double g = w.g_C[k];
      flat += g > 0 ? 0 : 1;
      hazard::root_search_start(tab, c.ThrCorr, w.V0[k] - c.Vrest, dv[k], g > 0 ? g : 1.0, R[k],
                                hg[k]);
      low[k] = 0;
      high[k] = top;
    }
    for (int it = 0; it < c.bisections; ++it)
      for (int k = 0; k < count; ++k) hazard::root_search_halve(T, R[k], hg[k], low[k], high[k]);
    const double tmin = tab.thr_tmin, ThrCorr = c.ThrCorr, Vrest = c.Vrest;
    const double T0 = T[0], Tn = T[top];
    double* __restrict Tlo = w.Tlo;
    double* __restrict Thi = w.Thi;
    for (int k = 0; k < count; ++k) Tlo[k] = T[low[k]];
    for (int k = 0; k < count; ++k) Thi[k] = T[high[k]];
    for (int k = 0; k < count; ++k) {
      const double v = hazard::root_search_end_of(T0, Tn, top, Tlo[k], Thi[k], ThrCorr, R[k],
                                                  hg[k], low[k], high[k]);
      w.theta[k] = Vrest + (age[k] >= tmin ? v : hazard::kEarlyThreshold);
    }
    if (flat > 0)
      for (int k = 0; k < count; ++k)
        if (!(w.g_C[k] > 0))
          w.theta[k] = neuron::threshold_of<true>(c, w.drift[k], age[k], w.V0[k], w.g_C[k]);
  } else {
    const double theta = neuron::threshold_of<false>(c, 0, 0, 0, 0);
    for (int k = 0; k < count; ++k) w.theta[k] = theta;
  }
  int near = 0;
  // The arming as lane values, so that the crossing loop works on doubles alone.
  std::uint8_t* __restrict armed = s.armed + lo;
  for (int k = 0; k < count; ++k) w.armed[k] = armed[k];
  for (int k = 0; k < count; ++k) {
    bool sure, counts;
    double exponent;
    const bool arm = neuron::armed_now(c, w.a[k] == 1, w.drift[k], w.armed[k] != 0);
    w.armed[k] = arm ? 1 : 0;
    neuron::crossing(c, w.a[k] == 1, arm, w.theta[k], w.V0[k], w.V1[k], w.h[k], w.per_h[k],
                     sure, counts, exponent);
    w.sure[k] = sure ? 1 : 0;
    w.near[k] = counts ? 1 : 0;
    w.exponent[k] = exponent;
    near += counts ? 1 : 0;
  }
  const bool any_near = near > 0;
  // Pass 6: the bridge probabilities, where they count.
  if (any_near) {
    VM::exp(w.exponent, w.prob, count);
  } else {
    for (int k = 0; k < count; ++k) w.prob[k] = 0;
  }

  // Pass 7: the spikes.
  for (int k = 0; k < count; ++k) {
    const bool f = neuron::fires(w.sure[k] == 1, w.near[k] == 1, w.prob[k], w.uniform[k]);
    w.fire[k] = f ? 1 : 0;
    V[k] = w.V1[k];
  }
  std::uint8_t* __restrict fired = s.fired + lo;
  std::int32_t* __restrict spike_count = s.spike_count + lo;
  int spikes = 0;
  for (int k = 0; k < count; ++k) {
    const std::int32_t f = static_cast<std::int32_t>(w.fire[k]);
    fired[k] = static_cast<std::uint8_t>(f);
    armed[k] = static_cast<std::uint8_t>(static_cast<std::int32_t>(w.armed[k]) & (1 - f));  // a spike disarms
    spike_count[k] += f;
    spikes += f;
  }
  // Pass 8: the neurons that fired (a few in a block): their reset at the crossing, their age
  // from it, the rest of the step after it (DirectNeuron.h).
  if (spikes > 0) {
    for (int k = 0; k < count; ++k)
      if (fired[k])
        neuron::fire<kKdr == Kdr::Tarn>(c, lo + static_cast<std::size_t>(k), false, w.theta[k],
                                        w.V0[k], w.V1[k], w.h[k], V[k], age[k], x[kN][k],
                                        x[kY][k], x[kNA][k], x[kLA][k], x[kNM][k], x[kW][k]);
  }
  tally.spikes += spikes;
}

// The block loop of one type and gate setting.
template <class VM, Kdr kKdr, bool kGates>
DirectTally direct_blocks(const neuron::StepConstants& c, const NeuronArrays& s, std::size_t lo,
                          std::size_t hi) {
  DirectTally tally;
  for (std::size_t b = lo; b < hi; b += kDirectBlock) {
    const std::size_t left = hi - b;
    const int count = left < kDirectBlock ? static_cast<int>(left) : kDirectBlock;
    direct_block<VM, kKdr, kGates>(c, s, b, count, tally);
  }
  return tally;
}

template <class VM, Kdr kKdr>
DirectTally direct_blocks_of_gates(const neuron::StepConstants& c, const NeuronArrays& s,
                                   std::size_t lo, std::size_t hi) {
  return c.gates_on ? direct_blocks<VM, kKdr, true>(c, s, lo, hi)
                    : direct_blocks<VM, kKdr, false>(c, s, lo, hi);
}

// The loop of the type, the type and the options decided once for the range.
template <class VM>
DirectTally direct_neurons(const neuron::StepConstants& c, const NeuronArrays& s,
                           std::size_t lo, std::size_t hi, NeuronType type) {
  switch (type) {
    case NeuronType::Tarn:
      return direct_blocks_of_gates<VM, Kdr::Tarn>(c, s, lo, hi);
    case NeuronType::Destexhe:
      return direct_blocks_of_gates<VM, Kdr::Destexhe>(c, s, lo, hi);
    case NeuronType::Chow:
      return direct_blocks_of_gates<VM, Kdr::Chow>(c, s, lo, hi);
    case NeuronType::Calmar:
    case NeuronType::Passive:
    case NeuronType::Other:
      break;
  }
  return direct_blocks_of_gates<VM, Kdr::Common>(c, s, lo, hi);
}

template <class VM>
void direct_draws(const neuron::StepConstants& c, std::uint32_t j0, int n, double* normal,
                  double* uniform) {
  DirectWork& w = direct_work();
  for (int at = 0; at < n; at += kDirectBlock) {
    const int count = n - at < kDirectBlock ? n - at : kDirectBlock;
    draws<VM>(c, j0 + static_cast<std::uint32_t>(at), count, w);
    for (int k = 0; k < count; ++k) {
      normal[at + k] = w.normal[k];
      uniform[at + k] = w.uniform[k];
    }
  }
}

}  // namespace rdsim::passes
