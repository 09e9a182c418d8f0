// What each control of the parameters window means, with its unit: the controls' tooltips (the
// spin edits' and check boxes' from their rows of the tables, the hazard's choices here).
#pragma once

#include "ui/correspond/Correspond.h"

namespace rdsim {

// Meaning and unit of a spin edit, as plain text (UTF-8).
[[nodiscard]] const char* control_tip(Ctl c);
// Meaning of a check box (UTF-8).
[[nodiscard]] const char* box_tip(Box b);
// The hazard's noise-scale box.
[[nodiscard]] const char* hazard_noise_tip();
[[nodiscard]] const char* hazard_form_tip();
[[nodiscard]] const char* synaptic_noise_tip();

}  // namespace rdsim
