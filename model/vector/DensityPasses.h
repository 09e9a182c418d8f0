// The vectorised density step's cells: threshold, hazard, carry and depletion of cells 1..Nts.
// The hazard (threshold, noise scale, U, the F and A terms) is written in the compiler's
// generic vectors, L cells a lane each (L from the vector-math policy VM: 2 for SSE2, 4 for
// AVX2, 8 for AVX-512), so that every branch of the cell-by-cell step (ph_Dens.cpp) is a
// selection whatever the compiler makes of a loop; the table lookups of the threshold and of
// erf are index arithmetic and loads lane by lane; the exponentials and logarithms of all cells
// go at once through VM (VectorPasses.h); the carry is a plain loop over the cells, the
// depletion whole vectors and the cells left one by one.
// The neuron type, the hazard's form and the options are decided once per step, as template
// arguments.
//
// Every cell applies the operations of cell_hazard and density_cells_scalar in the same order,
// so the two paths differ only by the last bits of the vector library's exponentials and
// logarithms (the thresholds, V* included, are the same bits). Every lane whose branch the
// cell-by-cell step would not take is fed a harmless value first (an index inside the table, a
// positive divisor), and the lanes past cell Nts repeat it, so that no floating-point trap
// fires where that step would not fire one.
//
// Internal linkage or templates over VM only: compiled once per instruction set.
#pragma once

#include <cmath>
#include <cstring>
#include <type_traits>

#include "model/HazardFormulas.h"
#include "model/Model.h"
#include "model/Threshold.h"
#include "model/ph_Dens.h"
#include "model/vector/GatePasses.h"

