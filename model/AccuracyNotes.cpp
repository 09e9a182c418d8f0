/*
 * Gathers, while a run advances, how conductive the membrane is where neurons fire, and turns that
 * into advice on the grid and the hazard. note_firing adds each step's sums to the model, fired_k
 * reduces them to one ratio k, and accuracy_notes compares k with the cell width and the hazard
 * form. Without recorded firing there are no accuracy notes. The notes on unused settings depend
 * on the settings alone.
 */
#include "model/AccuracyNotes.h"

#include <cmath>
#include <cstdio>

#include "model/Model.h"

namespace rdsim {

namespace {

// Cells this much narrower than tau_m/k resolve the potential's relaxation along t*.
constexpr double kCellsPerTimeConstant = 4;
// k above this: conductance-driven, where the described hazard's noise sgm_V/k is far too small.
constexpr double kConductanceDriven = 1.5;
// Cells wider than this (s): the grid's own error reaches several per cent (Passive -7 % at the
// default 1 ms, within 2.2 % for every type at 0.2 ms).
constexpr double kFineCell = 0.0002;

std::string ms(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", s * 1000);
  return text;
}

}  // namespace

void note_firing(Model& m) {
  // The first step clears the sums, so they cover one run; if that call were missed, the previous
  // run's sums would carry over.
  if (m.step_count <= 1) m.fired_weight = m.fired_g = 0;
  double w = 0, wg = 0;
  for (int i = 1; i <= m.Nts; ++i) {
    w += m.Hzrd[i];
    wg += m.Hzrd[i] * m.g_ph[i];
  }
  m.fired_weight += w;
  m.fired_g += wg;
}

// The Hzrd-weighted mean conductance relative to C_membr/tau_m: a mean three times that gives k =
// 3. Returns 0 when nothing has fired.
double fired_k(const Model& m) {
  if (!(m.fired_weight > 0) || !(m.C_membr > 0)) return 0;
  return m.fired_g / m.fired_weight * m.tau_m / m.C_membr;
}

std::vector<std::string> accuracy_notes(const Model& m) {
  std::vector<std::string> notes;
  const double k = fired_k(m);
  if (k <= 0 || !(m.dts > 0)) return notes;
  const double tau_eff = m.tau_m / k;
  // With tau_m 18 ms and k 3, tau_eff is 6 ms and the limit 1.5 ms; cells of 2 ms at ts_end 200 ms
  // then give need = 134.
  if (m.dts > tau_eff / kCellsPerTimeConstant) {
    const int need = static_cast<int>(std::ceil(m.ts_end * kCellsPerTimeConstant / tau_eff));
    std::string fix = need <= kMaxNts
                          ? "Nts " + std::to_string(need) + " (at ts_end " + ms(m.ts_end) + " ms)"
                          : "Nts 500 with ts_end " + ms(kMaxNts * tau_eff / kCellsPerTimeConstant) +
                                " ms";
    notes.push_back("The cells (dts " + ms(m.dts) + " ms) are wider than a quarter of the " +
                    "membrane's effective time constant where the neurons fire (tau_m/k " +
                    ms(tau_eff) + " ms, k " + std::to_string(k).substr(0, 4) +
                    "): the rate is outside the model's accuracy; use " + fix +
                    " and dt at most dts.");
  } else if (m.dts > kFineCell) {
    notes.push_back("The cells (dts " + ms(m.dts) + " ms) add the grid's own error, up to 10 % " +
                    "low; Nts " + std::to_string(static_cast<int>(std::ceil(m.ts_end / kFineCell))) +
                    " (dts 0.2 ms) brings every type within about 2 %.");
  }
  // Judged apart from the grid, so a run can get one note of each sort. Dominant synapses take
  // precedence over the neuron type, as both lead to the same advice.
  if (m.hazard == HazardForm::Described) {
    const bool table = (m.type == NeuronType::Chow || m.type == NeuronType::Tarn) &&
                       !m.fix_threshold;
    if (k > kConductanceDriven && m.syn.count > 0)
      notes.push_back("The described hazard is outside its accuracy where the synapses dominate "
                      "the membrane (k " + std::to_string(k).substr(0, 4) +
                      "): use the refined hazard (\"hazard\": \"refined\").");
    else if (table)
      notes.push_back("The described hazard gives " + m.HH_type + " rates 9-22 % below its "
                      "neurons: use the refined hazard (\"hazard\": \"refined\").");
  }
  return notes;
}

std::vector<std::string> unused_setting_notes(const Model& m, RunOf run) {
  std::vector<std::string> notes;
  if (m.synaptic_noise != SynapticNoise::Diffusion) return notes;
  // A single run is reported whatever its hazard, so at most one note results.
  if (run == RunOf::Single)
    notes.push_back("The synaptic noise (\"synaptic_noise\": \"diffusion\") takes effect only in a "
                    "network population with the refined hazard: this run has none.");
  else if (m.hazard != HazardForm::Refined)
    notes.push_back("The synaptic noise (\"synaptic_noise\": \"diffusion\") takes effect only with "
                    "the refined hazard (\"hazard\": \"refined\"): this run has none.");
  return notes;
}

}  // namespace rdsim
