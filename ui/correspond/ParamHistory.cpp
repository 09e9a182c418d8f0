#include "ui/correspond/ParamHistory.h"

#include "model/Model.h"

namespace rdsim {

struct ParamHistory::Values {
  std::string HH_type;
  NeuronType type = NeuronType::Other;
  double Vrest = 0, C_membr = 0, tau_m = 0, Square = 0, gL = 0;
  int rest_mode = 0;
  double gK = 0, gKA = 0, gKM = 0, gAHP = 0, EK = 0, EKA = 0, EKM = 0, EAHP = 0, V_shift = 0;
  double Vreset = 0, t_ref = 0, n_reset = 0, yK_reset = 0, nA_reset = 0, lA_reset = 0;
  double sgm_V = 0, ThrCorr = 0;
  double I_ind = 0, nu_ind = 0, t_ind = 0, t0s2 = 0;
  double dt = 0, t_end = 0;
  int n_steps = 0;
  int Nts = 0;
  double ts_end = 0;
  int TVD_on = 0;
  bool fix_threshold = false, without_A = false, without_F = false;
  double min_dVdt_shown = 0;
  HazardNoise hazard_noise = HazardNoise::K;
  HazardForm hazard = HazardForm::Described;
  SynapticNoise synaptic_noise = SynapticNoise::Off;

  bool operator==(const Values&) const = default;

  // One list of the fields, for both directions.
  template <class M, class V>
  static void each(M& m, V& v) {
    v.HH_type = m.HH_type, v.type = m.type;
    v.Vrest = m.Vrest, v.C_membr = m.C_membr, v.tau_m = m.tau_m, v.Square = m.Square, v.gL = m.gL;
    v.rest_mode = m.rest_mode;
    v.gK = m.gK, v.gKA = m.gKA, v.gKM = m.gKM, v.gAHP = m.gAHP;
    v.EK = m.EK, v.EKA = m.EKA, v.EKM = m.EKM, v.EAHP = m.EAHP, v.V_shift = m.V_shift;
    v.Vreset = m.Vreset, v.t_ref = m.t_ref, v.n_reset = m.n_reset, v.yK_reset = m.yK_reset;
    v.nA_reset = m.nA_reset, v.lA_reset = m.lA_reset;
    v.sgm_V = m.sgm_V, v.ThrCorr = m.ThrCorr;
    v.I_ind = m.I_ind, v.nu_ind = m.nu_ind, v.t_ind = m.t_ind, v.t0s2 = m.t0s2;
    v.dt = m.dt, v.t_end = m.t_end, v.n_steps = m.n_steps;
    v.Nts = m.Nts, v.ts_end = m.ts_end, v.TVD_on = m.TVD_on;
    v.fix_threshold = m.fix_threshold, v.without_A = m.without_A, v.without_F = m.without_F;
    v.min_dVdt_shown = m.min_dVdt_shown;
    v.hazard_noise = m.hazard_noise;
    v.hazard = m.hazard, v.synaptic_noise = m.synaptic_noise;
  }
  static Values of(const Model& m) {
    Values v;
    each(m, v);
    return v;
  }
  void into(Model& m) const {
    // the same assignments the other way round: `each` reads its first argument
    Model& target = m;
    each(*this, target);
  }
};

struct ParamHistory::State {
  Values values;
  Panel::State panel;
  bool operator==(const State&) const = default;
};

struct ParamHistory::Entry {
  State state;
  std::string what;  // the change that led away from this state (undo) or to it (redo)
  bool restarts = false;
};

ParamHistory::ParamHistory() = default;
ParamHistory::~ParamHistory() = default;

namespace {

ParamHistory::State take(const Model& m, const Panel& p) {
  return ParamHistory::State{ParamHistory::Values::of(m), p.state()};
}

void give_back(const ParamHistory::State& s, Model& m, Panel& p) {
  s.values.into(m);
  p.set_state(s.panel);
}

}  // namespace

void ParamHistory::start(const Model& m, const Panel& p) {
  joined_ = false;
  undo_.clear();
  redo_.clear();
  last_.assign(1, Entry{take(m, p), {}});
}

bool ParamHistory::commit(const Model& m, const Panel& p, const std::string& what, bool restarts) {
  State now = take(m, p);
  if (last_.empty()) {
    last_.push_back(Entry{std::move(now), {}});
    return false;
  }
  if (now == last_.front().state) return false;
  if (redo_.empty() && !undo_.empty() && undo_.back().what == what && joined_ && !restarts) {
    last_.front().state = std::move(now);
    return true;
  }
  joined_ = true;
  undo_.push_back(Entry{std::move(last_.front().state), what, restarts});
  if (undo_.size() > kDepth) undo_.erase(undo_.begin());
  redo_.clear();
  last_.front().state = std::move(now);
  return true;
}

void ParamHistory::settle(const Model& m, const Panel& p) {
  joined_ = false;  // a run between two edits of one field parts them
  last_.assign(1, Entry{take(m, p), {}});
}

std::string ParamHistory::undo_text() const { return undo_.empty() ? std::string() : undo_.back().what; }
std::string ParamHistory::redo_text() const { return redo_.empty() ? std::string() : redo_.back().what; }

std::string ParamHistory::undo(Model& m, Panel& p) {
  if (undo_.empty()) return {};
  joined_ = false;
  Entry back = std::move(undo_.back());
  undo_.pop_back();
  redo_.push_back(Entry{take(m, p), back.what, back.restarts});
  give_back(back.state, m, p);
  last_.assign(1, Entry{back.state, {}});
  return back.what;
}

std::string ParamHistory::redo(Model& m, Panel& p) {
  if (redo_.empty()) return {};
  joined_ = false;
  Entry forward = std::move(redo_.back());
  redo_.pop_back();
  undo_.push_back(Entry{take(m, p), forward.what, forward.restarts});
  // a load or a reset done again starts the model afresh as it did the first time
  if (forward.restarts) restart(m);
  give_back(forward.state, m, p);
  last_.assign(1, Entry{forward.state, {}});
  return forward.what;
}

}  // namespace rdsim
