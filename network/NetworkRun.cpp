#include "network/NetworkRun.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <sstream>
#include <stdexcept>

#include "model/Faults.h"
#include "model/Run.h"
#include "model/RunChecks.h"
#include "network/MemoryEstimate.h"
#include "network/SynapticNoise.h"

namespace rdsim::net {

namespace {

constexpr std::uint64_t kSeedStride = 0x9E3779B97F4A7C15ull;  // populations' seeds apart
// The populations' density steps and the direct simulation's neurons go to the pool in blocks:
// about this many per thread (the neurons' of at least kMinBlock neurons).
constexpr long long kBlocksPerThread = 4;
constexpr long long kMinBlock = 1024;

// A time in s as a message shows it in ms.
std::string ms_text(double t) {
  std::ostringstream s;
  s.precision(6);
  s << t * 1000;
  return s.str();
}

// Looks at sims as well as the setting, so it is false when M is 0, and it means something only
// after prepare has rebuilt sims.
bool sparse_on(const NetworkRun& run) {
  return !run.sims.empty() && run.direct.coupling == Coupling::Sparse;
}

void reset_state(SynapticState& s, const Network& net, int ring) {
  s.s_proj.assign(net.projections.size(), 0);
  s.g_proj.assign(net.projections.size(), 0);
  s.s_in.assign(net.inputs.size(), 0);
  s.g_in.assign(net.inputs.size(), 0);
  s.history.assign(net.populations.size() * static_cast<std::size_t>(ring), 0);
}

// Runs an allocation; one that fails is refused naming the part of the run that ran out.
template <class Allocate>
void out_of_memory_names(const char* part, Allocate&& allocate) {
  try {
    allocate();
  } catch (const std::bad_alloc&) {
    throw RunRefused(std::string("The network cannot run: the memory ran out while ") + part +
                     " was being allocated");
  }
}

// Builds the layout and the synapse tables of every population; allocates everything the
// steps use.
void prepare(Network& net, NetworkRun& run) {
  const double dt = net.dt;
  int longest = 1;
  run.delay.clear();
  for (const Projection& p : net.projections) {
    run.delay.push_back(delay_steps(p.delay_ms, dt));
    longest = std::max(longest, run.delay.back());
  }
  run.ring = longest + 1;
  out_of_memory_names("the delays' history", [&] {
    reset_state(run.density, net, run.ring);
    reset_state(run.direct_side, net, run.ring);
  });

  const auto factors = [dt](const SynapseParams& s, std::vector<double>& decay,
                            std::vector<double>& gain) {
    const double tau = s.tau_ms / 1000;
    decay.push_back(std::exp(-dt / tau));
    // tau * (1 - e^(-dt/tau)) without the cancellation that makes it 0 for a tau of 1e16 ms
    gain.push_back(-tau * std::expm1(-dt / tau));
  };
  run.decay_proj.clear();
  run.gain_proj.clear();
  run.decay_in.clear();
  run.gain_in.clear();
  run.slot_proj.clear();
  run.slot_in.clear();
  for (Population& p : net.populations) p.model.syn = Synapses{};
  const auto take_slot = [&net](int post, const SynapseParams& s) {
    Synapses& syn = net.populations[static_cast<std::size_t>(post)].model.syn;
    const int k = syn.count++;
    syn.g_nS[static_cast<std::size_t>(k)] = 0;
    syn.E[static_cast<std::size_t>(k)] = s.E_mV / 1000;
    syn.blocked[static_cast<std::size_t>(k)] = receptor_entry(s.receptor).blocked;
    return k;
  };
  for (const Projection& p : net.projections) {
    factors(p.syn, run.decay_proj, run.gain_proj);
    run.slot_proj.push_back(take_slot(p.post, p.syn));
  }
  for (const Input& in : net.inputs) {
    factors(in.syn, run.decay_in, run.gain_in);
    run.slot_in.push_back(take_slot(in.post, in.syn));
  }
  // What goes onto each population, in the order of the network's lists.
  const auto onto = [P = net.populations.size()](const auto& list, std::vector<int>& items,
                                                  std::vector<int>& at) {
    at.assign(P + 1, 0);
    for (const auto& x : list) ++at[static_cast<std::size_t>(x.post) + 1];
    for (std::size_t i = 0; i < P; ++i) at[i + 1] += at[i];
    items.assign(list.size(), 0);
    std::vector<int> next(at.begin(), at.end() - 1);
    for (std::size_t j = 0; j < list.size(); ++j)
      items[static_cast<std::size_t>(next[static_cast<std::size_t>(list[j].post)]++)] =
          static_cast<int>(j);
  };
  onto(net.projections, run.onto_proj, run.onto_proj_at);
  onto(net.inputs, run.onto_in, run.onto_in_at);
  // The input under which a population's initial spread is placed: every input at the steady
  // conductance of its rate at t = 0, g K r tau.
  for (Population& p : net.populations) p.model.syn_start = p.model.syn;
  for (std::size_t j = 0; j < net.inputs.size(); ++j) {
    const Input& in = net.inputs[j];
    Synapses& start = net.populations[static_cast<std::size_t>(in.post)].model.syn_start;
    start.g_nS[static_cast<std::size_t>(run.slot_in[j])] =
        in.syn.g_nS * in.syn.K * rate_at(in.rate, 0) * in.syn.tau_ms / 1000;
  }

  // The direct simulations, one per population, each with its own seed.
  run.sims.clear();
  if (run.direct.M > 0) {
    const std::vector<int> shares = direct_shares(net, run.direct.M);
    for (std::size_t i = 0; i < net.populations.size(); ++i) {
      auto d = std::make_unique<DirectSim>();
      d->N = shares[i];
      d->seed = run.direct.seed + kSeedStride * i;
      d->threads = 1;  // its neurons are stepped on the network's pool
      d->raster_count = std::min(run.direct.raster_count, d->N);
      d->syn = net.populations[i].model.syn;
      run.sims.push_back(std::move(d));
    }
  }
  for (std::size_t i = 0; i < net.populations.size(); ++i)
    net.populations[i].model.direct = run.sims.empty() ? nullptr : run.sims[i].get();
  for (std::size_t i = 0; i < net.populations.size(); ++i) {
    Model& m = net.populations[i].model;
    m.finite_size = net.populations[i].finite_size ? net.populations[i].N : 0;
    m.finite_size_seed = run.direct.seed;
    m.finite_size_stream = static_cast<std::uint32_t>(i);
  }
  run.sim_ptrs.clear();
  for (auto& d : run.sims) run.sim_ptrs.push_back(d.get());
  run.faults.assign(net.populations.size(), nullptr);
  run.synapse_faults.assign(net.populations.size(), nullptr);
  const int threads = pool_threads_for(run.threads);
  if (!run.pool || run.pool->threads() != threads) {
    run.pool.reset();
    run.pool = std::make_unique<WorkerPool>(threads);
  }
  run.direct_tasks.clear();
  run.direct_tallies.clear();
  run.block_faults.clear();
  if (!run.sims.empty()) {
    // Blocks of neurons of every population, the pool's parts: a small population is one
    // block, a large one several, so that all of them share the threads.
    long long total = 0;
    for (const auto& d : run.sims) total += d->N;
    const long long wanted = static_cast<long long>(threads) * kBlocksPerThread;
    const long long size = std::max<long long>(kMinBlock, total / std::max(1LL, wanted));
    for (std::size_t i = 0; i < run.sims.size(); ++i) {
      const long long n = run.sims[i]->N;
      const int blocks = static_cast<int>(std::max(1LL, n / size));
      for (int b = 0; b < blocks; ++b)
        run.direct_tasks.push_back(
            {static_cast<int>(i), direct_part_bound(static_cast<std::size_t>(n), b, blocks),
             direct_part_bound(static_cast<std::size_t>(n), b + 1, blocks)});
    }
    run.direct_tallies.assign(run.direct_tasks.size(), DirectTally{});
    run.block_faults.assign(run.direct_tasks.size(), nullptr);
  }
  if (sparse_on(run))
    out_of_memory_names("the sparse partners", [&] {
      sparse_start(run.sparse, net, run.sim_ptrs, run.slot_proj, run.slot_in, run.direct.seed);
    });
}

// Projection j's synaptic variable and conductance on side s at step k, from the presynaptic
// fired flux of the step its delay reaches back to (none before the first step).
void step_projection(const Network& net, const NetworkRun& run, SynapticState& s, std::size_t j,
                     int k) {
  const Projection& p = net.projections[j];
  const double r = arriving_flux(run, s, p, j, k);
  s.s_proj[j] = s.s_proj[j] * run.decay_proj[j] + r * run.gain_proj[j];
  s.g_proj[j] = p.syn.g_nS * p.syn.K * s.s_proj[j];
}

// Input j's synaptic variable and conductance on side s, from its rate at t_ms, the start of
// the step.
void step_input(const Network& net, const NetworkRun& run, SynapticState& s, std::size_t j,
                double t_ms) {
  const Input& in = net.inputs[j];
  const double r = rate_at(in.rate, t_ms);
  s.s_in[j] = s.s_in[j] * run.decay_in[j] + r * run.gain_in[j];
  s.g_in[j] = in.syn.g_nS * in.syn.K * s.s_in[j];
}

// The density side's synaptic variables of the projections and inputs onto population i at step
// k, from the fired fluxes of the steps before, and their conductances in its Synapses. Writes
// only what belongs to population i.
void population_synapses(Network& net, NetworkRun& run, std::size_t i, int k) {
  SynapticState& s = run.density;
  Synapses& syn = net.populations[i].model.syn;
  for (int at = run.onto_proj_at[i]; at < run.onto_proj_at[i + 1]; ++at) {
    const std::size_t j = static_cast<std::size_t>(run.onto_proj[static_cast<std::size_t>(at)]);
    step_projection(net, run, s, j, k);
    syn.g_nS[static_cast<std::size_t>(run.slot_proj[j])] = s.g_proj[j];
  }
  const double t_ms = (k - 1) * net.dt * 1000;  // the start of the step
  for (int at = run.onto_in_at[i]; at < run.onto_in_at[i + 1]; ++at) {
    const std::size_t j = static_cast<std::size_t>(run.onto_in[static_cast<std::size_t>(at)]);
    step_input(net, run, s, j, t_ms);
    syn.g_nS[static_cast<std::size_t>(run.slot_in[j])] = s.g_in[j];
  }
}

// The synaptic variables of one side at step k, from the fired fluxes of the steps before.
void update_synapses(const Network& net, NetworkRun& run, SynapticState& s, int k) {
  const double t_ms = (k - 1) * net.dt * 1000;  // the start of the step
  for (std::size_t j = 0; j < net.projections.size(); ++j) step_projection(net, run, s, j, k);
  for (std::size_t j = 0; j < net.inputs.size(); ++j) step_input(net, run, s, j, t_ms);
}

// Writes one side's conductances into the Synapses of the post populations.
template <class SynapsesOf>
void apply_synapses(const Network& net, const NetworkRun& run, const SynapticState& s,
                    SynapsesOf&& syn_of) {
  // syn_of picks the target, a Model's Synapses or a direct simulation's. Plain assignment is
  // enough, since no two projections or inputs of a population share a slot.
  for (std::size_t j = 0; j < net.projections.size(); ++j)
    syn_of(net.projections[j].post).g_nS[static_cast<std::size_t>(run.slot_proj[j])] = s.g_proj[j];
  for (std::size_t j = 0; j < net.inputs.size(); ++j)
    syn_of(net.inputs[j].post).g_nS[static_cast<std::size_t>(run.slot_in[j])] = s.g_in[j];
}

// Throws the first fault of the step, if any: that of the first population whose synapses
// failed (a fault of the synapses, run.failed_population -1), else that of the first population
// whose step failed (run.failed_population says which).
void throw_first_fault(NetworkRun& run) {
  const auto first = [](const std::vector<std::exception_ptr>& faults) {
    return static_cast<std::size_t>(std::find_if(faults.begin(), faults.end(),
                                                 [](const std::exception_ptr& f) { return !!f; }) -
                                    faults.begin());
  };
  const std::size_t in_synapses = first(run.synapse_faults), in_step = first(run.faults);
  if (in_synapses == run.synapse_faults.size() && in_step == run.faults.size()) return;
  const bool synapses = in_synapses < run.synapse_faults.size();
  const std::exception_ptr e = synapses ? run.synapse_faults[in_synapses] : run.faults[in_step];
  for (auto& f : run.synapse_faults) f = nullptr;
  for (auto& f : run.faults) f = nullptr;
  run.failed_population = synapses ? -1 : static_cast<int>(in_step);
  std::rethrow_exception(e);
}

// The density steps of every population, on the pool, each after its synapses and synaptic
// noise: each reads the fired fluxes of earlier steps and writes its own Model, synaptic
// variables and history slot only, so the order does not matter. Every population takes its
// step even when another one's fails, so what a fault leaves is the same on any number of
// threads. Each population's fired flux goes into the history by the thread that stepped it,
// while its Model is in that thread's caches.
void density_steps(Network& net, NetworkRun& run, int k) {
  const int P = static_cast<int>(net.populations.size());
  const std::size_t ring = static_cast<std::size_t>(run.ring);
  const std::size_t now = static_cast<std::size_t>(k % run.ring);
  // Blocks of populations, a few per thread: the threads that run take the blocks of one that
  // lost its core.
  const int T = static_cast<int>(std::min<long long>(P, run.pool->threads() * kBlocksPerThread));
  auto share = [&](int t) {
    const int hi = static_cast<int>(static_cast<long long>(P) * (t + 1) / T);
    // The population in progress, read again after a fault's jump: kept in memory.
    std::atomic<int> at{static_cast<int>(static_cast<long long>(P) * t / T)};
    // Whether the population in progress is in its synapses, read again after a fault's jump.
    std::atomic<bool> in_synapses{false};
    while (at.load(std::memory_order_relaxed) < hi) {
      try {
        run_trapped([&] {
          for (int i = at.load(std::memory_order_relaxed); i < hi;
               at.store(++i, std::memory_order_relaxed)) {
            const std::size_t u = static_cast<std::size_t>(i);
            if (i + 1 < hi) prefetch_profiles(net.populations[u + 1].model);
            Model& m = net.populations[u].model;
            in_synapses.store(true, std::memory_order_relaxed);
            population_synapses(net, run, u, k);
            set_synaptic_noise(net, run, u, k);
            in_synapses.store(false, std::memory_order_relaxed);
            advance_density(m);
            run.density.history[u * ring + now] = m.nu_fired;
          }
        });
      } catch (...) {
        const int i = at.load(std::memory_order_relaxed);
        (in_synapses.load(std::memory_order_relaxed) ? run.synapse_faults
                                                     : run.faults)[static_cast<std::size_t>(i)] =
            std::current_exception();
        in_synapses.store(false, std::memory_order_relaxed);
        at.store(i + 1, std::memory_order_relaxed);
      }
    }
  };
  run.pool->run(T, share);
  throw_first_fault(run);
}

// Sparse coupling's conductances before step k: the decay and the Poisson input of every block of
// neurons on the pool, each block with traps on as on the calling thread; then the projections'
// spikes that arrive, on this thread. A fault of a block ends the run as one in the synapses.
void sparse_inputs(const Network& net, NetworkRun& run, int k) {
  sparse_step_start(run.sparse, net, k);
  auto block = [&](int b) {
    const NetworkRun::DirectTask& task = run.direct_tasks[static_cast<std::size_t>(b)];
    try {
      run_trapped([&] {
        sparse_decay_and_inputs(run.sparse, run.sim_ptrs, task.population, task.lo, task.hi, k);
      });
    } catch (...) {
      run.block_faults[static_cast<std::size_t>(b)] = std::current_exception();
    }
  };
  run.pool->run(static_cast<int>(run.direct_tasks.size()), block);
  for (std::exception_ptr& f : run.block_faults) {
    if (!f) continue;
    std::exception_ptr e = f;
    for (auto& g : run.block_faults) g = nullptr;
    std::rethrow_exception(e);
  }
  sparse_deliver(run.sparse, run.sim_ptrs, k);
}

// The direct simulations' steps: the start of each on this thread, their neurons in blocks on
// the pool, the end of each on this thread.
void direct_steps(Network& net, NetworkRun& run) {
  const std::size_t P = net.populations.size();
  for (std::size_t i = 0; i < P; ++i) {
    run.failed_population = static_cast<int>(i);
    direct_step_begin(*run.sims[i], net.populations[i].model);
  }
  run.failed_population = -1;
  auto block = [&](int b) {
    const NetworkRun::DirectTask& task = run.direct_tasks[static_cast<std::size_t>(b)];
    const std::size_t p = static_cast<std::size_t>(task.population);
    run.direct_tallies[static_cast<std::size_t>(b)] =
        direct_step_neurons(*run.sims[p], net.populations[p].model, task.lo, task.hi);
  };
  {
    TrapPause pause;  // as a direct simulation's own parts, without traps on any thread
    run.pool->run(static_cast<int>(run.direct_tasks.size()), block);
  }
  std::size_t b = 0;
  for (std::size_t i = 0; i < P; ++i) {
    const std::size_t first = b;
    while (b < run.direct_tasks.size() &&
           static_cast<std::size_t>(run.direct_tasks[b].population) == i)
      ++b;
    run.failed_population = static_cast<int>(i);
    direct_step_end(*run.sims[i], net.populations[i].model,
                    sum_tallies(run.direct_tallies.data() + first, static_cast<int>(b - first)));
  }
  run.failed_population = -1;
}

void network_steps(Network& net, NetworkRun& run, NetworkObserver* observer) {
  const std::size_t P = net.populations.size();
  for (std::size_t i = 0; i < P; ++i) {
    run.failed_population = static_cast<int>(i);
    start_steps(net.populations[i].model);  // refuses a dt wider than the population's cells
  }
  run.failed_population = -1;
  if (run.n_steps < 1) {
    TrapPause pause;
    throw RunRefused(std::string(kRunCannotStart) + ": t_end = " + ms_text(net.t_end) +
                     " ms is shorter than one step, dt = " + ms_text(net.dt) +
                     " ms, so the network would take no step.\nSet t_end to at least dt.");
  }
  run.step_count = 0;
  run.t = 0;
  do {
    const int k = run.step_count + 1;
    if (sparse_on(run)) {
      sparse_inputs(net, run, k);
    } else if (!run.sims.empty()) {
      update_synapses(net, run, run.direct_side, k);
      apply_synapses(net, run, run.direct_side,
                     [&run](int p) -> Synapses& { return run.sims[static_cast<std::size_t>(p)]->syn; });
    }
    density_steps(net, run, k);
    if (!run.sims.empty()) direct_steps(net, run);
    for (std::size_t i = 0; i < P; ++i) {
      const std::size_t at = i * static_cast<std::size_t>(run.ring) +
                             static_cast<std::size_t>(k % run.ring);
      if (!run.sims.empty()) run.direct_side.history[at] = run.sims[i]->nu_direct;
      if (sparse_on(run)) sparse_after_step(run.sparse, static_cast<int>(i), *run.sims[i], k);
    }
    run.failed_population = -1;
    run.step_count = k;
    run.t = net.populations.front().model.t;
    if (observer != nullptr) {
      TrapPause pause;
      observer->step_done(net, run);
    }
    if (run.stop.requested.load()) {
      run.stopped = true;
      break;
    }
  } while (run.step_count < run.n_steps);
}

}  // namespace

// With N = 8000 and 2000, M = 1000 gives 800 and 200. The shares need not add up to M: N = 9900
// and 100 with M = 10 round to 10 and 0, and the 0 is raised to 1. The cap of 2e9 keeps the cast
// within int.
std::vector<int> direct_shares(const Network& net, int M) {
  double total = 0;
  for (const Population& p : net.populations) total += p.N;
  std::vector<int> out;
  for (const Population& p : net.populations) {
    const double share = total > 0 ? std::round(M * (p.N / total)) : 0;
    out.push_back(share < 1 ? 1 : static_cast<int>(std::min(share, 2e9)));
  }
  return out;
}

void run_network(Network& net, NetworkRun& run, NetworkObserver* observer) {
  update_mean_in_degrees(net);  // the presynaptic N may have changed since the projection was made
  const std::vector<std::string> problems = network_problems(net);
  if (!problems.empty()) {
    std::string text = "The network cannot run:";
    for (const std::string& p : problems) text += "\n  " + p;
    throw RunRefused(text);
  }
  if (run.direct.M > 0 && run.direct.coupling == Coupling::Sparse) {
    const std::string problem = sparse_problem(net, direct_shares(net, run.direct.M));
    if (!problem.empty()) throw RunRefused("The network cannot run: " + problem);
  }
  if (const std::string memory = run_memory_problem(run_memory(net, run.direct), available_memory());
      !memory.empty())
    throw RunRefused("The network cannot run: " + memory);
  run.stopped = false;
  run.failed_population = -1;
  run.stop.requested.store(false);
  run.n_steps = steps_for(net.t_end, net.dt);
  for (Population& p : net.populations) {
    p.model.dt = net.dt;
    p.model.t_end = net.t_end;
    p.model.n_steps = run.n_steps;
    p.model.hooks = nullptr;
  }
  // The populations' Models point at the run's direct simulations only while it runs.
  struct Detach {
    Network& net;
    ~Detach() {
      for (Population& p : net.populations) p.model.direct = nullptr;
    }
  } detach{net};
  prepare(net, run);
  try {
    out_of_memory_names("the direct simulation or a recorder",
                        [&] { run_trapped([&] { network_steps(net, run, observer); }); });
  } catch (const FloatingPointFault& f) {
    if (f.located()) throw;
    if (run.failed_population >= 0) {
      const Model& m = net.populations[static_cast<std::size_t>(run.failed_population)].model;
      if (m.step_count > 0) throw FloatingPointFault(f.fault(), m.t, m.step_count);
      throw FloatingPointFault(f.fault(), 0, 0);
    }
    // In the synapses of the step in progress.
    const int k = run.step_count + 1;
    throw FloatingPointFault(f.fault(), k * net.dt, k);
  }
}

void request_stop(NetworkRun& run) noexcept { run.stop.requested.store(true); }

}  // namespace rdsim::net
