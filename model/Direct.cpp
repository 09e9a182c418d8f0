#include "model/Direct.h"

#include <Random123/philox.h>

#include <algorithm>
#include <barrier>
#include <cfenv>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "model/CellCurrents.h"
#include "model/Faults.h"
#include "model/Model.h"
#include "model/Numerics.h"
#include "model/Threshold.h"

namespace rdsim {

// A pool of worker threads that run one part of the neurons each, once per step. The calling
// thread runs part 0. Workers keep floating-point traps off: a trap has nowhere to go from them.
class DirectWorkers {
 public:
  explicit DirectWorkers(int parts) : start_(parts), done_(parts) {
    for (int w = 1; w < parts; ++w) threads_.emplace_back([this, w] { loop(w); });
  }
  ~DirectWorkers() {
    stop_ = true;
    start_.arrive_and_wait();
    for (std::thread& t : threads_) t.join();
  }
  DirectWorkers(const DirectWorkers&) = delete;
  DirectWorkers& operator=(const DirectWorkers&) = delete;

  // Runs job(part) for every part; returns when all are done. job must not throw.
  void run(const std::function<void(int)>& job) {
    job_ = &job;
    start_.arrive_and_wait();
    job(0);
    done_.arrive_and_wait();
  }

 private:
  void loop(int w) {
    fedisableexcept(FE_ALL_EXCEPT);
    for (;;) {
      start_.arrive_and_wait();
      if (stop_) return;
      (*job_)(w);
      done_.arrive_and_wait();
    }
  }

  std::barrier<> start_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(int)>* job_ = nullptr;
  bool stop_ = false;
};

DirectSim::DirectSim() = default;
DirectSim::~DirectSim() = default;

namespace {

using Philox = r123::Philox4x32;

constexpr double kTwoPi = 6.283185307179586;
constexpr int kMaxThreads = 64;
constexpr std::size_t kMaxRing = 100000;

// Everything a neuron's step reads from the model, taken once per step.
struct StepConstants {
  Model* m;
  double dt, t_ref, I_stim, gL, VL, C_membr, Vrest, Vreset;
  double noise;  // standard deviation of the noise increment of V over one step
  double min_dVdt;
  bool without_A, tarn, gates_on, bridge;
  double n_reset, yK_reset, nA_reset, lA_reset;
  // Cell 0 of the density, which a neuron of a type other than Tarn takes at its reset.
  double yK0, nA0, lA0, nM0, wAHP0;
  Philox::key_type key;
  std::uint32_t step_lo, step_hi;
};

// Tallies of one part of the neurons, on a cache line of its own.
struct alignas(64) PartResult {
  std::int64_t spikes = 0;
  bool finite = true;
};

// Two independent draws for neuron j at this step: a standard normal (Box-Muller on a 53-bit
// and a 32-bit uniform) and a uniform in (0, 1).
struct Draws {
  double normal, uniform;
};

Draws draws(const StepConstants& c, std::uint32_t j) {
  const Philox::ctr_type ctr = {{c.step_lo, c.step_hi, j, 0}};
  const Philox::ctr_type r = Philox()(ctr, c.key);
  const std::uint64_t bits = (static_cast<std::uint64_t>(r.v[0]) << 32 | r.v[1]) >> 11;
  const double u1 = (static_cast<double>(bits) + 0.5) * 0x1p-53;  // (0, 1): the log is finite
  const double u2 = static_cast<double>(r.v[2]) * 0x1p-32;
  const double u3 = (static_cast<double>(r.v[3]) + 0.5) * 0x1p-32;
  return {std::sqrt(-2 * std::log(u1)) * std::cos(kTwoPi * u2), u3};
}

void step_neuron(DirectSim& d, const StepConstants& c, std::size_t j, PartResult& out) {
  Model& m = *c.m;
  double& age = d.age[j];
  age += c.dt;
  // Refractory: the potential and the gates stay as they are, as in the cells with t* <= t_ref.
  const double a = age > c.t_ref ? 1 : 0;
  const double V0 = d.V[j];

  if (c.gates_on && a == 1) {
    const GateTargets tg = gate_targets(m, V0);
    double* x[6] = {&d.nn[j], &d.yK[j], &d.nA[j], &d.lA[j], &d.nM[j], &d.wAHP[j]};
    for (int g = 0; g < 6; ++g)
      *x[g] += relax_factor(c.dt, tg.r[g].tau) * (tg.r[g].inf - *x[g]) * a;
  }
  const Conductances G =
      conductances(m, d.nn[j], d.yK[j], d.nA[j], d.lA[j], d.nM[j], d.wAHP[j]);
  const double IK = G.K * (V0 - m.EK);
  const double IA = G.A * (V0 - m.EKA);
  const double IM = G.M * (V0 - m.EKM);
  const double IAHP = G.AHP * (V0 - m.EAHP);
  // Noise-free dV/dt of the step, as the voltage step forms it for a cell.
  const double drift = a * (c.I_stim - c.gL * (V0 - c.VL) - IAHP - (IK + IA + IM)) / c.C_membr;

  const Draws r = draws(c, static_cast<std::uint32_t>(j));
  const double V1 = V0 + c.dt * drift + a * c.noise * r.normal;
  d.V[j] = V1;
  if (!std::isfinite(V1)) out.finite = false;

  d.fired[j] = 0;
  if (a == 0) return;
  // The threshold the density model gives a cell of this age and dV/dt.
  double dv = drift;
  if (c.without_A && dv >= -c.min_dVdt) dv = real_max(dv, c.min_dVdt);
  const double theta = c.Vrest + spike_threshold(m, dv, age);
  // A neuron already at or above the threshold at the start of the step does not fire.
  if (V0 >= theta) return;
  bool fire = V1 >= theta;
  // Below e^-40 the bridge cannot fire a neuron: its probability is not formed.
  const double var = c.noise * c.noise;  // noise variance over the step
  if (!fire && c.bridge && c.noise > 0 && (theta - V0) * (theta - V1) < 20 * var)
    fire = r.uniform < bridge_crossing_probability(theta, V0, V1, var / c.dt, c.dt);
  if (!fire) return;

  d.fired[j] = 1;
  ++d.spike_count[j];
  ++out.spikes;
  age = 0;
  d.V[j] = c.Vreset;
  d.nn[j] = c.n_reset;
  if (c.tarn) {
    d.yK[j] = c.yK_reset;
    d.nA[j] = c.nA_reset;
    d.lA[j] = c.lA_reset;
    d.nM[j] = d.nM[j] + (1 - d.nM[j]) * 0.175;
    d.wAHP[j] = d.wAHP[j] + (1 - d.wAHP[j]) * 0.0177;
  } else {
    d.yK[j] = c.yK0;
    d.nA[j] = c.nA0;
    d.lA[j] = c.lA0;
    d.nM[j] = c.nM0;
    d.wAHP[j] = c.wAHP0;
  }
}

}  // namespace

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
  d.age.assign(n, m.Nts * m.dts);
  d.fired.assign(n, 0);
  d.spike_count.assign(n, 0);
  d.raster_fired.clear();
  d.raster_fired.reserve(static_cast<std::size_t>(std::clamp(d.raster_count, 0, d.N)));
  d.spikes = 0;
  d.nu_direct = d.nu_smoothed = 0;
  d.steps_done = 0;

