#include "model/direct/Direct.h"

#include <Random123/philox.h>

#include <algorithm>
#include <barrier>
#include <cfenv>
#include <cmath>
#include <limits>
#include <string>

#include "model/CellCurrents.h"
#include "model/vector/CpuFeatures.h"
#include "model/direct/DirectNeuron.h"
#include "model/direct/DirectVector.h"
#include "model/Faults.h"
#include "model/InitialState.h"
#include "model/Model.h"
#include "model/Numerics.h"
#include "model/Synapses.h"
#include "model/Threshold.h"
#include "model/WorkerPool.h"
#include "model/ph_Dens.h"

namespace rdsim {

// What direct_step_begin takes once for the step and every range of neurons reads.
struct DirectStepState {
  neuron::StepConstants c{};
  NeuronArrays arrays{};
  bool reference = false;  // neuron by neuron
};

DirectSim::DirectSim() = default;
DirectSim::~DirectSim() = default;

namespace {

using Philox = r123::Philox4x32;

constexpr double kTwoPi = 6.283185307179586;
// Far above the rounding of a sum of steps, far below a step.
constexpr double kAgeRounding = 1e-6;
constexpr std::size_t kMaxRing = 100000;
constexpr std::size_t kPartAlign = kDirectPartAlign;

neuron::StepConstants step_constants(const DirectSim& d, Model& m) {
  neuron::StepConstants c{};
  c.membrane = membrane_of(m);
  c.gK = m.gK;
  c.gKA = m.gKA;
  c.gKM = m.gKM;
  c.gAHP = m.gAHP;
  c.FRT = m.FRT;
  c.V_shift = m.V_shift;
  c.dt = m.dt;
  c.t_ref = m.t_ref;
  // A neuron's age is a sum of steps from its spike, which rounds to a little above or below
  // the time it stands for (twenty steps of 0.1 ms make 2.0000000000000004 ms): an active part
  // of a step no longer than this is none, so that a neuron whose spike fell at the end of a
  // step stays refractory through floor(t_ref/dt) whole steps, as the density's cells with
  // t* <= t_ref have no outflow, whatever the rounding.
  c.age_rounding = kAgeRounding * m.dt;
  c.Vrest = m.Vrest;
  c.Vreset = m.Vreset;
  // A passive membrane at rest gets the potential standard deviation sgm_V.
  c.noise = m.sgm_V > 0 ? m.sgm_V * std::sqrt(2 * m.dt / m.tau_m) : 0;
  c.var = c.noise * c.noise;
  c.var_rate = c.var / m.dt;
  c.bridge_rate = c.var > 0 ? -2 / c.var_rate : 0;
  c.min_dVdt = m.min_dVdt;
  c.without_A = m.without_A;
  c.bridge = d.bridge;
  c.fire_above = d.rule == DirectRule::Level || d.rule == DirectRule::Repolarised;
  c.need_armed = d.rule == DirectRule::Repolarised;
  c.tarn = m.type == NeuronType::Tarn;
  // Without channels the gates cannot change the potential.
  c.gates_on = m.gK != 0 || m.gKA != 0 || m.gKM != 0 || m.gAHP != 0;
  // The threshold as spike_threshold gives it; the table is loaded by then.
  c.tabled = (m.type == NeuronType::Chow || m.type == NeuronType::Tarn) && !m.fix_threshold;
  c.table = &m.thr;
  c.ThrCorr = m.ThrCorr;
  c.bisections = hazard::bisections(m.thr.thr_points);
  c.fixed_theta = m.ThrCorr + hazard::kFixedThreshold;
  c.n_reset = m.n_reset;
  c.yK_reset = m.yK_reset;
  c.nA_reset = m.nA_reset;
  c.lA_reset = m.lA_reset;
  c.yK0 = m.yK[0];
  c.nA0 = m.nA[0];
  c.lA0 = m.lA[0];
  c.nM0 = m.nM[0];
  c.wAHP0 = m.wAHP[0];
  const GateTargets at_reset = gate_targets(m, m.Vreset);
  for (int g = 0; g < 6; ++g) c.reset_rates[g] = at_reset.r[g];
  c.key[0] = static_cast<std::uint32_t>(d.seed);
  c.key[1] = static_cast<std::uint32_t>(d.seed >> 32);
  c.step[0] = static_cast<std::uint32_t>(d.steps_done);
  c.step[1] = static_cast<std::uint32_t>(d.steps_done >> 32);
  c.syn = synaptic_drive(d.syn, m.Square);
  c.synapses = nullptr;
  c.syn_g = nullptr;
  c.syn_g_mean = nullptr;
  c.syn_N = 0;
  c.Square = m.Square;
  if (d.syn.count > 0 &&
      d.syn_g.size() == static_cast<std::size_t>(d.syn.count) * static_cast<std::size_t>(d.N) &&
      d.syn_g_mean.size() == static_cast<std::size_t>(d.syn.count)) {
    c.synapses = &d.syn;
    c.syn_g = d.syn_g.data();
    c.syn_N = static_cast<std::size_t>(d.N);
    c.syn_g_mean = d.syn_g_mean.data();
  }
  return c;
}

// ---- The reference path: one neuron at a time, through the kinetics dispatch ----

// Neuron j's normal and uniform number at this step (DirectNeuron.h), with the standard
// library's logarithm and cosine.
struct Draws {
  double normal, uniform;
};

Draws draws(const neuron::StepConstants& c, std::uint32_t j) {
  const Philox::ctr_type ctr = {{c.step[0], c.step[1], j, 0}};
  const Philox::key_type key = {{c.key[0], c.key[1]}};
  const Philox::ctr_type r = Philox()(ctr, key);
  const double u1 = neuron::radius_uniform(r.v[0], r.v[1]);
  const double u2 = neuron::angle_uniform(r.v[2]);
  return {neuron::box_muller(std::log(u1), std::cos(kTwoPi * u2)), neuron::open_uniform(r.v[3])};
}

void step_neuron(DirectSim& d, const Model& m, const neuron::StepConstants& c, DirectRule rule,
                 std::size_t j, DirectTally& out) {
  double& age = d.age[j];
  const double age_before = age;
  age += c.dt;
  // Refractory: the potential and the gates stay as they are, as in the cells with t* <= t_ref;
  // active over the step's last h (DirectNeuron.h).
  const double h = neuron::active_span(c, age);
  const double a = h > 0 ? 1 : 0;
  const double V0 = d.V[j];

  if (c.gates_on && a == 1) {
    // A channel without conductance cannot change the potential: its gates stay as they are.
    // They relax to the middle of the step's active part (DirectNeuron.h).
    const GateChannels wanted = channels_in_use(m);
    const GateTargets tg = gate_targets(m, V0, wanted);
    const double span = neuron::gate_span(c, age_before, h);
    double* x[6] = {&d.nn[j], &d.yK[j], &d.nA[j], &d.lA[j], &d.nM[j], &d.wAHP[j]};
    for (int g = 0; g < 6; ++g)
      if (wanted.has_gate(g)) *x[g] += relax_factor(span, tg.r[g].tau) * (tg.r[g].inf - *x[g]);
  }
  const Conductances G =
      conductances(m, d.nn[j], d.yK[j], d.nA[j], d.lA[j], d.nM[j], d.wAHP[j]);
  const double g_channels = c.membrane.gL + G.K + G.A + G.M + G.AHP;
  double drift, g_tot;
  if (c.has_synapses()) {
    const SynapticTerm S = neuron::synapses_of(c, j, V0);
    drift = membrane_rate(c.membrane, a, V0, G, S);
    g_tot = g_channels + S.g;
  } else {
    drift = membrane_rate(c.membrane, a, V0, G);
    g_tot = g_channels;
  }

  const Draws r = draws(c, static_cast<std::uint32_t>(j));
  // A neuron fired by the hazard follows the noise-free potential of the density's cells.
  const double z = rule == DirectRule::Hazard ? 0 : r.normal;
  const double x = neuron::relaxation(c, g_tot, h);
  const double V1 = neuron::membrane_step(c, V0, drift, x, std::exp(-x), z, h);
  d.V[j] = V1;
  if (!std::isfinite(V1)) out.finite = false;

  d.fired[j] = 0;
  const bool traced = j < d.trace_V.size();
  if (traced) {
    d.trace_V[j] = V1;
    d.trace_VT[j] = std::numeric_limits<double>::quiet_NaN();
    d.trace_age[j] = age;
  }
  if (a == 0) return;
  bool fire = false;
  double theta = 0;
  if (rule == DirectRule::Hazard) {
    // cell_hazard reads the tables only: they are loaded before the workers start.
    const CellHazard hz = cell_hazard(const_cast<Model&>(m), drift, age, V0, g_channels);
    if (traced) d.trace_VT[j] = c.Vrest + hz.VT;
    fire = r.uniform < -std::expm1(-hz.H * h);
  } else {
    theta = neuron::threshold(c, drift, age, V0, g_tot / c.membrane.C_membr);
    if (traced) d.trace_VT[j] = theta;
    const bool arm = neuron::armed_now(c, true, drift, d.armed[j] != 0);
    d.armed[j] = arm ? 1 : 0;
    bool sure = false, bridge_counts = false;
    double exponent = 0;
    neuron::crossing(c, true, arm, theta, V0, V1, h, neuron::per_span(c, h), sure, bridge_counts,
                     exponent);
    const double p = bridge_counts ? std::exp(exponent) : 0;
    fire = neuron::fires(sure, bridge_counts, p, r.uniform);
  }
  if (!fire) return;

  d.fired[j] = 1;
  d.armed[j] = 0;
  ++d.spike_count[j];
  ++out.spikes;
  const auto fire_with = [&]<bool kTarn>() {
    neuron::fire<kTarn>(c, j, rule == DirectRule::Hazard, theta, V0, V1, h, d.V[j], age, d.nn[j],
                        d.yK[j], d.nA[j], d.lA[j], d.nM[j], d.wAHP[j]);
  };
  if (c.tarn)
    fire_with.template operator()<true>();
  else
    fire_with.template operator()<false>();
  if (traced) {
    d.trace_V[j] = d.V[j];
    d.trace_age[j] = age;
  }
}

}  // namespace

const char* direct_rule_name(DirectRule r) { return name_of(kDirectRuleNames, r); }

bool direct_rule_from_name(std::string_view name, DirectRule& out) {
  return value_named(kDirectRuleNames, name, out);
}

double bridge_crossing_probability(double theta, double V0, double V1, double s2, double dt) {
  return std::exp(-2 * (theta - V0) * (theta - V1) / (s2 * dt));
}

void direct_start(DirectSim& d, Model& m) {
  if (d.N < 1 || d.N > kDirectMaxNeurons) {
    TrapPause pause;
    throw ModelError("Direct simulation: N = " + std::to_string(d.N) + " is outside 1.." +
                     std::to_string(kDirectMaxNeurons));
  }
  TrapPause pause;  // allocation and thread start-up are no model arithmetic
  const std::size_t n = static_cast<std::size_t>(d.N);
  const GateTargets rest = gate_targets(m, m.Vrest);
  d.V.assign(n, m.Vrest);
  std::vector<double>* gates[6] = {&d.nn, &d.yK, &d.nA, &d.lA, &d.nM, &d.wAHP};
  for (int g = 0; g < 6; ++g) gates[g]->assign(n, rest.r[g].inf);
  if (m.initial.state != InitialState::Rest) {
    // each neuron's own potential, drawn from the seed; its gates at their steady values there
    const bool gated = m.gK != 0 || m.gKA != 0 || m.gKM != 0 || m.gAHP != 0;
    for (std::size_t j = 0; j < n; ++j) {
      const double V = initial_potential(m.initial, m.Vrest, d.seed, static_cast<std::uint32_t>(j));
      d.V[j] = V;
      if (!gated) continue;
      const GateTargets at = gate_targets(m, V);
      for (int g = 0; g < 6; ++g) (*gates[g])[j] = at.r[g].inf;
    }
  }
  d.age.assign(n, m.Nts * m.dts);
  d.fired.assign(n, 0);
  d.armed.assign(n, 1);
  d.spike_count.assign(n, 0);
  d.raster_fired.clear();
  d.raster_fired.reserve(static_cast<std::size_t>(std::clamp(d.raster_count, 0, d.N)));
  d.spikes = 0;
  d.nu_direct = d.nu_smoothed = 0;
  d.steps_done = 0;
  const std::size_t traced = d.trace ? std::min<std::size_t>(n, kDirectTraced) : 0;
  d.trace_V.assign(d.V.begin(), d.V.begin() + static_cast<std::ptrdiff_t>(traced));
  d.trace_VT.assign(traced, std::numeric_limits<double>::quiet_NaN());
  d.trace_age.assign(traced, m.Nts * m.dts);

  const double w = std::round(kDirectSmoothing / m.dt);
  d.ring.assign(std::clamp<std::size_t>(w >= 1 ? static_cast<std::size_t>(w) : 1, 1, kMaxRing), 0);
  d.ring_pos = d.ring_filled = 0;
  d.ring_sum = 0;

  if (!d.state) d.state = std::make_unique<DirectStepState>();
  const int parts = direct_parts(d.N, d.threads);
  if (parts != d.threads_in_use || (parts > 1 && !d.workers)) {
    d.workers.reset();
    if (parts > 1) d.workers = std::make_unique<WorkerPool>(parts);
    d.threads_in_use = parts;
  }
}

int direct_parts(int N, int threads) {
  int parts = 1;
  if (threads > 0)
    parts = threads;
  else if (N >= kDirectParallelFrom)
    parts = available_cores();
  // A thread woken for a few neurons costs more than it saves.
  return std::clamp(parts, 1, std::clamp(N / kDirectNeuronsPerThread, 1, kMaxPoolThreads));
}

void direct_step_begin(DirectSim& d, Model& m) {
  if (m.step_count <= 1 || d.V.size() != static_cast<std::size_t>(d.N) || !d.state)
    direct_start(d, m);
  // Loads the threshold table here, on this thread, if the density step has not; afterwards
  // it is only read.
  (void)spike_threshold(m, 0, m.Nts * m.dts);
  // The hazard reads the error-function table: loaded here too, before the workers read it.
  if (d.rule == DirectRule::Hazard) (void)erf_tab(m, 0);
  clear_upper_state();

  ++d.steps_done;
  DirectStepState& st = *d.state;
  st.c = step_constants(d, m);
  st.arrays = NeuronArrays{d.V.data(),
                           {d.nn.data(), d.yK.data(), d.nA.data(), d.lA.data(), d.nM.data(),
                            d.wAHP.data()},
                           d.age.data(),
                           d.fired.data(),
                           d.spike_count.data(),
                           d.armed.data()};
  // The hazard rule and the traces are stepped neuron by neuron.
  st.reference = d.reference_path || d.rule == DirectRule::Hazard || !d.trace_V.empty();
}

DirectTally direct_step_neurons(DirectSim& d, const Model& m, std::size_t lo, std::size_t hi) {
  const DirectStepState& st = *d.state;
  if (!st.reference) return direct_neurons_vector(st.c, st.arrays, lo, hi, m.type);
  DirectTally r;
  for (std::size_t j = lo; j < hi; ++j) step_neuron(d, m, st.c, d.rule, j, r);
  return r;
}

void direct_step_end(DirectSim& d, const Model& m, const DirectTally& total) {
  if (!total.finite) {
    TrapPause pause;
    throw ModelError("Direct simulation: a neuron's potential is no longer finite at t = " +
                     std::to_string(m.t * 1000) + " ms");
  }
  const std::int64_t spikes = total.spikes;
  d.spikes = spikes;
  d.nu_direct = static_cast<double>(spikes) / (d.N * m.dt);

  d.ring_sum += spikes - d.ring[d.ring_pos];
  d.ring[d.ring_pos] = spikes;
  d.ring_pos = (d.ring_pos + 1) % d.ring.size();
  d.ring_filled = std::min(d.ring_filled + 1, d.ring.size());
  d.nu_smoothed =
      static_cast<double>(d.ring_sum) / (static_cast<double>(d.ring_filled) * d.N * m.dt);

  d.raster_fired.clear();
  const int listed = std::clamp(d.raster_count, 0, d.N);
  for (int j = 0; j < listed; ++j)
    if (d.fired[static_cast<std::size_t>(j)]) d.raster_fired.push_back(j);
}

DirectTally sum_tallies(const DirectTally* tallies, int count) {
  DirectTally total;
  for (int p = 0; p < count; ++p) {
    total.spikes += tallies[p].spikes;
    total.finite = total.finite && tallies[p].finite;
  }
  return total;
}

void direct_step(DirectSim& d, Model& m) {
  direct_step_begin(d, m);
  // Several blocks per thread: the threads that run take the blocks of one that runs slower or
  // lost its core.
  DirectTally results[kMaxPoolThreads * kDirectBlocksPerThread];
  const int parts = d.threads_in_use > 1
                        ? std::min(d.threads_in_use * kDirectBlocksPerThread,
                                   d.N / kDirectLeastBlock)
                        : 1;
  const std::size_t n = static_cast<std::size_t>(d.N);
  auto job = [&](int p) {
    results[p] = direct_step_neurons(d, m, direct_part_bound(n, p, parts),
                                     direct_part_bound(n, p + 1, parts));
  };
  {
    TrapPause pause;  // every part runs without traps, so the result is the same on any thread
    if (parts > 1)
      d.workers->run(parts, job);
    else
      job(0);
  }
  direct_step_end(d, m, sum_tallies(results, parts));
}

std::size_t direct_part_bound(std::size_t n, int p, int parts) {
  if (p >= parts) return n;
  const std::size_t at = n * static_cast<std::size_t>(p) / static_cast<std::size_t>(parts);
  return at / kPartAlign * kPartAlign;
}

}  // namespace rdsim
