// The start of a run from spread potentials: the checks of an initial state, the share of the
// neurons below a potential, a direct neuron's drawn potential, and the density's placement of
// the spread over the ages of the initial trajectory.
//
// The density model holds one potential per age, so it cannot start every age from every
// potential. It places its neurons over the ages (cells past t_ref, and the oldest cell at
// rest) whose potential on the trajectory from reset under the input of the first step covers
// the initial range, each cell with the share of the distribution between the midpoints to its
// neighbours in potential: the distribution of V is the initial one up to the cell grid, and
// what lies beyond the trajectory's range goes to its lowest or highest cell. Ages and the
// gates are those of the trajectory, not those of neurons at rest.
#pragma once

#include <cstdint>
#include <string>

#include "model/Model.h"

namespace rdsim {

// "" when the initial state can be used, else why not ("low_mV -50 is above high_mV -60").
[[nodiscard]] std::string initial_potentials_problem(const InitialPotentials& p);

// The share of the neurons whose initial potential lies below V (V); Rest: all at Vrest.
[[nodiscard]] double initial_share_below(const InitialPotentials& p, double Vrest, double V);

// Neuron j's initial potential (V) for the seed: uniform or normal by its own counter, the same
// whatever thread or order draws it; Vrest for Rest.
[[nodiscard]] double initial_potential(const InitialPotentials& p, double Vrest,
                                       std::uint64_t seed, std::uint32_t j);

// The density of the cells 1..Nts over the trajectory the initial profiles built (cells 0..Nts
// of V): each eligible cell the share of the initial distribution nearest its potential.
void place_initial_spread(Model& m);

}  // namespace rdsim
