// The gates' targets over a block of cells or neurons: from the potential of each, the steady
// values of the six gates and the factors E = exp(-dt/tau) of their relaxation, with every
// exponential of a kind evaluated for the whole block at once through a vector-math policy VM.
// Shared by the voltage step's passes (one phase-space cell per lane) and the direct
// simulation's (one neuron per lane), so both apply the kinetics of GateFormulas.h in the same
// order as the cell-by-cell kinetics.
//
// VM provides
//   static void exp(const double* x, double* y, int n);  // y[k] = exp(x[k]), k < n
// Every function here is a template over VM or has internal linkage: no copy compiled for a
// wider instruction set may stand in for another.
#pragma once

#include <cmath>
#include <cstring>

#include "kinetics/GateFormulas.h"
#include "model/CellCurrents.h"

namespace rdsim::passes {

// The exponential clamped as exp_clamped: argument capped at 20, 0 below -20. In place.
// A VM may give it itself, as VM::exp_clamped(x, tmp, n).
template <class VM>
[[gnu::always_inline]] inline void exp_clamped_inplace(double* x, double* tmp, int n) {
  if constexpr (requires { VM::exp_clamped(x, tmp, n); }) {
    VM::exp_clamped(x, tmp, n);
  } else {
    for (int k = 0; k < n; ++k) x[k] = x[k] > 20 ? 20 : x[k];
    VM::exp(x, tmp, n);
    for (int k = 0; k < n; ++k) x[k] = x[k] < -20 ? 0 : tmp[k];
  }
}

// Calls f(in, out) on whole vectors of L lanes; the last, partial one is padded with `pad`.
template <int L, class F>
[[gnu::always_inline]] inline void by_vectors(const double* x, double* y, int n, double pad, F f) {
  int k = 0;
  for (; k + L <= n; k += L) f(x + k, y + k);
  if (k < n) {
    alignas(64) double in[L];
    alignas(64) double out[L];
    for (int j = 0; j < L; ++j) in[j] = k + j < n ? x[k + j] : pad;
    f(in, out);
    for (int j = 0; k + j < n; ++j) y[k + j] = out[j];
  }
}

// How the delayed rectifier's gates depend on the type.
enum class Kdr { Tarn, Destexhe, Chow, Common };

// The gates in the order of the cell-by-cell step.
enum GateIndex { kN, kY, kNA, kLA, kNM, kW, kGateCount };

// Scratch of gate_targets_pass for up to S lanes: exponent arguments (then their exponentials)
// of the rates, KDR 0..2, nA 3..4, lA 5, nM 6..7, AHP 8..10; the steady values and relaxation
// factors by GateIndex.
template <int S>
struct GateWork {
  static constexpr int kArgs = 11;
  alignas(64) double e[kArgs][S];
  alignas(64) double inf[kGateCount][S];
  alignas(64) double relax[kGateCount][S];
  alignas(64) double tmp[S];
};

// w.inf[g][j] and w.relax[g][j] (the factor E, the gate moving by (1 - E)(inf - x)) of the lane
// at potential V[j] (V), j < count, for the gates of the channels wanted; nothing is computed
// for the others, and their entries are left as they were. The relaxation is over dt, or, with
// kSpans, over each lane's own spans[j] (s).
template <class VM, Kdr kKdr, int S, bool kSpans = false>
void gate_targets_pass(const double* __restrict V, int count, double FRT, double V_shift, double dt,
                       GateWork<S>& w, GateChannels wanted = {},
                       const double* __restrict spans = nullptr) {
  const auto span = [&](int j) [[gnu::always_inline]] { return kSpans ? spans[j] : dt; };
  constexpr int kKdrArgs = kKdr == Kdr::Tarn ? 3 : 2;
  const auto exps = [&](int first, int last) {
    for (int a = first; a <= last; ++a) {
      if (kKdr == Kdr::Destexhe && a == 0) {
        VM::exp(w.e[0], w.tmp, count);
        std::memcpy(w.e[0], w.tmp, sizeof(double) * count);
      } else {
        exp_clamped_inplace<VM>(w.e[a], w.tmp, count);
      }
    }
  };

  // Pass 1: exponent arguments at the potential at the start of the step, of the channels
  // wanted: in one loop when every channel is, else channel by channel; then their
  // exponentials.
  const auto args_K = [&](int j, double u) [[gnu::always_inline]] {
    if constexpr (kKdr == Kdr::Tarn) {
      w.e[0][j] = gates::tarn_alpha_arg(gates::kTarnX, u, FRT);
      w.e[1][j] = gates::tarn_beta_arg(gates::kTarnX, u, FRT);
      w.e[2][j] = gates::y_arg(u, FRT);
    } else if constexpr (kKdr == Kdr::Destexhe) {
      const double us = 1000 * V[j] - V_shift;
      const double q = gates::destexhe_q(us);
      w.e[0][j] = gates::lin_exp_needs_exp(q) ? q : 0;  // plain exponential
      w.e[1][j] = gates::destexhe_beta_arg(us);
    } else if constexpr (kKdr == Kdr::Chow) {
      w.e[0][j] = gates::chow_tau_arg(u);
      w.e[1][j] = gates::chow_inf_arg(u);
    } else {
      w.e[0][j] = gates::common_e1_arg(u);
      w.e[1][j] = gates::common_e2_arg(u);
    }
  };
  const auto args_A = [&](int j, double u) [[gnu::always_inline]] {
    w.e[3][j] = gates::tarn_alpha_arg(gates::kTarnNA, u, FRT);
    w.e[4][j] = gates::tarn_beta_arg(gates::kTarnNA, u, FRT);
    // lA: 1 - gamma = 0, so its beta is E(0) = 1 at every potential.
    w.e[5][j] = gates::tarn_alpha_arg(gates::kTarnLA, u, FRT);
  };
  const auto args_M = [&](int j, double u) [[gnu::always_inline]] {
    w.e[6][j] = gates::tarn_alpha_arg(gates::kTarnNM, u, FRT);
    w.e[7][j] = gates::tarn_beta_arg(gates::kTarnNM, u, FRT);
  };
  const auto args_AHP = [&](int j, double u) [[gnu::always_inline]] {
    w.e[8][j] = gates::ahp_up_arg(u);
    w.e[9][j] = gates::ahp_down_arg(u);
    w.e[10][j] = gates::ahp_inf_arg(u);
  };
  const bool all = wanted.K && wanted.A && wanted.M && wanted.AHP;
  if (all) {
    for (int j = 0; j < count; ++j) {
      const double u = 1000 * V[j];
      args_K(j, u);
      args_A(j, u);
      args_M(j, u);
      args_AHP(j, u);
    }
  } else {
    if (wanted.K)
      for (int j = 0; j < count; ++j) args_K(j, 1000 * V[j]);
    if (wanted.A)
      for (int j = 0; j < count; ++j) args_A(j, 1000 * V[j]);
    if (wanted.M)
      for (int j = 0; j < count; ++j) args_M(j, 1000 * V[j]);
    if (wanted.AHP)
      for (int j = 0; j < count; ++j) args_AHP(j, 1000 * V[j]);
  }
  if (wanted.K) exps(0, kKdrArgs - 1);
  if (wanted.A) exps(3, 5);
  if (wanted.M) exps(6, 7);
  if (wanted.AHP) exps(8, 10);

  // Pass 2: time constants and steady values; the relaxation's exponent arguments (in one loop
  // when every channel is wanted) and their exponentials.
  const auto rates_K = [&](int j) [[gnu::always_inline]] {
    GateRates n;
    if constexpr (kKdr == Kdr::Tarn) {
      n = gates::tarn_rates(gates::kTarnX, w.e[0][j], w.e[1][j]);
      w.inf[kY][j] = gates::y_inf(w.e[2][j]);
    } else if constexpr (kKdr == Kdr::Destexhe) {
      n = gates::destexhe_rates(1000 * V[j] - V_shift, w.e[0][j], w.e[1][j]);
    } else if constexpr (kKdr == Kdr::Chow) {
      n = gates::chow_rates(w.e[0][j], w.e[1][j]);
    } else {
      n = gates::common_rates(w.e[0][j], w.e[1][j]);
    }
    w.inf[kN][j] = n.inf;
    w.relax[kN][j] = gates::relax_arg(span(j), n.tau);
  };
  const auto rates_A = [&](int j) [[gnu::always_inline]] {
    const GateRates nA = gates::tarn_rates(gates::kTarnNA, w.e[3][j], w.e[4][j]);
    const GateRates lA = gates::tarn_rates(gates::kTarnLA, w.e[5][j], 1.0);
    w.inf[kNA][j] = nA.inf;
    w.inf[kLA][j] = lA.inf;
    w.relax[kNA][j] = gates::relax_arg(span(j), nA.tau);
    w.relax[kLA][j] = gates::relax_arg(span(j), lA.tau);
  };
  const auto rates_M = [&](int j) [[gnu::always_inline]] {
    const GateRates nM = gates::tarn_rates(gates::kTarnNM, w.e[6][j], w.e[7][j]);
    w.inf[kNM][j] = nM.inf;
    w.relax[kNM][j] = gates::relax_arg(span(j), nM.tau);
  };
  const auto rates_AHP = [&](int j) [[gnu::always_inline]] {
    const GateRates ahp = gates::ahp_rates(w.e[8][j], w.e[9][j], w.e[10][j]);
    w.inf[kW][j] = ahp.inf;
    w.relax[kW][j] = gates::relax_arg(span(j), ahp.tau);
  };
  if (all) {
    for (int j = 0; j < count; ++j) {
      rates_K(j);
      rates_A(j);
      rates_M(j);
      rates_AHP(j);
    }
  } else {
    if (wanted.K)
      for (int j = 0; j < count; ++j) rates_K(j);
    if (wanted.A)
      for (int j = 0; j < count; ++j) rates_A(j);
    if (wanted.M)
      for (int j = 0; j < count; ++j) rates_M(j);
    if (wanted.AHP)
      for (int j = 0; j < count; ++j) rates_AHP(j);
  }
  if (wanted.K) {
    exp_clamped_inplace<VM>(w.relax[kN], w.tmp, count);
    // The y gate has one time constant at every potential: its factor is the same for every
    // cell.
    const double tau_y = kKdr == Kdr::Tarn ? gates::kTauY : 1;
    if constexpr (kSpans) {
      for (int j = 0; j < count; ++j) {
        w.relax[kY][j] = gates::relax_arg(spans[j], tau_y);
        if constexpr (kKdr != Kdr::Tarn) w.inf[kY][j] = 0;
      }
      exp_clamped_inplace<VM>(w.relax[kY], w.tmp, count);
    } else {
      const double a = gates::relax_arg(dt, tau_y);
      const double e = a < -20 ? 0 : std::exp(a > 20 ? 20 : a);
      for (int j = 0; j < count; ++j) {
        w.relax[kY][j] = e;
        if constexpr (kKdr != Kdr::Tarn) w.inf[kY][j] = 0;
      }
    }
  }
  if (wanted.A) {
    exp_clamped_inplace<VM>(w.relax[kNA], w.tmp, count);
    exp_clamped_inplace<VM>(w.relax[kLA], w.tmp, count);
  }
  if (wanted.M) exp_clamped_inplace<VM>(w.relax[kNM], w.tmp, count);
  if (wanted.AHP) exp_clamped_inplace<VM>(w.relax[kW], w.tmp, count);
}

}  // namespace rdsim::passes
