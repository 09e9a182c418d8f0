// The passes of the vectorised density and voltage steps, written once over a vector-math policy
// VM and compiled once per instruction set by VectorPasses_<isa>.cpp, each with a VM of its own
// in an unnamed namespace (so that every instantiation stays inside its file). Every function
// here is a template over VM or has internal linkage: no copy compiled for a wider instruction
// set may stand in for another.
//
// VM provides
//   static void exp(const double* x, double* y, int n);  // y[k] = exp(x[k]), k < n
//   static void log(const double* x, double* y, int n);  // y[k] = log(x[k]), k < n
// evaluated a vector at a time; the lanes of the last vector past n hold harmless values.
//
// Every cell applies the operations of the cell-by-cell step (ph_Dens.cpp, ph_Volt.cpp, the
// kinetics) in the same order; only the exponentials and logarithms come from the vector
// library. Branches become selections, and every lane whose branch the cell-by-cell step would
// not take is fed a harmless value first, so that no floating-point trap fires where that step
// would not fire one.
#pragma once

#include <cmath>
#include <cstring>
#include <type_traits>

#include "kinetics/GateFormulas.h"
#include "model/CellCurrents.h"
#include "model/vector/DensityPasses.h"
#include "model/vector/GatePasses.h"
#include "model/HazardFormulas.h"
#include "model/Model.h"
#include "model/Stimulus.h"
#include "model/Synapses.h"
#include "model/Threshold.h"
#include "model/ph_Dens.h"

