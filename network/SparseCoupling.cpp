#include "network/SparseCoupling.h"

#include <Random123/philox.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "model/direct/Direct.h"
#include "model/direct/PhiloxLanes.h"

namespace rdsim::net {

namespace {

using Philox = r123::Philox4x32;

// Streams of the draws, kept apart by the counter's last word.
constexpr std::uint32_t kPartnerStream = 1;
constexpr std::uint32_t kInputStream = 2;
constexpr std::uint32_t kProbabilityStream = 3;

// Low half first, so both halves of the seed take part in the key.
Philox::key_type key_of(std::uint64_t seed) {
  return {{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)}};
}

// Four 32-bit draws of counter (a, b, c, stream).
Philox::ctr_type draw4(const Philox::key_type& key, std::uint32_t a, std::uint32_t b,
                       std::uint32_t c, std::uint32_t stream) {
  const Philox::ctr_type ctr = {{a, b, c, stream}};
  return Philox()(ctr, key);
}

// Words 0 and 1 of draw4(key, a, b0 + i, c, stream) for i = 0..count-1: the rounds of
// Random123's Philox4x32-10 written over neurons, which the compiler takes several at a time.
constexpr int kDrawBlock = 64;
void draw_words(const Philox::key_type& key, std::uint32_t a, std::uint32_t b0, int count,
                std::uint32_t c, std::uint32_t stream, std::uint32_t* __restrict w0,
                std::uint32_t* __restrict w1) {
  const lanes::PhiloxKeys keys = lanes::philox_keys(key.v[0], key.v[1]);
  for (int i = 0; i < count; ++i) {
    std::uint32_t x0 = a, x1 = b0 + static_cast<std::uint32_t>(i), x2 = c, x3 = stream;
    lanes::philox_rounds(keys, x0, x1, x2, x3);
    w0[i] = x0;
    w1[i] = x1;
  }
}

// A uniform integer in 0..n-1 from a 32-bit draw (n < 2^31).
std::uint32_t below(std::uint32_t r, std::uint32_t n) {
  // Scales by the high half of the product instead of a remainder: r = 0x80000000 with n = 10
  // gives 5, and the largest r gives n - 1.
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(r) * n) >> 32);
}

// A Poisson count of mean lambda: inversion of a uniform in (0, 1) for small means, the rounded
// normal approximation (clipped at 0) above kInversionUpTo. The count stays a double: a mean of
// 1e10 spikes in a step (K = 1e13 trains) is beyond any integer type worth its cost.
constexpr double kInversionUpTo = 30;
constexpr int kMostInverted = 1000;  // the inversion gives at most this count
static_assert(kTabledCounts <= kMostInverted);

// A uniform in (0, 1) of a 32-bit draw.
double open_uniform(std::uint32_t r) { return (static_cast<double>(r) + 0.5) * 0x1p-32; }

// The inversion's table of the step (SparseInput::cdf), summed as inversion_count goes on past
// it.
void tabulate_inversion(SparseInput& in) {
  double p = in.exp_minus_lambda;
  double cdf = p;
  in.cdf[0] = cdf;
  for (int n = 1; n < kTabledCounts; ++n) {
    p *= in.lambda / n;
    cdf += p;
    in.cdf[static_cast<std::size_t>(n)] = cdf;
  }
  in.last_term = p;
  const double top = open_uniform(0xffffffffu);
  in.reach = kTabledCounts;
  for (int n = 0; n < kTabledCounts; ++n)
    if (in.cdf[static_cast<std::size_t>(n)] >= top) {
      in.reach = n + 1;
      break;
    }
}

// The smallest count n whose P(count <= n) reaches v, at most kMostInverted, of uniforms
// v[0..count-1]. The sums never fall, so within the table that count is the number of sums below
// v: counted over the neurons together, without a branch that the random v would mispredict.
void inversion_counts(const SparseInput& in, const double* __restrict v, int count,
                      double* __restrict n) {
  for (int i = 0; i < count; ++i) n[i] = 0;
  for (int t = 0; t < in.reach; ++t) {
    const double cdf = in.cdf[static_cast<std::size_t>(t)];
    for (int i = 0; i < count; ++i) n[i] += v[i] > cdf ? 1.0 : 0.0;
  }
  if (in.reach < kTabledCounts) return;
  for (int i = 0; i < count; ++i) {
    if (n[i] < kTabledCounts) continue;
    // Past the table: the sum goes on term by term.
    int m = kTabledCounts - 1;
    double p = in.last_term;
    double cdf = in.cdf[static_cast<std::size_t>(m)];
    while (v[i] > cdf && m < kMostInverted) {
      ++m;
      p *= in.lambda / m;
      cdf += p;
    }
    n[i] = m;
  }
}

