// The passes of the vectorised step, one set per instruction set (VectorPasses_*.cpp).
#pragma once

#include "model/DirectVector.h"

namespace rdsim {

// A forward declaration is enough, since the passes take Model by reference; code that reads its
// members has to include model/Model.h as well.
struct Model;

namespace vec_sse2 {
// The three namespaces declare the same six signatures, so a caller can switch sets by changing
// only the namespace. A parameter changed here has to change in all three.
double density_cells(Model& m);
void voltage_cells(Model& m);
void density_slopes(Model& m);
void voltage_slopes(Model& m);
// Takes no Model, unlike the four passes above: the caller passes constants, arrays and index
// bounds, and each call returns its own tally.
DirectTally direct_neurons(const neuron::StepConstants& c, const NeuronArrays& s, std::size_t lo,
                           std::size_t hi, NeuronType type);
void direct_draws(const neuron::StepConstants& c, std::uint32_t j0, int n, double* normal,
                  double* uniform);
}  // namespace vec_sse2

namespace vec_avx2 {
double density_cells(Model& m);
void voltage_cells(Model& m);
void density_slopes(Model& m);
void voltage_slopes(Model& m);
DirectTally direct_neurons(const neuron::StepConstants& c, const NeuronArrays& s, std::size_t lo,
                           std::size_t hi, NeuronType type);
void direct_draws(const neuron::StepConstants& c, std::uint32_t j0, int n, double* normal,
                  double* uniform);
}  // namespace vec_avx2

namespace vec_avx512 {
double density_cells(Model& m);
void voltage_cells(Model& m);
void density_slopes(Model& m);
void voltage_slopes(Model& m);
DirectTally direct_neurons(const neuron::StepConstants& c, const NeuronArrays& s, std::size_t lo,
                           std::size_t hi, NeuronType type);
void direct_draws(const neuron::StepConstants& c, std::uint32_t j0, int n, double* normal,
                  double* uniform);
}  // namespace vec_avx512

}  // namespace rdsim
