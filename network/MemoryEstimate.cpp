#include "network/MemoryEstimate.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "model/direct/Direct.h"

namespace rdsim::net {

namespace {

// A direct neuron's state (potential, six gates, age, flags, counts) and its slot in the
// spike ring, beside its conductances.
constexpr double kDirectNeuronBytes = 96;

}  // namespace

RunMemory run_memory(const Network& net, const DirectNetworkSettings& direct) {
  RunMemory m;
  const double P = static_cast<double>(net.populations.size());
  int longest = 1;
  for (const Projection& p : net.projections) longest = std::max(longest, delay_steps(p.delay_ms, net.dt));
  const double ring = longest + 1.0;
  m.history = 2 * P * ring * sizeof(double);
  if (direct.M <= 0) return m;
  const std::vector<int> shares = direct_shares(net, direct.M);
  std::vector<double> synapses(net.populations.size(), 0);
  for (const Projection& p : net.projections) synapses[static_cast<std::size_t>(p.post)] += 1;
  for (const Input& in : net.inputs) synapses[static_cast<std::size_t>(in.post)] += 1;
  for (std::size_t i = 0; i < shares.size(); ++i)
    m.direct += shares[i] * (kDirectNeuronBytes + synapses[i] * sizeof(double));
  if (direct.coupling != Coupling::Sparse) return m;
  for (const Projection& p : net.projections) {
    const double n_pre = shares[static_cast<std::size_t>(p.pre)];
    const double n_post = shares[static_cast<std::size_t>(p.post)];
    const double K = p.connectivity == Connectivity::Probability
                         ? p.p * n_pre
                         : p.syn.K;
    const double D = delay_steps(p.delay_ms, net.dt);
    // partners drawn by post neuron and held by pre neuron (4 bytes each, twice), the offsets
    // of both, and a ring of D+1 lists that each may hold every pre neuron
    m.partners += n_post * K * 8 + (n_pre + n_post + 2) * 8 * 2 + (D + 1) * n_pre * 4;
  }
  return m;
}

double populations_memory(double populations) {
  // a model while it is set up and its copy in the network
  return populations * 2 * static_cast<double>(sizeof(Population));
}

double available_memory() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  double kB = 0;
  std::string unit;
  while (in >> key >> kB >> unit)
    if (key == "MemAvailable:") return kB * 1024;
  return 0;
}

std::string memory_text(double bytes) {
  char buf[48];
  if (bytes >= 1e9)
    std::snprintf(buf, sizeof buf, "%.3g GB", bytes / 1e9);
  else
    std::snprintf(buf, sizeof buf, "%.3g MB", bytes / 1e6);
  return buf;
}

std::string memory_problem(double need, const std::string& parts, double available) {
  if (available <= 0 || need <= available) return "";
  return "it would need about " + memory_text(need) + " of memory (" + parts + "), more than the " +
         memory_text(available) + " available";
}

std::string run_memory_problem(const RunMemory& m, double available) {
  std::string parts = "delays' history " + memory_text(m.history);
  if (m.direct > 0) parts += ", direct simulation " + memory_text(m.direct);
  if (m.partners > 0) parts += ", sparse partners " + memory_text(m.partners);
  return memory_problem(m.total(), parts, available);
}

}  // namespace rdsim::net
