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
#include "model/vector/GatePasses.h"
#include "model/HazardFormulas.h"
#include "model/Model.h"
#include "model/Stimulus.h"
#include "model/Synapses.h"
#include "model/Threshold.h"
#include "model/ph_Dens.h"

namespace rdsim::passes {

// Scratch arrays hold cell i at index i - 1.
inline constexpr int kScratch = kMaxNts + 8;
using Scratch = double[kScratch];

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
// Density step

// kRefined: the refined hazard (Model.h), else the described one, whose operations stay
// exactly those it always took.
template <class VM, bool kRefined>
double density_cells_of_form(Model& m) {
  const int N = m.Nts;
  if (N < 1) return 0;

  struct Work {
    Scratch d, U, k, s, P, erfU, eF, eA, ro, H, fired0, L, eD, tmp;
    Scratch R, hg, vstar;  // the refined hazard's effective threshold
    int lo[kScratch], hi[kScratch];
  };
  static thread_local Work w;

  const double dt = m.dt;
  const double dts = m.dts;
  const bool without_A = m.without_A;
  const bool without_F = m.without_F;
  const double min_dVdt = m.min_dVdt;
  const double tau_m = m.tau_m;
  const double C_membr = m.C_membr;
  const double Vrest = m.Vrest;
  const double sgm_V = m.sgm_V;
  const double t_ref = m.t_ref;
  const bool sqrt_k = m.hazard_noise == HazardNoise::SqrtK;

  // The threshold: a table for Chow and Tarn unless fixed, else 10 mV above rest.
  const bool tabled =
      (m.type == NeuronType::Chow || m.type == NeuronType::Tarn) && !m.fix_threshold;
  if (tabled && (m.thr.thr_loaded != 1 || m.thr.thr_type != m.type)) load_threshold_table(m);
  const ThresholdTable& tab = m.thr;
  const double ThrCorr = m.ThrCorr;
  const double fixed_VT = ThrCorr + hazard::kFixedThreshold;
  // The refined hazard: the bisection's halvings, the A term's first cell, the spreads.
  const int halvings = kRefined && tabled ? hazard::bisections(tab.thr_points) : 0;
  const int onset = m.A_onset;
  const double s2_oldest = m.sgm2_oldest;
  const double s2_syn = m.sgm2_syn;

  // Pass 0 (refined hazard, threshold table): the effective thresholds of every cell, each
  // halving of the search a loop over the cells. A cell without conductance takes the table at
  // its dV/dt in pass 1.
  if constexpr (kRefined) {
    if (tabled) {
      const double* __restrict T = tab.thr_table.data();
      for (int i = 1; i <= N; ++i) {
        const int j = i - 1;
        double d = m.dVdt[i];
        if (without_A && d >= -min_dVdt) d = d > min_dVdt ? d : min_dVdt;
        const double g = m.g_ph[i] / C_membr;
        hazard::root_search_start(tab, ThrCorr, m.V[i] - Vrest, d, g > 0 ? g : 1.0, w.R[j],
                                  w.hg[j]);
        w.lo[j] = 0;
        w.hi[j] = tab.thr_points;
      }
      for (int it = 0; it < halvings; ++it)
        for (int j = 0; j < N; ++j) hazard::root_search_halve(T, w.R[j], w.hg[j], w.lo[j], w.hi[j]);
      for (int j = 0; j < N; ++j)
        w.vstar[j] = hazard::root_search_end(tab, ThrCorr, w.R[j], w.hg[j], w.lo[j], w.hi[j]);
    }
  }

  // Pass 1: threshold, U, the exponent arguments of the F and A terms, the erf lookups. From
  // cell Nts down, as the cell-by-cell step: a fault or a data-file error meets the same cell.
  for (int i = N; i >= 1; --i) {
    const int j = i - 1;
    const double ts = i * dts;
    double d = m.dVdt[i];
    if (without_A && d >= -min_dVdt) d = d > min_dVdt ? d : min_dVdt;
    double VT;
    if (tabled) {
      if constexpr (kRefined) {
        const double v = m.g_ph[i] / C_membr > 0 ? w.vstar[j]
                                                  : hazard::threshold_lookup(tab, d) + ThrCorr;
        VT = ts >= tab.thr_tmin ? v : hazard::kEarlyThreshold;
      } else {
        const double v = hazard::threshold_lookup(tab, d) + ThrCorr;
        VT = ts >= tab.thr_tmin ? v : hazard::kEarlyThreshold;
      }
    } else {
      VT = fixed_VT;
    }
    m.VT[i] = VT;
    const double k = m.g_ph[i] * tau_m / C_membr;
    double s, U;
    if constexpr (kRefined) {
      // s is 1/sigma here, and d the F term's drift with the widening of the spread.
      const hazard::CellNoise noise =
          hazard::refined_noise(sgm_V, tau_m, k, i == N, s2_oldest, s2_syn);
      const double sigma = std::sqrt(noise.sigma2);
      const double x = m.V[i] - Vrest - VT;
      U = x / (hazard::kSqrt2 * sigma);
      s = 1 / sigma;
      d = hazard::refined_drift(d, x, noise.widen);
    } else {
      s = hazard::noise_scale(sqrt_k, k);
      U = s * (m.V[i] - Vrest - VT) / (hazard::kSqrt2 * sgm_V);
    }
    w.d[j] = d;
    w.k[j] = k;
    w.s[j] = s;
    w.U[j] = U;

    // F: the middle branch needs exp(-U*U) and erf(U).
    const bool middle = d >= 0 && !(U > hazard::kFLinear) && !(U < hazard::kFZero);
    double erf_U = 0;
    if (middle) {
      if (!m.erf.erf_valid) {
        // Read once per Model, as erf_tab does.
        m.erf.erf_loaded = true;
        load_erf_table(m);
      }
      const bool inside = U <= hazard::kErfTableEdge && U >= -hazard::kErfTableEdge;
      if (inside) erf_U = hazard::erf_lookup(m.erf, U);
    }
    w.erfU[j] = erf_U;
    const double Uf = middle ? U : 0;
    w.eF[j] = -Uf * Uf;

    // A: from t* = 8 ms on; the polynomial only where the exponential branch is not taken.
    const double T = -U;
    const bool needA = kRefined ? i >= onset : ts >= hazard::kAFrom;
    const bool exp_branch = T > hazard::kAExpBranch;
    const double Tp = needA && !exp_branch ? T : 0;
    const double Te = needA && exp_branch ? T : 3;
    const double P = hazard::hazard_A_poly(Tp);
    w.P[j] = P;
    w.eA[j] = !needA ? 0 : exp_branch ? hazard::hazard_A_exp_arg(Te) : (P > 20 ? 20 : P);
  }

  // Pass 2: the exponentials of F and A.
  VM::exp(w.eF, w.tmp, N);
  std::memcpy(w.eF, w.tmp, sizeof(double) * N);
  VM::exp(w.eA, w.tmp, N);
  std::memcpy(w.eA, w.tmp, sizeof(double) * N);

  // Pass 3: hazard, carry (from the densities at the start of the step), the depletion's
  // logarithm argument.
  const double c = dt / dts;
  const double tvd = c * (1 - c) / 2;
  const bool tvd_on = m.TVD_on == 1;
  const double* __restrict ro_old = m.ro.data();
  const double* __restrict s_ro = m.slope_ro.data();
  // Every operation is done in every lane and the results selected, so that the loops need no
  // branches: the lanes not taken hold harmless values (see pass 1). One loop with the TVD
  // correction, one without.
  const auto pass3 = [&](auto tvd_tag) {
  constexpr bool kTvd = decltype(tvd_tag)::value;
  for (int i = 1; i <= N; ++i) {
    const int j = i - 1;
    const double ts = i * dts;
    const double d = w.d[j];
    const double k = w.k[j];
    const double U = w.U[j];

    const bool middle = (d >= 0) & !(U > hazard::kFLinear) & !(U < hazard::kFZero);
    const double Uf = middle ? U : 0;
    const bool outside = (Uf > hazard::kErfTableEdge) | (Uf < -hazard::kErfTableEdge);
    const double Ua = outside ? Uf : 3;
    const double erf_asympt = hazard::erf_asympt_from(Ua, w.eF[j]);
    const double erf_U = outside ? erf_asympt : w.erfU[j];
    const double hF_middle = hazard::hazard_F_middle(Uf, w.eF[j], erf_U);
    const double hF = U > hazard::kFLinear ? hazard::kSqrt2 * U : U < hazard::kFZero ? 0 : hF_middle;
    const double F_rising = kRefined ? hF * w.s[j] * d : hF / sgm_V * d * w.s[j];
    double F = d >= 0 ? F_rising : 0;

    const double T = -U;
    const bool needA = kRefined ? i >= onset : ts >= hazard::kAFrom;
    const double vA = T > hazard::kAExpBranch ? w.eA[j] : (w.P[j] < -20 ? 0 : w.eA[j]);
    const double hA = vA > 0 ? vA : 0;
    const double A_late = hA / (needA ? tau_m : 1) * k;
    double A = needA ? A_late : 0;
    A = without_A ? 0 : A;
    F = without_F ? 0 : F;
    const bool refractory = ts <= t_ref;
    A = refractory ? 0 : A;
    F = refractory ? 0 : F;

    // Upwind carry; cell Nts has no outflow: its right neighbour counts as 0.
    const double r = i < N ? ro_old[i] : 0;
    const double carried = ro_old[i] - (r - ro_old[i - 1]) * dt / dts;
    double ro = carried;
    if constexpr (kTvd) ro = carried - tvd * (s_ro[i] - s_ro[i - 1]);

    const double H = F + A;
    const double x = dt * ro * H;
    w.fired0[j] = ro < x ? ro : x;
    w.ro[j] = ro;
    w.H[j] = H;
    w.L[j] = ro < hazard::kEmptyCell ? 1 : ro;
  }
  };
  if (tvd_on)
    pass3(std::true_type{});
  else
    pass3(std::false_type{});

  // Pass 4: the logarithms, then the depleted densities' exponentials.
  VM::log(w.L, w.tmp, N);
  for (int j = 0; j < N; ++j) {
    const double arg = w.tmp[j] - w.H[j] * dt;
    w.eD[j] = w.ro[j] < hazard::kEmptyCell ? 0 : arg;
  }
  exp_clamped_inplace<VM>(w.eD, w.tmp, N);

  // Pass 5: depletion, Hzrd.
  double* __restrict ro_new = m.ro.data();
  double* __restrict Hzrd = m.Hzrd.data();
  for (int i = 1; i <= N; ++i) {
    const int j = i - 1;
    const double ro = w.ro[j];
    const bool empty = ro < hazard::kEmptyCell;
    const double depleted = ro - (empty ? ro : w.eD[j]);
    const double fired = empty ? w.fired0[j] : depleted;
    const double left = ro - fired;
    ro_new[i] = empty ? 0 : left;
    Hzrd[i] = fired / dt;
    w.fired0[j] = fired;
  }
  // Summed in the order of the cell-by-cell step, from cell Nts down.
  double sum = 0;
  for (int j = N - 1; j >= 0; --j) sum = sum + w.fired0[j];
  return sum;
}

template <class VM>
double density_cells(Model& m) {
  return m.hazard == HazardForm::Refined ? density_cells_of_form<VM, true>(m)
                                         : density_cells_of_form<VM, false>(m);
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