  const double w = std::round(kDirectSmoothing / m.dt);
  d.ring.assign(std::clamp<std::size_t>(w >= 1 ? static_cast<std::size_t>(w) : 1, 1, kMaxRing), 0);
  d.ring_pos = d.ring_filled = 0;
  d.ring_sum = 0;

  int parts = 1;
  if (d.threads > 0)
    parts = d.threads;
  else if (d.N >= kDirectParallelFrom)
    parts = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  parts = std::clamp(parts, 1, std::min(kMaxThreads, d.N));
  if (parts != d.threads_in_use || (parts > 1 && !d.workers)) {
    d.workers.reset();
    if (parts > 1) d.workers = std::make_unique<DirectWorkers>(parts);
    d.threads_in_use = parts;
  }
}

void direct_step(DirectSim& d, Model& m) {
  if (m.step_count <= 1 || d.V.size() != static_cast<std::size_t>(d.N)) direct_start(d, m);
  // Loads the threshold table here, on this thread, if the density step has not; afterwards
  // spike_threshold only reads.
  (void)spike_threshold(m, 0, m.Nts * m.dts);

  ++d.steps_done;
  StepConstants c{};
  c.m = &m;
  c.dt = m.dt;
  c.t_ref = m.t_ref;
  c.I_stim = m.I_stim;
  c.gL = m.gL;
  c.VL = m.VL;
  c.C_membr = m.C_membr;
  c.Vrest = m.Vrest;
  c.Vreset = m.Vreset;
  // Euler-Maruyama: a passive membrane at rest gets the potential standard deviation sgm_V.
  c.noise = m.sgm_V > 0 ? m.sgm_V * std::sqrt(2 * m.dt / m.tau_m) : 0;
  c.min_dVdt = m.min_dVdt;
  c.without_A = m.without_A;
  c.bridge = d.bridge;
  c.tarn = m.type == NeuronType::Tarn;
  // Without channels the gates cannot change the potential.
  c.gates_on = m.gK != 0 || m.gKA != 0 || m.gKM != 0 || m.gAHP != 0;
  c.n_reset = m.n_reset;
  c.yK_reset = m.yK_reset;
  c.nA_reset = m.nA_reset;
  c.lA_reset = m.lA_reset;
  c.yK0 = m.yK[0];
  c.nA0 = m.nA[0];
  c.lA0 = m.lA[0];
  c.nM0 = m.nM[0];
  c.wAHP0 = m.wAHP[0];
  c.key = {{static_cast<std::uint32_t>(d.seed), static_cast<std::uint32_t>(d.seed >> 32)}};
  c.step_lo = static_cast<std::uint32_t>(d.steps_done);
  c.step_hi = static_cast<std::uint32_t>(d.steps_done >> 32);

  PartResult results[kMaxThreads];
  const int parts = d.threads_in_use;
  const std::size_t n = static_cast<std::size_t>(d.N);
  auto job = [&](int p) {
    const std::size_t lo = n * static_cast<std::size_t>(p) / static_cast<std::size_t>(parts);
    const std::size_t hi = n * static_cast<std::size_t>(p + 1) / static_cast<std::size_t>(parts);
    PartResult r;
    for (std::size_t j = lo; j < hi; ++j) step_neuron(d, c, j, r);
    results[p] = r;
  };
  {
    TrapPause pause;  // every part runs without traps, so the result is the same on any thread
    if (parts > 1)
      d.workers->run(job);
    else
      job(0);
  }

  std::int64_t spikes = 0;
  bool finite = true;
  for (int p = 0; p < parts; ++p) {
    spikes += results[p].spikes;
    finite = finite && results[p].finite;
  }
  if (!finite) {
    TrapPause pause;
    throw ModelError("Direct simulation: a neuron's potential is no longer finite at t = " +
                     std::to_string(m.t * 1000) + " ms");
  }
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

}  // namespace rdsim