namespace rdsim::passes {

// mc_limiter (model/Numerics.h) with every operation done and the result selected.
[[gnu::always_inline]] static inline double mc_limiter_selected(double a, double b) {
  const double fa = std::fabs(a);
  const double fb = std::fabs(b);
  const double half = std::fabs(a + b) / 2;
  const double small = fa < fb ? fa : fb;
  const double twice = 2 * small;
  const double m = half < twice ? half : twice;
  const double signed_m = a < 0 ? -m : m;
  return a * b <= 0 ? 0 : signed_m;
}

// slope[i] = mc_limiter(X[i+1] - X[i], X[i] - X[i-1]) for i = 1..N-1; slope[0] = slope[N] = 0.
[[gnu::always_inline]] static inline void limited_slopes(const double* __restrict X,
                                                  double* __restrict slope, int N) {
  for (int i = 1; i < N; ++i) slope[i] = mc_limiter_selected(X[i + 1] - X[i], X[i] - X[i - 1]);
  slope[0] = 0;
  slope[N] = 0;
}

// The limited slopes of the density (tvd_slopes_ro).
[[gnu::always_inline]] static inline void density_slopes(Model& m) {
  limited_slopes(m.ro.data(), m.slope_ro.data(), m.Nts);
}

// The limited slopes of the potential and the six gates, and the correction's coefficient
// (tvd_slopes_V).
[[gnu::always_inline]] static inline void voltage_slopes(Model& m) {
  const double c = m.dt / m.dts;
  m.tvd_coef = c * (1 - c) / 2;
  const int N = m.Nts;
  limited_slopes(m.V.data(), m.slope_V.data(), N);
  // The gates of the channels in use; the others are not carried.
  const GateChannels ch = channels_in_use(m);
  if (ch.K) {
    limited_slopes(m.nn.data(), m.slope_nn.data(), N);
    limited_slopes(m.yK.data(), m.slope_yK.data(), N);
  }
  if (ch.A) {
    limited_slopes(m.nA.data(), m.slope_nA.data(), N);
    limited_slopes(m.lA.data(), m.slope_lA.data(), N);
  }
  if (ch.M) limited_slopes(m.nM.data(), m.slope_nM.data(), N);
  if (ch.AHP) limited_slopes(m.wAHP.data(), m.slope_wAHP.data(), N);
}

// ---------------------------------------------------------------------------------------------
// Voltage step

// kSyn: the synaptic term is formed (only when some synapse is in force, so that a population
// without synapses takes exactly the operations it always took).
template <class VM, Kdr kKdr, bool kSyn>
void voltage_cells(Model& m) {
  const int N = m.Nts;
  if (N < 1) return;

  // The gates' targets (GatePasses.h); then the new profiles.
  struct Work : GateWork<kScratch> {
    Scratch x[kGateCount];
    Scratch V;
    Scratch eB;  // exponential of the magnesium block's argument
  };
  static thread_local Work w;
  const SynapticDrive syn = synaptic_drive(m.syn, m.Square);

  m.I_stim = stimulus_current(m);  // one value for every cell of the step

  const double dt = m.dt;
  const double dts = m.dts;

  // Passes 1 and 2: steady values and relaxation factors at the potential at the start of the
  // step, for the gates of the channels in use. A channel without conductance cannot change the
  // potential: its gates stay as the initial profiles set them.
  const GateChannels channels = channels_in_use(m);
  gate_targets_pass<VM, kKdr>(m.V.data() + 1, N, m.FRT, m.V_shift, dt, w, channels);
  if constexpr (kSyn) {
    if (syn.blocked) {
      for (int i = 1; i <= N; ++i) w.tmp[i - 1] = mg_block_arg(m.V[i]);
      VM::exp(w.tmp, w.eB, N);
    }
  }

  // Pass 3: gates carried and relaxed, conductances, currents, potential. The new values go to
  // scratch first: every cell reads its left neighbour as it stood at the start of the step.
  Profile* const profile[kGateCount] = {&m.nn, &m.yK, &m.nA, &m.lA, &m.nM, &m.wAHP};
  Profile* const slope[kGateCount] = {&m.slope_nn, &m.slope_yK, &m.slope_nA,
                                      &m.slope_lA, &m.slope_nM, &m.slope_wAHP};
  const bool tvd_on = m.TVD_on == 1;
  const double tvd_coef = m.tvd_coef;
  const double t_ref = m.t_ref;
  for (int g = 0; g < kGateCount; ++g) {
    if (!channels.has_gate(g)) continue;
    const double* __restrict x = profile[g]->data();
    const double* __restrict s = slope[g]->data();
    const double* __restrict inf = w.inf[g];
    const double* __restrict E = w.relax[g];
    double* __restrict out = w.x[g];
    const auto inc = [&](int i) {
      const double a = i * dts > t_ref ? 1 : 0;
      return (1 - E[i - 1]) * (inf[i - 1] - x[i]) * a;
    };
    // Cells 1..Nts-1: carried from the left neighbour, with the correction while TVD is on.
    if (tvd_on) {
      for (int i = 1; i < N; ++i) {
        const double grad = (x[i] - x[i - 1]) / dts;
        const double xn = x[i] - dt * grad + inc(i);
        out[i - 1] = xn - tvd_coef * (s[i] - s[i - 1]);
      }
    } else {
      for (int i = 1; i < N; ++i) {
        const double grad = (x[i] - x[i - 1]) / dts;
        out[i - 1] = x[i] - dt * grad + inc(i);
      }
    }
    // Cell Nts is not carried: neurons at the end of the t* axis stay there.
    const double grad = 0;
    out[N - 1] = x[N] - dt * grad + inc(N);
  }

  const double gK = m.gK, gKA = m.gKA, gKM = m.gKM, gAHP = m.gAHP, gL = m.gL;
  const Membrane mem = membrane_of(m);
  const double* __restrict V = m.V.data();
  const double* __restrict sV = m.slope_V.data();
  // The new gates, cell i at j = i - 1; those of a channel without conductance as 0 (its
  // conductance is 0 whatever they hold; the scratch of the same loops, so that the compiler
  // sees them apart from the profiles written).
  for (int g = 0; g < kGateCount; ++g)
    if (!channels.has_gate(g)) std::memset(w.x[g], 0, sizeof(double) * N);
  const double* __restrict xn = w.x[kN];
  const double* __restrict xy = w.x[kY];
  const double* __restrict xnA = w.x[kNA];
  const double* __restrict xlA = w.x[kLA];
  const double* __restrict xnM = w.x[kNM];
  const double* __restrict xw = w.x[kW];
  double* __restrict g_ph = m.g_ph.data();
  double* __restrict dVdt_out = m.dVdt.data();
  double* __restrict Vout = w.V;
  const auto rate = [&](int i) {  // dV/dt of cell i; writes g_ph and dVdt
    const int j = i - 1;
    const double a = i * dts > t_ref ? 1 : 0;
    const double n = xn[j];
    const double y = xy[j];
    const double nA = xnA[j];
    const double lA = xlA[j];
    const double nM = xnM[j];
    const double wA = xw[j];
    const Conductances G =
        channel_conductances<kKdr == Kdr::Tarn>(gK, gKA, gKM, gAHP, n, y, nA, lA, nM, wA);
    if constexpr (kSyn) {
      const SynapticTerm S =
          synaptic_term(syn, V[i], syn.blocked ? mg_block_from(w.eB[j]) : 0);
      g_ph[i] = G.K + G.A + G.M + G.AHP + gL + S.g;
      const double dVdt = membrane_rate(mem, a, V[i], G, S);
      dVdt_out[i] = dVdt;
      return dVdt;
    } else {
      g_ph[i] = G.K + G.A + G.M + G.AHP + gL;
      const double dVdt = membrane_rate(mem, a, V[i], G);
      dVdt_out[i] = dVdt;
      return dVdt;
    }
  };
  if (tvd_on) {
    for (int i = 1; i < N; ++i) {
      const double dVdt = rate(i);
      const double grad = (V[i] - V[i - 1]) / dts;
      const double Vn = V[i] - dt * grad + dt * dVdt;
      Vout[i - 1] = Vn - tvd_coef * (sV[i] - sV[i - 1]);
    }
  } else {
    for (int i = 1; i < N; ++i) {
      const double dVdt = rate(i);
      const double grad = (V[i] - V[i - 1]) / dts;
      Vout[i - 1] = V[i] - dt * grad + dt * dVdt;
    }
  }
  {
    const double dVdt = rate(N);
    const double grad = 0;
    Vout[N - 1] = V[N] - dt * grad + dt * dVdt;
  }

  std::memcpy(m.V.data() + 1, w.V, sizeof(double) * N);
  for (int g = 0; g < kGateCount; ++g)
    if (channels.has_gate(g)) std::memcpy(profile[g]->data() + 1, w.x[g], sizeof(double) * N);
}

// The loop of the current type.
template <class VM, bool kSyn>
void voltage_cells_of_type_syn(Model& m) {
  switch (m.type) {
    case NeuronType::Tarn:
      voltage_cells<VM, Kdr::Tarn, kSyn>(m);
      return;
    case NeuronType::Destexhe:
      voltage_cells<VM, Kdr::Destexhe, kSyn>(m);
      return;
    case NeuronType::Chow:
      voltage_cells<VM, Kdr::Chow, kSyn>(m);
      return;
    case NeuronType::Calmar:
    case NeuronType::Passive:
    case NeuronType::Other:
      voltage_cells<VM, Kdr::Common, kSyn>(m);
      return;
  }
}

template <class VM>
void voltage_cells_of_type(Model& m) {
  if (m.syn.count > 0)
    voltage_cells_of_type_syn<VM, true>(m);
  else
    voltage_cells_of_type_syn<VM, false>(m);
}

}  // namespace rdsim::passes
