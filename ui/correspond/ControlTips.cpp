#include "ui/correspond/ControlTips.h"

namespace rdsim {

const char* control_tip(Ctl c) {
  switch (c) {
    case Ctl::dt: return "Time step of the model, in ms (> 0)";
    case Ctl::t_end: return "Length of a run, in ms: t_end/dt steps, at most 100 000";
    case Ctl::I_ind: return "Amplitude of the injected current, in pA. Double-click: 0";
    case Ctl::nu_ind:
      return "Frequency of the stimulus, in Hz: 0 constant, > 0 a sine (a pulse train when t_ind < 5 ms), "
             "< 0 a sine of rising frequency";
    case Ctl::t_ind: return "How long the stimulus is on from t = 0, in ms; for a pulse train the length of a pulse";
    case Ctl::Square: return "Membrane area, in 10⁻⁵ cm² (> 0): converts the current in pA into a density";
    case Ctl::tau_m: return "Membrane time constant at rest, in ms (> 0)";
    case Ctl::Vrest: return "Resting potential, in mV";
    case Ctl::Vreset: return "Potential right after a spike, in mV (Passive only). Double-click: Vrest";
    case Ctl::t_ref:
      return "Absolute refractory period after a spike, in ms (≥ 0): no firing, and the potential and gates "
             "stay as the reset left them";
    case Ctl::gAHP:
      return "Maximal conductance of the afterhyperpolarisation current, in mS/cm² (≥ 0). Double-click: 0";
    case Ctl::gKM: return "Maximal conductance of the M-type K current, in mS/cm² (≥ 0). Double-click: 0";
    case Ctl::gK:
      return "Maximal conductance of the K delayed rectifier, in mS/cm² (≥ 0). Double-click sets gAHP to 0";
    case Ctl::gKA: return "Maximal conductance of the A-type K current, in mS/cm² (≥ 0). Double-click sets gAHP to 0";
    case Ctl::C_membr: return "Membrane capacitance per area, in µF/cm² (> 0)";
    case Ctl::Nts: return "Index of the last phase-space cell: cells 0 to Nts, at most 500. Double-click: 1";
    case Ctl::ts_end: return "Length of the t* axis (time since the last spike), in ms";
    case Ctl::ThrCorr: return "Added to the spike threshold of every cell, in mV";
    case Ctl::sgm_V: return "Amplitude of the voltage noise, in mV (≥ 0; the density model needs it > 0 unless "
                                  "synaptic noise gives its hazard a spread)";
    case Ctl::finite_size:
      return "Neurons of a finite population (0: infinitely many): each step's count of spikes is drawn "
             "from the direct simulation's seed, so the rate fluctuates as that of N neurons";
    case Ctl::min_dVdt:
      return "With \"without A\": dV/dt values between −min dV/dt and min dV/dt are raised to it, in V/s (≥ 0); "
             "read when a run starts";
  }
  return "";
}

const char* box_tip(Box b) {
  switch (b) {
    case Box::FixThreshold: return "The spike threshold is a fixed 10 mV above rest (plus ThrCorr) for every type";
    case Box::WithoutF: return "The hazard of firing loses its drift term, the part driven by a rising potential";
    case Box::WithoutA: return "The hazard of firing loses its noise term; dV/dt near 0 is raised to min dV/dt";
    case Box::TVD: return "Second-order transport along t* with limited slopes; unticked: first order";
  }
  return "";
}

const char* hazard_noise_tip() {
  return "The hazard of firing assumes the voltage noise sgm_V/√k in a cell whose conductance is k "
         "times the leak's (the spread a membrane with that noise current has); unticked: sgm_V/k";
}

const char* hazard_form_tip() {
  return "described: the hazard of firing as it always was. refined: noise sgm_V/√k, the "
         "threshold a neuron meets at its own dV/dt, the oldest cell's spread growing from rest, "
         "the noise term from the repolarised cell on (closer to the neurons in every regime)";
}

const char* synaptic_noise_tip() {
  return "With the refined hazard in a network: the voltage noise that the population's Poisson "
         "synaptic input adds (diffusion approximation); off: none";
}

}  // namespace rdsim
