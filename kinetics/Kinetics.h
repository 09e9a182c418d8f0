// The one door from the population model to the ionic channels: twelve operations that pick the
// kinetics of the current neuron type (Model::type), plus the Calmar/Destexhe kinetics.
// Potentials in V; time constants in ms; dt in s.
#pragma once

namespace rdsim {

struct Model;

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
[[nodiscard]] double KDR_factor(const Model& m, double n, double y);
[[nodiscard]] GatePair A_gating(const Model& m, double V);  // (tau_nA, nA_inf), (tau_lA, lA_inf)
[[nodiscard]] double A_factor(double nA, double lA);
[[nodiscard]] GateRates M_gating(const Model& m, double V);
[[nodiscard]] GateRates AHP_gating(const Model& m, double V);

// Calmar and Destexhe kinetics, and the single-cell M and AHP kinetics of every type but Tarn.
// X/(exp(X/Y) - 1), with its limit near X = 0.
[[nodiscard]] double lin_exp(double X, double Y);
[[nodiscard]] double I_K_CD(Model& m, double V);
void steady_CD(Model& m, double V);
[[nodiscard]] double g_M_CD(Model& m, double w, double rate);
[[nodiscard]] double I_M_CD(Model& m, double V, double rate);
[[nodiscard]] double g_AHP_CD(Model& m, double w, double rate);
[[nodiscard]] double I_AHP_CD(Model& m, double V, double rate);

}  // namespace rdsim