namespace rdsim::passes {

// Scratch arrays hold cell i at index i - 1.
inline constexpr int kScratch = kMaxNts + 8;
using Scratch = double[kScratch];

// The options of one step's hazard, decided before the cells.
struct HazardStep {
  bool without_A, without_F;
  double min_dVdt, tau_m, C_membr, Vrest, sgm_V, t_ref, dts, dt;
  double sgm2_oldest, sgm2_syn, syn_shift2;
  double fixed_VT;
  // The threshold table (tabled types): records, last point, step, top dV/dt, correction,
  // first tabulated t*.
  const double* T;
  int n;
  double h, top, ThrCorr, tmin;
};

// Threshold, noise and U of the oldest cell N under the refined hazard, whose spread is its own
// (Model::sgm2_oldest) and widening: writes its VT and fills the scratch's d (the F term's
// drift, the widening and the threshold's motion included), k (the A term's rate times tau_m,
// the widening included), s (sigma) and U. kTabled: vstar
// holds the effective thresholds, rate the rates at which they moved.
template <bool kTabled>
[[gnu::always_inline]] static inline void oldest_cell(const HazardStep& c, int N, Model& m,
                                                      const double* vstar, const double* rate,
                                                      double* wd, double* wk, double* ws,
                                                      double* wU) {
  const int j = N - 1;
  const double ts = N * c.dts;
  const double d0 = m.dVdt[N];
  // "without A" lifts small rates of change to min_dVdt.
  const double lifted = d0 > c.min_dVdt ? d0 : c.min_dVdt;
  const double d = (c.without_A & (d0 >= -c.min_dVdt)) ? lifted : d0;
  double VT = c.fixed_VT;
  if constexpr (kTabled) VT = ts >= c.tmin ? vstar[j] : hazard::kEarlyThreshold;
  m.VT[N] = VT;
  const double k = m.g_ph[N] * c.tau_m / c.C_membr;
  const hazard::CellNoise noise =
      hazard::refined_noise(c.sgm_V, c.tau_m, k, true, c.sgm2_oldest, c.sgm2_syn);
  const double sigma = std::sqrt(noise.sigma2);
  const double x = hazard::refined_distance(m.V[N] - c.Vrest - VT, c.syn_shift2, sigma);
  wd[j] = hazard::refined_drift(d, x, noise.widen, kTabled ? rate[j] : 0.0);
  wk[j] = hazard::refined_A_rate(k, c.tau_m, noise.widen);
  ws[j] = sigma;
  wU[j] = x / (hazard::kSqrt2 * sigma);
}

// ---- Lanes ----
// L cells at a time in the compiler's generic vectors: comparisons give masks (every bit of a
// lane set where true) and a ? b : c selects lane by lane, so the hazard's branches are
// selections whatever the compiler makes of the loops. Cell i0 + l in lane l.
template <int L>
struct LaneTypes;
#define RDSIM_LANE_TYPES(L)                                   \
  template <>                                                 \
  struct LaneTypes<L> {                                       \
    typedef double D __attribute__((vector_size(8 * L)));    \
    typedef long long M __attribute__((vector_size(8 * L))); \
  };
RDSIM_LANE_TYPES(1)
RDSIM_LANE_TYPES(2)
RDSIM_LANE_TYPES(4)
RDSIM_LANE_TYPES(8)
#undef RDSIM_LANE_TYPES

template <int L>
struct Lanes {
  using D = typename LaneTypes<L>::D;
  using M = typename LaneTypes<L>::M;
  [[gnu::always_inline]] static D load(const double* p) {
    D v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  [[gnu::always_inline]] static void store(double* p, D v) { std::memcpy(p, &v, sizeof v); }
  [[gnu::always_inline]] static D splat(double x) {
    D v;
    for (int l = 0; l < L; ++l) v[l] = x;
    return v;
  }
  [[gnu::always_inline]] static M mask(bool b) {
    M v;
    for (int l = 0; l < L; ++l) v[l] = b ? -1 : 0;
    return v;
  }
  // The cells' indices i0 .. i0 + L - 1, exactly.
  [[gnu::always_inline]] static D index(int i0) {
    D v;
    for (int l = 0; l < L; ++l) v[l] = i0 + l;
    return v;
  }
  [[gnu::always_inline]] static D sqrt(D x) {
    D v;
    for (int l = 0; l < L; ++l) v[l] = std::sqrt(x[l]);
    return v;
  }
};

// The lanes of a vector-math policy: its kLanes, else two.
template <class VM>
consteval int lanes_of() {
  if constexpr (requires { VM::kLanes; })
    return VM::kLanes;
  else
    return 2;
}

// hazard::threshold_lookup (without the conversion to V) in every lane, the record selected:
// the same value for every dVdt. T: the resampled table, n its last point, h its step,
// top = n*n*h. The interval's index and the table's records lane by lane.
template <int L>
[[gnu::always_inline]] static inline typename Lanes<L>::D threshold_record_lanes(
    const double* T, int n, double h, double top, typename Lanes<L>::D dVdt) {
  using X = Lanes<L>;
  using D = typename X::D;
  using M = typename X::M;
  const D zero = X::splat(0.0);
  const M beyond = dVdt >= X::splat(top);
  const D positive = dVdt > zero ? dVdt : zero;
  // Past the top the record is T[n]; the top itself stands in, so that dv/h cannot overflow.
  const D dv = beyond ? X::splat(top) : positive;
  const D u = X::sqrt(dv / h);
  const M above = u >= X::splat(n);
  const D u_in = above ? zero : u;
  D kk, span, Tk, Tk1, ends;
  M edge;
  for (int l = 0; l < L; ++l) {
    const int k0 = static_cast<int>(u_in[l]);
    // A dVdt exactly on grid point k0+1 belongs to the next interval (see threshold_lookup).
    const int k = (k0 + 1) * (k0 + 1) * h <= dVdt[l] ? k0 + 1 : k0;
    const int kc = k < 0 ? 0 : k > n - 1 ? n - 1 : k;  // an interval of the table in every lane
    kk[l] = kc * kc;
    span[l] = (kc + 1) * (kc + 1) - kc * kc;
    Tk[l] = T[kc];
    Tk1[l] = T[kc + 1];
    ends[l] = k <= 0 ? T[0] : T[n];
    edge[l] = (k <= 0 || k >= n) ? -1 : 0;
  }
  const D w = (dv - kk * h) / (span * h);
  const D inside = (1 - w) * Tk + w * Tk1;
  return (beyond | above) ? X::splat(T[n]) : edge ? ends : inside;
}

// hazard::erf_lookup in every lane with the grid's step h = (X[n] - X[0])/n taken once, for x
// inside the table's range (the caller gives a harmless x elsewhere).
template <int L>
[[gnu::always_inline]] static inline typename Lanes<L>::D erf_lookup_lanes(
    const double* Xs, const double* Ys, int n, double h, typename Lanes<L>::D x) {
  using D = typename Lanes<L>::D;
  const double x0 = Xs[0];
  const D q = (x - x0) / h;
  D yj, yj1, xj;
  for (int l = 0; l < L; ++l) {
    const int j0 = static_cast<int>(q[l]);
    // A value on a node uses the interval to its left; on the first node, the first interval.
    const int j1 = ((x0 + j0 * h == x[l]) & (j0 >= 1)) ? j0 - 1 : j0;
    const int j = j1 < 0 ? 0 : j1 > n - 1 ? n - 1 : j1;
    yj[l] = Ys[j];
    yj1[l] = Ys[j + 1];
    xj[l] = Xs[j];
  }
  return yj + (yj1 - yj) / h * (x - xj);
}

// The inputs of L cells: their potentials, rates of change, conductances and (refined hazard
// with a table) effective thresholds and the rates at which they moved, and where their VT
// goes. The last cells of a step are copied into a block whose lanes past cell Nts repeat cell
// Nts, so that they compute what a cell computes and no more.
struct CellBlock {
  const double *V, *dVdt, *g_ph, *vstar, *rate;
  double* VT;
};

// Pass 1 for the cells of one block (from index i0 on; scratch index i0 - 1): threshold, the
// noise's scale and U (for the refined hazard of cells that are not the oldest).
template <int L, bool kRefined, bool kTabled, bool kSqrtK>
[[gnu::always_inline]] static inline void hazard_block(const HazardStep& c, int i0,
                                                       const CellBlock& in, double* wd,
                                                       double* wk, double* ws, double* wU) {
  using X = Lanes<L>;
  using D = typename X::D;
  using M = typename X::M;
  const int j0 = i0 - 1;
  const D ts = X::index(i0) * c.dts;
  const D d0 = X::load(in.dVdt);
  const D min_dVdt = X::splat(c.min_dVdt);
  const D lifted = d0 > min_dVdt ? d0 : min_dVdt;
  const M lift = X::mask(c.without_A) & (d0 >= -min_dVdt);
  D d = lift ? lifted : d0;
  D VT;
  if constexpr (kTabled) {
    D v;
    if constexpr (kRefined)
      v = X::load(in.vstar);
    else
      v = threshold_record_lanes<L>(c.T, c.n, c.h, c.top, d) / 1000 + c.ThrCorr;
    VT = ts >= X::splat(c.tmin) ? v : X::splat(hazard::kEarlyThreshold);
  } else {
    VT = X::splat(c.fixed_VT);
  }
  X::store(in.VT, VT);
  const D k = X::load(in.g_ph) * c.tau_m / c.C_membr;
  const D V = X::load(in.V);
  D s, U;
  if constexpr (kRefined) {
    // hazard::refined_noise and refined_drift of a cell that is not the oldest: its own spread
    // sgm_V²/k, no widening; a threshold that moves only with a table.
    const double sgm2 = c.sgm_V * c.sgm_V;
    const D sum = sgm2 / k + c.sgm2_syn;
    const D smallest = X::splat(hazard::kSmallestSpread2);
    const D sigma2 = sum > smallest ? sum : smallest;
    const D sigma = X::sqrt(sigma2);
    const D x = hazard::refined_distance<D>(V - c.Vrest - VT, c.syn_shift2, sigma);
    U = x / (hazard::kSqrt2 * sigma);
    s = sigma;
    d = d - x * 0.0;
    if constexpr (kTabled) d = d - X::load(in.rate);
  } else {
    s = kSqrtK ? X::sqrt(k) : k;
    U = s * (V - c.Vrest - VT) / (hazard::kSqrt2 * c.sgm_V);
  }
  X::store(wd + j0, d);
  X::store(wk + j0, k);
  X::store(ws + j0, s);
  X::store(wU + j0, U);
}

// The F term's middle branch (exp(-U*U) and erf(U) needed).
[[gnu::always_inline]] static inline bool F_middle(double d, double U) {
  return (d >= 0) & !(U > hazard::kFLinear) & !(U < hazard::kFZero);
}

template <int L, class D, class M>
[[gnu::always_inline]] static inline M F_middle_lanes(D d, D U) {
  using X = Lanes<L>;
  return (d >= X::splat(0.0)) & ~(U > X::splat(hazard::kFLinear)) &
         ~(U < X::splat(hazard::kFZero));
}

// Pass 1 over all cells: full blocks read the profiles in place, the last one a copy.
template <int L, bool kRefined, bool kTabled, bool kSqrtK>
[[gnu::always_inline]] static inline void hazard_cells(const HazardStep& c, int N, Model& m,
                                                       const double* vstar, const double* rate,
                                                       double* wd, double* wk, double* ws,
                                                       double* wU) {
  const double* V = m.V.data();
  const double* dVdt = m.dVdt.data();
  const double* g_ph = m.g_ph.data();
  double* VT = m.VT.data();
  int i0 = 1;
  for (; i0 + L - 1 <= N; i0 += L)
    hazard_block<L, kRefined, kTabled, kSqrtK>(
        c, i0, {V + i0, dVdt + i0, g_ph + i0, vstar + i0 - 1, rate + i0 - 1, VT + i0}, wd, wk,
        ws, wU);
  if (i0 <= N) {
    alignas(64) double bV[L], bd[L], bg[L], bv[L], br[L], bVT[L];
    for (int l = 0; l < L; ++l) {
      const int i = i0 + l <= N ? i0 + l : N;
      bV[l] = V[i];
      bd[l] = dVdt[i];
      bg[l] = g_ph[i];
      bv[l] = kRefined && kTabled ? vstar[i - 1] : 0.0;
      br[l] = kRefined && kTabled ? rate[i - 1] : 0.0;
    }
    hazard_block<L, kRefined, kTabled, kSqrtK>(c, i0, {bV, bd, bg, bv, br, bVT}, wd, wk, ws, wU);
    for (int l = 0; i0 + l <= N; ++l) VT[i0 + l] = bVT[l];
  }
  // The oldest cell under the refined hazard: its own spread, widening.
  if constexpr (kRefined) oldest_cell<kTabled>(c, N, m, vstar, rate, wd, wk, ws, wU);
}

// The effective thresholds of every cell (refined hazard, threshold table), each halving of the
// search a loop over the cells. A cell without conductance takes the table at its dV/dt.
template <class Work>
[[gnu::always_inline]] static inline void effective_thresholds(const HazardStep& c, int N,
                                                               const Model& m, Work& w) {
  const ThresholdTable& tab = m.thr;
  const double* __restrict T = tab.thr_table.data();
  const double* __restrict dVdt = m.dVdt.data();
  const double* __restrict V = m.V.data();
  const double* __restrict g_ph = m.g_ph.data();
  double* __restrict R = w.R;
  double* __restrict hg = w.hg;
  double* __restrict dl = w.dl;
  int* __restrict lo = w.lo;
  int* __restrict hi = w.hi;
  for (int i = 1; i <= N; ++i) {
    const int j = i - 1;
    const double d0 = dVdt[i];
    const double lifted = d0 > c.min_dVdt ? d0 : c.min_dVdt;
    const double d = (c.without_A & (d0 >= -c.min_dVdt)) ? lifted : d0;
    const double g = g_ph[i] / c.C_membr;
    hazard::root_search_start(tab, c.ThrCorr, V[i] - c.Vrest, d, g > 0 ? g : 1.0, R[j], hg[j]);
    dl[j] = d;
    lo[j] = 0;
    hi[j] = c.n;
  }
  const int halvings = hazard::bisections(c.n);
  for (int it = 0; it < halvings; ++it)
    for (int j = 0; j < N; ++j) hazard::root_search_halve(T, R[j], hg[j], lo[j], hi[j]);
  for (int j = 0; j < N; ++j)
    w.vstar[j] = hazard::root_search_end(tab, c.ThrCorr, R[j], hg[j], lo[j], hi[j]);
  for (int i = 1; i <= N; ++i)
    if (!(g_ph[i] / c.C_membr > 0))
      w.vstar[i - 1] = hazard::threshold_lookup(tab, dl[i - 1]) + c.ThrCorr;
  // The rate at which each cell's threshold moved along its neurons, from the last step's
  // thresholds (m.VT, not yet overwritten).
  // The cells below the oldest in one plain loop, the oldest after it.
  const double* __restrict VT = m.VT.data();
  const double* __restrict vstar = w.vstar;
  double* __restrict rate = w.rate;
  const double cfl = c.dt / c.dts;
  const int step = m.step_count;
  for (int i = 1; i < N; ++i) {
    const bool moves = hazard::threshold_moves(true, step, (i - 1) * c.dts, c.tmin);
    const double before = hazard::threshold_before(false, cfl, VT[i], VT[i - 1]);
    rate[i - 1] = hazard::threshold_rate(moves, vstar[i - 1], before, c.dt);
  }
  const bool moves = hazard::threshold_moves(true, step, N * c.dts, c.tmin);
  const double before = hazard::threshold_before(true, cfl, VT[N], VT[N - 1]);
  rate[N - 1] = hazard::threshold_rate(moves, vstar[N - 1], before, c.dt);
}

// kRefined: the refined hazard (Model.h), else the described one, whose operations stay
// exactly those it always took.
template <class VM, bool kRefined>
double density_cells_of_form(Model& m) {
  constexpr int L = lanes_of<VM>();
  const int N = m.Nts;
  if (N < 1) return 0;

  struct Work {
    Scratch d, U, k, s, P, erfU, eF, eA, ro, H, fired0, log_arg, eD, tmp;
    Scratch R, hg, dl, vstar, rate;  // the refined hazard's effective threshold
    int lo[kScratch], hi[kScratch];
  };
  static thread_local Work w;

  const double dt = m.dt;
  const double dts = m.dts;

  // The threshold: a table for Chow and Tarn unless fixed, else 10 mV above rest.
  const bool tabled =
      (m.type == NeuronType::Chow || m.type == NeuronType::Tarn) && !m.fix_threshold;
  if (tabled && (m.thr.thr_loaded != 1 || m.thr.thr_type != m.type)) load_threshold_table(m);
  const ThresholdTable& tab = m.thr;
  HazardStep c{};
  c.without_A = m.without_A;
  c.without_F = m.without_F;
  c.min_dVdt = m.min_dVdt;
  c.tau_m = m.tau_m;
  c.C_membr = m.C_membr;
  c.Vrest = m.Vrest;
  c.sgm_V = m.sgm_V;
  c.t_ref = m.t_ref;
  c.dts = dts;
  c.dt = dt;
  c.sgm2_oldest = m.sgm2_oldest;
  c.sgm2_syn = m.sgm2_syn;
  c.syn_shift2 = m.syn_shift2;
  c.ThrCorr = m.ThrCorr;
  c.fixed_VT = m.ThrCorr + hazard::kFixedThreshold;
  c.T = tab.thr_table.data();
  c.n = tab.thr_points;
  c.h = tab.thr_step;
  c.top = tab.thr_points * tab.thr_points * tab.thr_step;
  c.tmin = tab.thr_tmin;
  const bool sqrt_k = m.hazard_noise == HazardNoise::SqrtK;

  // Pass 1: threshold (for the refined hazard with a table, the effective threshold first), the
  // noise's scale, U.
  double* const wd = w.d;
  double* const wk = w.k;
  double* const ws = w.s;
  double* const wU = w.U;
  if constexpr (kRefined) {
    if (tabled) {
      effective_thresholds(c, N, m, w);
      hazard_cells<L, true, true, false>(c, N, m, w.vstar, w.rate, wd, wk, ws, wU);
    } else {
      hazard_cells<L, true, false, false>(c, N, m, w.vstar, w.rate, wd, wk, ws, wU);
    }
  } else {
    if (tabled) {
      if (sqrt_k)
        hazard_cells<L, false, true, true>(c, N, m, w.vstar, w.rate, wd, wk, ws, wU);
      else
        hazard_cells<L, false, true, false>(c, N, m, w.vstar, w.rate, wd, wk, ws, wU);
    } else {
      if (sqrt_k)
        hazard_cells<L, false, false, true>(c, N, m, w.vstar, w.rate, wd, wk, ws, wU);
      else
        hazard_cells<L, false, false, false>(c, N, m, w.vstar, w.rate, wd, wk, ws, wU);
    }
  }

  // The error-function table, read once per Model when a cell first needs it (as erf_tab).
  if (!m.erf.erf_valid) {
    bool needed = false;
    for (int j = 0; j < N; ++j) needed = needed | F_middle(wd[j], wU[j]);
    if (needed) {
      m.erf.erf_loaded = true;
      load_erf_table(m);
    }
  }

  // The exponent arguments of the F and A terms, the erf lookups. The lanes past cell Nts (up
  // to Np, a whole number of vectors) repeat it.
  const int Np = (N + L - 1) / L * L;
  const int onset = m.A_onset;
  {
    using X = Lanes<L>;
    using D = typename X::D;
    using M = typename X::M;
    // Without a table no cell is in the middle branch (it would have been read above): the
    // lookups then read the one interval of a table of zeros and are not taken.
    static constexpr double kNoTable[2] = {0.0, 0.0};
    const bool erf_valid = m.erf.erf_valid;
    const ErfTable* table = erf_valid ? m.erf.table.get() : nullptr;
    const int n_erf_cells = table ? table->erf_count : 1;
    const double* X_erf = table ? table->x.data() : kNoTable;
    const double* Y_erf = table ? table->y.data() : kNoTable;
    // The grid's step, as erf_lookup forms it.
    const double h_erf = table ? (X_erf[n_erf_cells] - X_erf[0]) / n_erf_cells : 1.0;
    const D zero = X::splat(0.0);
    for (int j0 = 0; j0 < Np; j0 += L) {
      const D ts = X::index(j0 + 1) * dts;
      const D U = X::load(wU + j0);
      const M middle = F_middle_lanes<L, D, M>(X::load(wd + j0), U);
      const M inside =
          middle & (U <= X::splat(hazard::kErfTableEdge)) & (U >= X::splat(-hazard::kErfTableEdge));
      const D Ue = inside ? U : zero;
      const D erf_in = erf_lookup_lanes<L>(X_erf, Y_erf, n_erf_cells, h_erf, Ue);
      X::store(w.erfU + j0, inside ? erf_in : zero);
      const D Uf = middle ? U : zero;
      X::store(w.eF + j0, -Uf * Uf);

      // A: from t* = 8 ms (the refined hazard: from the onset cell) on; the polynomial only
      // where the exponential branch is not taken.
      const D T = -U;
      const M needA = kRefined ? X::index(j0 + 1) >= X::splat(onset)
                               : ts >= X::splat(hazard::kAFrom);
      const M exp_branch = T > X::splat(hazard::kAExpBranch);
      const D Tp = (needA & ~exp_branch) ? T : zero;
      const D Te = (needA & exp_branch) ? T : X::splat(3);
      const D P = hazard::hazard_A_poly(Tp);
      X::store(w.P + j0, P);
      const D twenty = X::splat(20);
      const D Pc = P > twenty ? twenty : P;
      const D eAe = hazard::hazard_A_exp_arg(Te);
      X::store(w.eA + j0, ~needA ? zero : exp_branch ? eAe : Pc);
    }
  }

  // Pass 2: the exponentials of F and A.
  VM::exp(w.eF, w.tmp, Np);
  std::memcpy(w.eF, w.tmp, sizeof(double) * Np);
  VM::exp(w.eA, w.tmp, Np);
  std::memcpy(w.eA, w.tmp, sizeof(double) * Np);

  // Pass 3: the hazard.
  {
    using X = Lanes<L>;
    using D = typename X::D;
    using M = typename X::M;
    const D zero = X::splat(0.0);
    const M no_A = X::mask(c.without_A);
    const M no_F = X::mask(c.without_F);
    for (int j0 = 0; j0 < Np; j0 += L) {
      const D ts = X::index(j0 + 1) * dts;
      const D d = X::load(wd + j0);
      const D k = X::load(wk + j0);
      const D U = X::load(wU + j0);
      const D eF = X::load(w.eF + j0);

      const M middle = F_middle_lanes<L, D, M>(d, U);
      const D Uf = middle ? U : zero;
      const M outside =
          (Uf > X::splat(hazard::kErfTableEdge)) | (Uf < X::splat(-hazard::kErfTableEdge));
      const D Ua = outside ? Uf : X::splat(3);
      // hazard::erf_asympt_from(Ua, eF)
      const D tail = eF / (Ua * hazard::kSqrtPi);
      const D erf_asympt = Ua > zero ? 1 - tail : -1 - tail;
      const D erf_U = outside ? erf_asympt : X::load(w.erfU + j0);
      // hazard::hazard_F_middle(Uf, eF, erf_U)
      const D num = -Uf * Uf < X::splat(-20) ? zero : eF;
      const D hF_middle = hazard::kSqrt2OverPi * num / (1 - erf_U);
      const D hF = U > X::splat(hazard::kFLinear)  ? hazard::kSqrt2 * U
                   : U < X::splat(hazard::kFZero) ? zero
                                                  : hF_middle;
      D F_rising;
      if constexpr (kRefined)
        F_rising = hF / X::load(ws + j0) * d;
      else
        F_rising = hF / c.sgm_V * d * X::load(ws + j0);
      D F = d >= zero ? F_rising : zero;

      const D T = -U;
      const M needA = kRefined ? X::index(j0 + 1) >= X::splat(onset)
                               : ts >= X::splat(hazard::kAFrom);
      const D eA = X::load(w.eA + j0);
      const D vA = T > X::splat(hazard::kAExpBranch) ? eA
                   : X::load(w.P + j0) < X::splat(-20) ? zero
                                                        : eA;
      const D hA = vA > zero ? vA : zero;
      const D A_late = hA / (needA ? X::splat(c.tau_m) : X::splat(1)) * k;
      D A = needA ? A_late : zero;
      A = no_A ? zero : A;
      F = no_F ? zero : F;
      const M refractory = ts <= X::splat(c.t_ref);
      A = refractory ? zero : A;
      F = refractory ? zero : F;
      X::store(w.H + j0, F + A);
    }
  }

  // Carry (from the densities at the start of the step) and the depletion's logarithm
  // argument. One loop with the TVD correction, one without.
  const double cfl = dt / dts;
  const double tvd = cfl * (1 - cfl) / 2;
  const double* __restrict ro_old = m.ro.data();
  const double* __restrict s_ro = m.slope_ro.data();
  const double* __restrict H_w = w.H;
  double* __restrict ro_w = w.ro;
  double* __restrict fired0 = w.fired0;
  double* __restrict L_w = w.log_arg;
  const auto carry = [&](auto tvd_tag) {
    constexpr bool kTvd = decltype(tvd_tag)::value;
    for (int i = 1; i <= N; ++i) {
      const int j = i - 1;
      // Upwind carry; cell Nts has no outflow: its right neighbour counts as 0.
      const double right = ro_old[i];
      const double r = i < N ? right : 0;
      const double carried = ro_old[i] - (r - ro_old[i - 1]) * dt / dts;
      double ro = carried;
      if constexpr (kTvd) ro = carried - tvd * (s_ro[i] - s_ro[i - 1]);
      const double x = dt * ro * H_w[j];
      fired0[j] = ro < x ? ro : x;
      ro_w[j] = ro;
      L_w[j] = ro < hazard::kEmptyCell ? 1 : ro;
    }
  };
  if (m.TVD_on == 1)
    carry(std::true_type{});
  else
    carry(std::false_type{});

  // Pass 4: the logarithms, then the depleted densities' exponentials.
  VM::log(w.log_arg, w.tmp, N);
  for (int j = 0; j < N; ++j) {
    const double arg = w.tmp[j] - w.H[j] * dt;
    w.eD[j] = w.ro[j] < hazard::kEmptyCell ? 0 : arg;
  }
  exp_clamped_inplace<VM>(w.eD, w.tmp, N);

  // Pass 5: depletion, Hzrd; whole vectors, then the cells left one by one.
  double* __restrict ro_new = m.ro.data();
  double* __restrict Hzrd = m.Hzrd.data();
  const double* __restrict eD = w.eD;
  const auto deplete = [&](auto ro, auto e, auto f0, auto empty) {
    const auto depleted = ro - (empty ? ro : e);
    const auto fired = empty ? f0 : depleted;
    return fired;
  };
  int j0 = 0;
  {
    using X = Lanes<L>;
    using D = typename X::D;
    const D zero = X::splat(0.0);
    for (; j0 + L <= N; j0 += L) {
      const D ro = X::load(ro_w + j0);
      const auto empty = ro < X::splat(hazard::kEmptyCell);
      const D fired = deplete(ro, X::load(eD + j0), X::load(fired0 + j0), empty);
      const D left = ro - fired;
      X::store(ro_new + j0 + 1, empty ? zero : left);
      X::store(Hzrd + j0 + 1, fired / dt);
      X::store(fired0 + j0, fired);
    }
  }
  for (int j = j0; j < N; ++j) {
    const double ro = ro_w[j];
    const bool empty = ro < hazard::kEmptyCell;
    const double fired = deplete(ro, eD[j], fired0[j], empty);
    const double left = ro - fired;
    ro_new[j + 1] = empty ? 0 : left;
    Hzrd[j + 1] = fired / dt;
    fired0[j] = fired;
  }
  // Summed in the order of the cell-by-cell step, from cell Nts down.
  double sum = 0;
  for (int j = N - 1; j >= 0; --j) sum = sum + fired0[j];
  return sum;
}

template <class VM>
double density_cells(Model& m) {
  return m.hazard == HazardForm::Refined ? density_cells_of_form<VM, true>(m)
                                         : density_cells_of_form<VM, false>(m);
}

}  // namespace rdsim::passes