// sqrt_lambda = sqrt(lambda), the same for every neuron of a step, is taken once.
double normal_count(double lambda, double sqrt_lambda, double u1, double u2) {
  const double z = std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  const double x = std::round(lambda + sqrt_lambda * z);
  return x < 0 ? 0 : x;
}

// K as a message shows it, whole or not, of any size.
std::string k_text(double K) {
  std::ostringstream s;
  s.precision(10);
  s << K;
  return s.str();
}

// Exactly K partners of each post neuron j, without replacement (Floyd's sampling) among the
// n_pre presynaptic neurons, or among the others than j itself (no_self: candidate c stands for
// neuron c, or c + 1 from j on).
void draw_in_degree(const Philox::key_type& key, std::uint32_t q, int K, int n_pre, int n_post,
                    bool no_self, std::vector<std::int32_t>& pre_of,
                    std::vector<std::int64_t>& post_first) {
  const int candidates = n_pre - (no_self ? 1 : 0);
  pre_of.assign(static_cast<std::size_t>(n_post) * K, 0);
  post_first.resize(static_cast<std::size_t>(n_post) + 1);
  std::vector<char> taken(static_cast<std::size_t>(candidates > 0 ? candidates : 0), 0);
  for (int j = 0; j < n_post; ++j) {
    post_first[static_cast<std::size_t>(j)] = static_cast<std::int64_t>(j) * K;
    std::int32_t* chosen = pre_of.data() + static_cast<std::size_t>(j) * K;
    int n = 0;
    for (int t = candidates - K; t < candidates; ++t) {
      const Philox::ctr_type r = draw4(key, q, static_cast<std::uint32_t>(j),
                                       static_cast<std::uint32_t>(t), kPartnerStream);
      auto pick = static_cast<std::int32_t>(below(r.v[0], static_cast<std::uint32_t>(t + 1)));
      if (taken[static_cast<std::size_t>(pick)]) pick = t;
      taken[static_cast<std::size_t>(pick)] = 1;
      chosen[n++] = pick;
    }
    for (int m = 0; m < n; ++m) {
      taken[static_cast<std::size_t>(chosen[m])] = 0;
      if (no_self && chosen[m] >= j) ++chosen[m];
    }
  }
  post_first[static_cast<std::size_t>(n_post)] = static_cast<std::int64_t>(n_post) * K;
}

// Each presynaptic neuron a partner of post neuron j independently with probability p (not j
// itself when no_self): the gaps between partners are geometric, so a neuron costs draws in
// proportion to its partners, not to n_pre. Post neuron j's draws are its own counters, so the
// network is the same whatever order or thread draws it.
void draw_by_probability(const Philox::key_type& key, std::uint32_t q, double p, int n_pre,
                         int n_post, bool no_self, std::vector<std::int32_t>& pre_of,
                         std::vector<std::int64_t>& post_first) {
  pre_of.clear();
  pre_of.reserve(static_cast<std::size_t>(std::ceil(p * n_pre * n_post * 1.01 + 64)));
  post_first.assign(static_cast<std::size_t>(n_post) + 1, 0);
  const double log_q = std::log1p(-p);  // -inf for p = 1: every gap 0
  for (int j = 0; j < n_post; ++j) {
    post_first[static_cast<std::size_t>(j)] = static_cast<std::int64_t>(pre_of.size());
    if (p <= 0) continue;
    std::uint32_t call = 0;
    int used = 4;
    Philox::ctr_type r{};
    const auto uniform = [&]() {  // in (0, 1), 53 bits from two words
      if (used == 4) {
        r = draw4(key, q, static_cast<std::uint32_t>(j), call++, kProbabilityStream);
        used = 0;
      }
      const std::uint64_t hi = r.v[used], lo = r.v[used + 1];
      used += 2;
      return (static_cast<double>(((hi << 32) | lo) >> 11) + 0.5) * 0x1p-53;
    };
    for (double i = -1;;) {
      // the next partner lies a geometric number of failures further on
      const double gap = p >= 1 ? 0 : std::floor(std::log(uniform()) / log_q);
      i += gap + 1;
      if (i >= n_pre) break;
      const auto pre = static_cast<std::int32_t>(i);
      if (no_self && pre == j) continue;
      pre_of.push_back(pre);
    }
  }
  post_first[static_cast<std::size_t>(n_post)] = static_cast<std::int64_t>(pre_of.size());
}

}  // namespace

