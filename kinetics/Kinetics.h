// The one door from the population model to the ionic channels: twelve operations that pick the
// kinetics of the current neuron type (Model::type), plus the Calmar/Destexhe kinetics.
// Potentials in V; time constants in ms; dt in s.
#pragma once

#include "model/Model.h"

namespace rdsim {

// Time constant (ms) and steady value of one gate.
struct GateRates {
  double tau;
  double inf;
};

// Two gates of one channel: activation then inactivation.
struct GatePair {
  GateRates first;
  GateRates second;
};

// Single-cell operations (resting balance at run start).
void steady_states(Model& m, double V);
void steady_M_AHP(Model& m, double V);
void active_g_rest(Model& m);
[[nodiscard]] double I_K(Model& m, double V);
[[nodiscard]] double I_M(Model& m, double V, double rate);
[[nodiscard]] double I_AHP(Model& m, double V, double rate);

// Phase-space operations (every cell, every step); they change nothing.
[[nodiscard]] GatePair KDR_gating(const Model& m, double V);  // (tau_n, n_inf), (tau_y, y_inf)
// Tarn's delayed rectifier is linear in each gate; every other type has n^4.
[[nodiscard]] inline double KDR_factor(const Model& m, double n, double y) {
  return m.type == NeuronType::Tarn ? n * y : n * n * n * n;
}
[[nodiscard]] GatePair A_gating(const Model& m, double V);  // (tau_nA, nA_inf), (tau_lA, lA_inf)
// nA^4 * lA^3, the same for every type.
[[nodiscard]] inline double A_factor(double nA, double lA) {
  return nA * nA * nA * nA * lA * lA * lA;
}
[[nodiscard]] GateRates M_gating(const Model& m, double V);
[[nodiscard]] GateRates AHP_gating(const Model& m, double V);

// Calmar and Destexhe kinetics, and the single-cell M and AHP kinetics of every type but Tarn.
// X/(exp(X/Y) - 1), with its limit near X = 0.
[[nodiscard]] double lin_exp(double X, double Y);
// n gate of the delayed rectifier at the shifted potential u = 1000*V - V_shift (mV).
[[nodiscard]] GateRates n_rates_Calmar(double u);
[[nodiscard]] GateRates n_rates_Destexhe(double u);
// M and AHP gates at the absolute potential w (mV), no shift; tau in ms.
[[nodiscard]] GateRates M_rates_CD(double w);
[[nodiscard]] GateRates AHP_rates_CD(double w);
[[nodiscard]] double I_K_CD(Model& m, double V);
void steady_CD(Model& m, double V);
[[nodiscard]] double g_M_CD(Model& m, double w, double rate);
[[nodiscard]] double I_M_CD(Model& m, double V, double rate);
[[nodiscard]] double g_AHP_CD(Model& m, double w, double rate);
[[nodiscard]] double I_AHP_CD(Model& m, double V, double rate);

}  // namespace rdsim
