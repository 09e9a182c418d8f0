#include "ui/correspond/ParamHistory.h"

#include "model/Model.h"

namespace rdsim {

struct ParamHistory::Values {
  // Every control's member, by the control table.
  std::array<double, kControlCount> controls{};
  // The parameters no control shows: the type, the hidden preset values, the options.
  std::string HH_type;
  NeuronType type = NeuronType::Other;
  double gL = 0;
  int rest_mode = 0;
  double EK = 0, EKA = 0, EKM = 0, EAHP = 0, V_shift = 0;
  double n_reset = 0, yK_reset = 0, nA_reset = 0, lA_reset = 0;
  double t0s2 = 0;
  int n_steps = 0;
  int TVD_on = 0;
  bool fix_threshold = false, without_A = false, without_F = false;
  HazardNoise hazard_noise = HazardNoise::K;
  HazardForm hazard = HazardForm::Described;
  SynapticNoise synaptic_noise = SynapticNoise::Off;

  bool operator==(const Values&) const = default;

  // One list of the fields no control shows, for both directions.
  template <class M, class V>
  static void each_hidden(M& m, V& v) {
    v.HH_type = m.HH_type, v.type = m.type;
    v.gL = m.gL, v.rest_mode = m.rest_mode;
    v.EK = m.EK, v.EKA = m.EKA, v.EKM = m.EKM, v.EAHP = m.EAHP, v.V_shift = m.V_shift;
    v.n_reset = m.n_reset, v.yK_reset = m.yK_reset, v.nA_reset = m.nA_reset, v.lA_reset = m.lA_reset;
    v.t0s2 = m.t0s2, v.n_steps = m.n_steps, v.TVD_on = m.TVD_on;
    v.fix_threshold = m.fix_threshold, v.without_A = m.without_A, v.without_F = m.without_F;
    v.hazard_noise = m.hazard_noise;
    v.hazard = m.hazard, v.synaptic_noise = m.synaptic_noise;
  }
  static Values of(const Model& m) {
    Values v;
    each_hidden(m, v);
    for (const ControlEntry& c : control_table())
      v.controls[static_cast<std::size_t>(c.id)] = c.get(m);
    return v;
  }
  void into(Model& m) const {
    // the same assignments the other way round: `each_hidden` reads its first argument
    Model& target = m;
    each_hidden(*this, target);
    for (const ControlEntry& c : control_table())
      c.put(m, controls[static_cast<std::size_t>(c.id)]);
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