std::string sparse_problem(const Network& net, const std::vector<int>& shares) {
  for (const Projection& p : net.projections) {
    if (p.connectivity == Connectivity::Probability) continue;  // any p of 0..1 can be drawn
    const double K = p.syn.K;
    if (K != std::floor(K))
      return "projection " + p.name + ": sparse coupling needs a whole K, not " + k_text(K);
    const bool no_self = excludes_self(p);
    const int n_pre = shares[static_cast<std::size_t>(p.pre)] - (no_self ? 1 : 0);
    // compared as doubles: K may be far beyond any integer type
    if (K > n_pre)
      return "projection " + p.name + ": K = " + k_text(K) + " is more than the " +
             std::to_string(n_pre) +
             (no_self ? " other direct neurons of its population " : " direct neurons of its presynaptic population ") +
             net.populations[static_cast<std::size_t>(p.pre)].name +
             (no_self ? " (no self-connections)" : "");
  }
  return "";
}

void sparse_start(SparseCoupling& c, const Network& net, const std::vector<DirectSim*>& sims,
                  const std::vector<int>& slot_proj, const std::vector<int>& slot_in,
                  std::uint64_t seed) {
  c.seed = seed;
  c.projections.clear();
  c.inputs.clear();
  const Philox::key_type key = key_of(seed);
  const double dt = net.dt;
  for (std::size_t q = 0; q < net.projections.size(); ++q) {
    const Projection& p = net.projections[q];
    SparseProjection sp;
    sp.pre = p.pre;
    sp.post = p.post;
    sp.slot = slot_proj[q];
    sp.D = delay_steps(p.delay_ms, dt);
    sp.g = p.syn.g_nS;
    sp.decay = std::exp(-dt / (p.syn.tau_ms / 1000));
    const int n_pre = sims[static_cast<std::size_t>(p.pre)]->N;
    const int n_post = sims[static_cast<std::size_t>(p.post)]->N;
    // Partners of each post neuron, as (pre, post): post_first[j] .. post_first[j+1] in pre_of.
    std::vector<std::int32_t> pre_of;
    std::vector<std::int64_t> post_first;
    if (p.connectivity == Connectivity::Probability)
      draw_by_probability(key, static_cast<std::uint32_t>(q), p.p, n_pre, n_post, excludes_self(p),
                          pre_of, post_first);
    else
      draw_in_degree(key, static_cast<std::uint32_t>(q), static_cast<int>(p.syn.K), n_pre, n_post,
                     excludes_self(p), pre_of, post_first);
    // By presynaptic neuron.
    sp.first.assign(static_cast<std::size_t>(n_pre) + 1, 0);
    for (std::int32_t i : pre_of) ++sp.first[static_cast<std::size_t>(i) + 1];
    for (int i = 0; i < n_pre; ++i) sp.first[static_cast<std::size_t>(i) + 1] += sp.first[static_cast<std::size_t>(i)];
    sp.targets.assign(pre_of.size(), 0);
    std::vector<std::int64_t> fill(sp.first.begin(), sp.first.end() - 1);
    for (int j = 0; j < n_post; ++j)
      for (std::int64_t e = post_first[static_cast<std::size_t>(j)];
           e < post_first[static_cast<std::size_t>(j) + 1]; ++e) {
        const std::int32_t i = pre_of[static_cast<std::size_t>(e)];
        sp.targets[static_cast<std::size_t>(fill[static_cast<std::size_t>(i)]++)] = j;
      }
    sp.ring.assign(static_cast<std::size_t>(sp.D) + 1, {});
    for (auto& slot : sp.ring) slot.reserve(static_cast<std::size_t>(n_pre));
    c.projections.push_back(std::move(sp));
  }
  for (std::size_t q = 0; q < net.inputs.size(); ++q) {
    const Input& in = net.inputs[q];
    SparseInput si;
    si.post = in.post;
    si.slot = slot_in[q];
    si.index = static_cast<int>(q);
    si.g = in.syn.g_nS;
    si.K = in.syn.K;
    si.decay = std::exp(-dt / (in.syn.tau_ms / 1000));
    c.inputs.push_back(si);
  }
  // Every neuron's conductances, 0 at the start, and each synapse's mean over a step.
  for (DirectSim* d : sims) {
    d->syn_g.assign(static_cast<std::size_t>(d->syn.count) * d->N, 0);
    d->syn_g_mean.assign(static_cast<std::size_t>(d->syn.count), 1);
  }
  const auto mean_over_step = [dt](double tau_ms) {
    const double x = dt / (tau_ms / 1000);
    return -std::expm1(-x) / x;
  };
  for (std::size_t q = 0; q < c.projections.size(); ++q) {
    const SparseProjection& p = c.projections[q];
    sims[static_cast<std::size_t>(p.post)]->syn_g_mean[static_cast<std::size_t>(p.slot)] =
        mean_over_step(net.projections[q].syn.tau_ms);
  }
  for (const SparseInput& in : c.inputs)
    sims[static_cast<std::size_t>(in.post)]->syn_g_mean[static_cast<std::size_t>(in.slot)] =
        mean_over_step(net.inputs[static_cast<std::size_t>(in.index)].syn.tau_ms);
}

