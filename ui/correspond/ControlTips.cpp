/*
 * Hands out the tooltip texts as pointers to constant strings, which callers neither free nor
 * change.
 */
#include "ui/correspond/ControlTips.h"

namespace rdsim {

const char* control_tip(Ctl c) { return control_entry(c).tip; }

// The enumerator serves as the row's position, so the rows of the table must keep the order of
// Box.
const char* box_tip(Box b) { return box_table()[static_cast<std::size_t>(b)].tip; }

const char* hazard_noise_tip() {
  // For k = 4 the ticked box gives sgm_V/2, the unticked one sgm_V/4.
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
