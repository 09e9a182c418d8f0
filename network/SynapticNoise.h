// The voltage noise that a population's synaptic input adds to the refined hazard (a
// population's "synaptic_noise": "diffusion"): each projection and input onto it is Poisson
// conductance input of rate f_s = K * r_pre with jumps g_s decaying with tau_s, and in the
// diffusion approximation it spreads the potential by
//   sigma_s² = f_s * (U_s * tau_s)² / (2 * (tau_s + tau_eff)),
//   U_s = g_s * (E_s - mu_V) / mu_G,  tau_eff = C_membr / mu_G,
// mu_G the population's mean total conductance (leak included) and mu_V its mean potential,
// both weighted by the density over the cells past t_ref. The hazard's variance is then
// (sgm_V/sqrt(k))² + sum_s sigma_s².
// The noise is not white: it has the synapse's correlation time tau_s, and a membrane driven by
// filtered noise meets a threshold higher by |zeta(1/2)| * sqrt(tau_s/tau_eff) times that
// noise's spread, to first order in sqrt(tau_s/tau_eff). With r = tau_s/tau_eff each cell's
// distance to its threshold is lowered by shift2/sigma, sigma the cell's spread and
//   shift2 = |zeta(1/2)| * sum_s sigma_s² * sqrt(r)/(1 + 2 r)
// (Model::syn_shift2): that first order for fast synapses, falling as 1/sqrt(r) where the
// fluctuation is quasi-static (tau_s much longer than tau_eff), where the diffusion formula is
// outside its accuracy all the same.
// Both are the stationary values of input held at the step's rates; the potential's spread
// follows them with the time constant tau_eff/2, so that each step relaxes them exactly
// towards those values (from 0 at the start of a run): an input that oscillates faster than
// the membrane spreads the potentials by its mean, not by its phase.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "network/NetworkRun.h"

namespace rdsim::net {

// The mean total conductance (mS/cm²) and the mean potential (V) of a population's neurons past
// t_ref, weighted by the density; at rest (C_membr/tau_m plus the synapses of the step, Vrest)
// before its profiles exist or where no density lies past t_ref.
struct PopulationMeans {
  double mu_G, mu_V;
};
[[nodiscard]] PopulationMeans population_means(const Model& m);

// |zeta(1/2)|: the threshold's rise under filtered noise per sqrt(tau_s/tau_eff) and spread, to
// first order in sqrt(tau_s/tau_eff).
inline constexpr double kZetaHalf = 1.4603545088095868;

// One synapse's share of a population's noise: sigma_s², and sigma_s² times the rise's factor
// sqrt(r)/(1 + 2 r) (without |zeta(1/2)|).
struct SynapseNoise {
  double s2 = 0, shift2 = 0;
};
// The share of a synapse s onto a population of Model m with the means mu, its presynaptic
// spikes arriving at f_Hz in all (K times the presynaptic rate).
[[nodiscard]] SynapseNoise synapse_noise(const Model& m, const PopulationMeans& mu, double f_Hz,
                                         const SynapseParams& s);

// Relaxes population i's Model::sgm2_syn and syn_shift2 over step k towards their values at the
// presynaptic rates the step's conductances take (0 for a population without synaptic noise or without the refined
// hazard), and adds the step's mu_G to the run's mean. The shares are summed in the network's
// order: the projections onto i as the network lists them, then its inputs. Reads the other
// populations' fired fluxes of earlier steps only, and writes population i's Model only.
void set_synaptic_noise(Network& net, const NetworkRun& run, std::size_t i, int k);

// The accuracy notes of a network run's end, each led by its population ("E: ..."): those of
// every population's Model (model/AccuracyNotes.h), and, with synaptic noise, a synapse whose
// decay is longer than the population's effective time constant over the run (C_membr over the
// run's mean mu_G), where the fluctuation is quasi-static and the diffusion formula outside its
// accuracy.
[[nodiscard]] std::vector<std::string> network_accuracy_notes(const Network& net);

// The settings of every population that its run leaves without effect (model/AccuracyNotes.h),
// each led by its population ("E: ...").
[[nodiscard]] std::vector<std::string> network_unused_setting_notes(const Network& net);

}  // namespace rdsim::net
