// What a run can say at its end about the accuracy the density model has for it: conditions
// under which the validation report found it outside its accuracy, each with what would bring
// it back. The run driver keeps the firing-weighted conductance of the cells as it goes.
#pragma once

#include <string>
#include <vector>

namespace rdsim {

struct Model;

// The firing-weighted k = g_ph*tau_m/C_membr of the run so far (the cells weighted by what they
// fired); 0 before anything fired.
[[nodiscard]] double fired_k(const Model& m);

// Adds the step's firing to the run's weights (called by the density step).
void note_firing(Model& m);

// The notes after a run ("" none), each one sentence with its remedy:
//  - cells wider than a quarter of the effective membrane time constant tau_m/k where the
//    neurons fire (the relaxation of V along t* is not resolved), with the Nts (or ts_end) that
//    would resolve it;
//  - the described hazard for a table type (Chow, Tarn) or, with synapses, at k > 1.5
//    (conductance-driven),
//    where it is 9-22 % (networks: up to 100 %) below the neurons: the refined hazard;
//  - cells wider than 0.2 ms: the grid's own error, up to 10 % low.
// A network adds its own (network/SynapticNoise.h).
[[nodiscard]] std::vector<std::string> accuracy_notes(const Model& m);

// A run of its own or a population of a network.
enum class RunOf { Single, Population };

// The settings the run leaves without effect, each one sentence (none: empty), known before the
// run starts: synaptic noise takes effect only in a network population under the refined hazard.
// A network leads each by its population (network/SynapticNoise.h).
[[nodiscard]] std::vector<std::string> unused_setting_notes(const Model& m, RunOf run);

}  // namespace rdsim