void sparse_step_start(SparseCoupling& c, const Network& net, int k) {
  const double t_ms = (k - 1) * net.dt * 1000;
  for (SparseInput& in : c.inputs) {
    in.lambda = in.K * rate_at(net.inputs[static_cast<std::size_t>(in.index)].rate, t_ms) * net.dt;
    in.exp_minus_lambda = in.lambda > 0 ? std::exp(-in.lambda) : 1;
    in.sqrt_lambda = in.lambda > 0 ? std::sqrt(in.lambda) : 0;
    if (!(in.lambda <= 0) && !(in.lambda > kInversionUpTo)) tabulate_inversion(in);
  }
}

void sparse_decay_and_inputs(const SparseCoupling& c, const std::vector<DirectSim*>& sims, int pop,
                             std::size_t lo, std::size_t hi, int k) {
  DirectSim& post = *sims[static_cast<std::size_t>(pop)];
  const std::size_t N = static_cast<std::size_t>(post.N);
  for (const SparseProjection& p : c.projections) {
    if (p.post != pop) continue;
    double* g = post.syn_g.data() + static_cast<std::size_t>(p.slot) * N;
    for (std::size_t j = lo; j < hi; ++j) g[j] *= p.decay;
  }
  const Philox::key_type key = key_of(c.seed);
  for (const SparseInput& in : c.inputs) {
    if (in.post != pop) continue;
    double* g = post.syn_g.data() + static_cast<std::size_t>(in.slot) * N;
    if (in.lambda <= 0) {
      for (std::size_t j = lo; j < hi; ++j) g[j] *= in.decay;
      continue;
    }
    // Neuron j's draws at step k for this input: Philox words of counters
    // (k, j, index << 16 | call, input stream), call 0, 1, ...
    const std::uint32_t counter = static_cast<std::uint32_t>(in.index) << 16;
    const bool inverted = !(in.lambda > kInversionUpTo);
    std::uint32_t w0[kDrawBlock], w1[kDrawBlock];
    for (std::size_t j0 = lo; j0 < hi; j0 += kDrawBlock) {
      const int count = static_cast<int>(std::min<std::size_t>(kDrawBlock, hi - j0));
      draw_words(key, static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(j0), count,
                 counter, kInputStream, w0, w1);
      double* gj = g + j0;
      for (int i = 0; i < count; ++i) gj[i] *= in.decay;
      if (inverted) {
        double v[kDrawBlock], n[kDrawBlock];
        for (int i = 0; i < count; ++i) v[i] = open_uniform(w0[i]);
        inversion_counts(in, v, count, n);
        for (int i = 0; i < count; ++i) gj[i] += in.g * n[i];
      } else {
        for (int i = 0; i < count; ++i)
          gj[i] += in.g * normal_count(in.lambda, in.sqrt_lambda, open_uniform(w0[i]),
                                       open_uniform(w1[i]));
      }
    }
  }
}

void sparse_deliver(SparseCoupling& c, const std::vector<DirectSim*>& sims, int k) {
  for (SparseProjection& p : c.projections) {
    DirectSim& post = *sims[static_cast<std::size_t>(p.post)];
    double* g = post.syn_g.data() + static_cast<std::size_t>(p.slot) * post.N;
    std::vector<std::int32_t>& arriving = p.ring[static_cast<std::size_t>(k % (p.D + 1))];
    for (std::int32_t i : arriving)
      for (std::int64_t e = p.first[static_cast<std::size_t>(i)];
           e < p.first[static_cast<std::size_t>(i) + 1]; ++e)
        g[p.targets[static_cast<std::size_t>(e)]] += p.g;
    arriving.clear();
  }
}

// Call it after the population's step and before its next, while d.fired still describes step k.
void sparse_after_step(SparseCoupling& c, int pop, const DirectSim& d, int k) {
  for (SparseProjection& p : c.projections) {
    if (p.pre != pop) continue;
    // The slot that step k + D will read: with D = 2, a spike of step 4 goes to slot 6 % 3 = 0 and
    // is delivered in step 6.
    std::vector<std::int32_t>& slot = p.ring[static_cast<std::size_t>((k + p.D) % (p.D + 1))];
    for (int i = 0; i < d.N; ++i)
      if (d.fired[static_cast<std::size_t>(i)]) slot.push_back(i);
  }
}

}  // namespace rdsim::net
