#include "network/SynapticNoise.h"

#include <cmath>

#include "model/AccuracyNotes.h"
#include "model/Synapses.h"

namespace rdsim::net {

PopulationMeans population_means(const Model& m) {
  double w = 0, G = 0, V = 0;
  if (m.step_count >= 1 && m.dts > 0) {
    for (int i = 1; i <= m.Nts; ++i) {
      if (!(i * m.dts > m.t_ref)) continue;
      w += m.ro[i];
      G += m.ro[i] * m.g_ph[i];
      V += m.ro[i] * m.V[i];
    }
  }
  if (w > 0) return {G / w, V / w};
  const SynapticDrive d = synaptic_drive(m.syn, m.Square);
  return {m.C_membr / m.tau_m + d.G + d.Gb, m.Vrest};
}

namespace {

// The rise is sqrt(r)/(1 + kCrossover*r) of |zeta(1/2)| times the spread, r = tau_s/tau_eff: the
// first order above for fast synapses, and falling as 1/sqrt(r) for slow ones, whose fluctuation
// is quasi-static (a slow conductance spreads the neurons' potentials without driving them
// across the threshold). The crossover r = 1/2 is the one the validation report's networks
// agree with.
constexpr double kCrossover = 2;

}  // namespace

SynapseNoise synapse_noise(const Model& m, const PopulationMeans& mu, double f_Hz,
                           const SynapseParams& s) {
  if (!(f_Hz > 0) || !(mu.mu_G > 0)) return {};
  const double E = s.E_mV / 1000, tau_s = s.tau_ms / 1000;
  const double B = receptor_entry(s.receptor).blocked ? mg_block(mu.mu_V) : 1.0;
  const double g = B * s.g_nS * 1e-6 / m.Square;  // mS/cm²
  const double U = g * (E - mu.mu_V) / mu.mu_G;
  const double tau_eff = m.C_membr / mu.mu_G;
  const double s2 = f_Hz * (U * tau_s) * (U * tau_s) / (2 * (tau_s + tau_eff));
  const double r = tau_s / tau_eff;
  return {s2, s2 * std::sqrt(r) / (1 + kCrossover * r)};
}

void set_synaptic_noise(Network& net, const NetworkRun& run, std::size_t i, int k) {
  Model& m = net.populations[i].model;
  if (m.hazard != HazardForm::Refined || m.synaptic_noise != SynapticNoise::Diffusion) {
    m.sgm2_syn = 0;
    m.syn_shift2 = 0;
    return;
  }
  if (k <= 1) {
    m.syn_G_sum = 0;
    m.syn_G_steps = 0;
  }
  const PopulationMeans mu = population_means(m);
  m.syn_G_sum += mu.mu_G;
  ++m.syn_G_steps;
  SynapseNoise sum;
  const auto add = [&sum](const SynapseNoise& o) {
    sum.s2 += o.s2;
    sum.shift2 += o.shift2;
  };
  for (int at = run.onto_proj_at[i]; at < run.onto_proj_at[i + 1]; ++at) {
    const std::size_t j = static_cast<std::size_t>(run.onto_proj[static_cast<std::size_t>(at)]);
    const Projection& p = net.projections[j];
    add(synapse_noise(m, mu, p.syn.K * arriving_flux(run, run.density, p, j, k), p.syn));
  }
  const double t_ms = (k - 1) * net.dt * 1000;  // as the step's conductances take it
  for (int at = run.onto_in_at[i]; at < run.onto_in_at[i + 1]; ++at) {
    const Input& in = net.inputs[static_cast<std::size_t>(run.onto_in[static_cast<std::size_t>(at)])];
    add(synapse_noise(m, mu, in.syn.K * rate_at(in.rate, t_ms), in.syn));
  }
  // The potential's spread follows its stationary value with the membrane's time constant over
  // 2 (the variance of a membrane whose input's strength changes): relaxed exactly over the
  // step from the last step's, from none at the start of the run.
  const double a = std::exp(-2 * net.dt * mu.mu_G / m.C_membr);
  const double s2_before = k <= 1 ? 0.0 : m.sgm2_syn;
  const double shift2_before = k <= 1 ? 0.0 : m.syn_shift2;
  const double shift2 = kZetaHalf * sum.shift2;
  m.sgm2_syn = sum.s2 + (s2_before - sum.s2) * a;
  m.syn_shift2 = shift2 + (shift2_before - shift2) * a;
}

std::vector<std::string> network_accuracy_notes(const Network& net) {
  std::vector<std::string> notes;
  for (std::size_t i = 0; i < net.populations.size(); ++i) {
    const Population& pop = net.populations[i];
    for (const std::string& n : accuracy_notes(pop.model)) notes.push_back(pop.name + ": " + n);
    if (pop.model.hazard != HazardForm::Refined ||
        pop.model.synaptic_noise != SynapticNoise::Diffusion)
      continue;
    // The run's mean conductance: the last step's would follow the phase of an oscillation.
    const double mu_G = pop.model.syn_G_steps > 0
                            ? pop.model.syn_G_sum / static_cast<double>(pop.model.syn_G_steps)
                            : population_means(pop.model).mu_G;
    const double tau_eff_ms = 1000 * pop.model.C_membr / mu_G;
    const auto check = [&](const std::string& name, const SynapseParams& s) {
      if (s.tau_ms > tau_eff_ms)
        notes.push_back(pop.name + ": the synaptic noise of " + name + " (tau " +
                        std::to_string(s.tau_ms).substr(0, 5) +
                        " ms) decays slower than the membrane's effective time constant (" +
                        std::to_string(tau_eff_ms).substr(0, 5) +
                        " ms): its fluctuation is quasi-static, where the diffusion noise is "
                        "outside its accuracy (up to +25 % at high conductance); compare with the "
                        "sparse direct simulation.");
    };
    for (const Projection& p : net.projections)
      if (static_cast<std::size_t>(p.post) == i) check(p.name, p.syn);
    for (const Input& in : net.inputs)
      if (static_cast<std::size_t>(in.post) == i) check(in.name, in.syn);
  }
  return notes;
}

std::vector<std::string> network_unused_setting_notes(const Network& net) {
  std::vector<std::string> notes;
  for (const Population& pop : net.populations)
    for (const std::string& n : unused_setting_notes(pop.model, RunOf::Population))
      notes.push_back(pop.name + ": " + n);
  return notes;
}

}  // namespace rdsim::net
