#include "ui/correspond/Correspond.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "model/data/DataFiles.h"
#include "model/direct/Direct.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/RunChecks.h"
#include "model/Faults.h"
#include <memory>

namespace rdsim {

namespace {

// trunc(x) as an int, clamped to [lo, hi] in double before the conversion, so that no
// out-of-range (or infinite) value is ever converted; NaN gives 0.
int trunc_clamped(double x, int lo, int hi) {
  if (std::isnan(x)) return 0;
  double q = std::trunc(x);
  if (q < lo) q = lo;
  if (q > hi) q = hi;
  return static_cast<int>(q);
}

// n_steps follows t_end and dt.
void update_n_steps(Model& m) { m.n_steps = steps_for(m.t_end, m.dt); }

// Change handlers: v is the shown value, the handler divides by the factor.

// DDSpinEdit43Change. A step of 0 or less is refused: dt keeps its value.
void dt_change(Model& m, Panel&, double v) {
  const double dt = v / 1000;
  if (!(dt > 0)) return;
  m.dt = dt;
  update_n_steps(m);
}
// DDSpinEdit7Change
void t_end_change(Model& m, Panel&, double v) {
  m.t_end = v / 1000;
  update_n_steps(m);
}
void finite_size_change(Model& m, Panel&, double v) { m.finite_size = trunc_clamped(v, 0, INT_MAX); }
// DDSpinEdit63Change: the profiles hold cells 0..500 (a negative count never gets here, its
// domain refuses it); 0 is taken (the first step of a run replaces it).
void Nts_change(Model& m, Panel&, double v) {
  if (v < 0) return;
  m.Nts = trunc_clamped(v, 0, kMaxNts);
}
// The change of a control that sets its member and nothing else: the shown value over the
// factor.
template <Ctl c>
void store(Model& m, Panel&, double v) {
  const ControlEntry& e = control_entry(c);
  e.put(m, v / e.factor);
}

// Double-click actions.

// DDSpinEdit46DblClick
void I_ind_dbl(Model&, Panel& p) { p.write_value(Ctl::I_ind, 0); }
// DDSpinEdit83DblClick
void Vreset_dbl(Model& m, Panel& p) {
  m.Vreset = m.Vrest;
  p.write_value(Ctl::Vreset, m.Vreset);
}
// DDSpinEdit56DblClick, shared by " gAHP ", " gK " and " gKA ": always clears " gAHP ".
void gAHP_dbl(Model&, Panel& p) { p.write_value(Ctl::gAHP, 0); }
// DDSpinEdit74DblClick
void gKM_dbl(Model&, Panel& p) { p.write_value(Ctl::gKM, 0); }
// DDSpinEdit63DblClick
void Nts_dbl(Model& m, Panel& p) {
  p.write_value(Ctl::Nts, 1);
  m.Nts = trunc_clamped(p.value(Ctl::Nts), INT_MIN, INT_MAX);
}

// clang-format off
#define RDSIM_MEMBER(member) member_value<&Model::member>, set_member<&Model::member>
const std::array<ControlEntry, kControlCount> kControls = {{
  // id, caption, control name, word, group, factor, increment, decimals, red caption,
  // Model member, change handler, double-click action, hint, domain, unit, tip
  {Ctl::dt, " dt, ms ", "DDSpinEdit43", "dt", Group::Top, 1000, 0.05, 4, false,
   RDSIM_MEMBER(dt), dt_change, nullptr, nullptr, Domain::Positive, "ms",
   "Time step of the model, in ms (> 0)"},
  {Ctl::t_end, " t_end, ms ", "DDSpinEdit7", "t_end", Group::Top, 1000, 50, 0, false,
   RDSIM_MEMBER(t_end), t_end_change, nullptr, nullptr, Domain::Positive, "ms",
   "Length of a run, in ms: t_end/dt steps, at most 100 000"},
  {Ctl::I_ind, " I_ind, pA ", "DDSpinEdit46", "I_ind", Group::Stimulation, 1, 5, 0, false,
   RDSIM_MEMBER(I_ind), store<Ctl::I_ind>, I_ind_dbl, nullptr, Domain::Finite, "pA",
   "Amplitude of the injected current, in pA. Double-click: 0"},
  {Ctl::nu_ind, " nu_ind, Hz ", "DDSpinEdit47", "nu_ind", Group::Stimulation, 1, 1, 0, false,
   RDSIM_MEMBER(nu_ind), store<Ctl::nu_ind>, nullptr, nullptr, Domain::Finite, "Hz",
   "Frequency of the stimulus, in Hz: 0 constant, > 0 a sine (a pulse "
   "train when t_ind < 5 ms), < 0 a sine of rising frequency"},
  {Ctl::t_ind, " t_ind, ms ", "DDSpinEdit48", "t_ind", Group::Stimulation, 1000, 1, 0, false,
   RDSIM_MEMBER(t_ind), store<Ctl::t_ind>, nullptr, nullptr, Domain::Finite, "ms",
   "How long the stimulus is on from t = 0, in ms; for a pulse train the length of a pulse"},
  {Ctl::Square, " Square ", "DDSpinEdit2", "Square", Group::Cells, 100000, 1, 2, false,
   RDSIM_MEMBER(Square), store<Ctl::Square>, nullptr, nullptr, Domain::Positive, "1e-5 cm2",
   "Membrane area, in 10⁻⁵ cm² (> 0): converts the current in pA into a density"},
  {Ctl::tau_m, " tau_m, ms ", "DDSpinEdit51", "tau_m", Group::Cells, 1000, 1, 2, false,
   RDSIM_MEMBER(tau_m), store<Ctl::tau_m>, nullptr, nullptr, Domain::Positive, "ms",
   "Membrane time constant at rest, in ms (> 0)"},
  {Ctl::Vrest, " Vrest, mV ", "DDSpinEdit49", "Vrest", Group::Cells, 1000, 1, 2, false,
   RDSIM_MEMBER(Vrest), store<Ctl::Vrest>, nullptr, nullptr, Domain::Finite, "mV",
   "Resting potential, in mV"},
  {Ctl::Vreset, " Vreset, mV ", "DDSpinEdit83", "Vreset", Group::Cells, 1000, 1, 2, false,
   RDSIM_MEMBER(Vreset), store<Ctl::Vreset>, Vreset_dbl, nullptr, Domain::Finite, "mV",
   "Potential right after a spike, in mV (Passive only). Double-click: Vrest"},
  {Ctl::t_ref, " t_ref, ms ", "DDSpinEdit84", "t_ref", Group::Cells, 1000, 0.1, 2, false,
   RDSIM_MEMBER(t_ref), store<Ctl::t_ref>, nullptr, nullptr, Domain::NonNegative, "ms",
   "Absolute refractory period after a spike, in ms (≥ 0): no firing, and "
   "the potential and gates stay as the reset left them"},
  {Ctl::gAHP, " gAHP ", "DDSpinEdit56", "gAHP", Group::Cells, 1, 0.1, 2, true,
   RDSIM_MEMBER(gAHP), store<Ctl::gAHP>, gAHP_dbl, nullptr, Domain::NonNegative, "mS/cm2",
   "Maximal conductance of the afterhyperpolarisation current, in mS/cm² (≥ 0). Double-click: 0"},
  {Ctl::gKM, " gKM ", "DDSpinEdit74", "gKM", Group::Cells, 1, 0.01, 2, true,
   RDSIM_MEMBER(gKM), store<Ctl::gKM>, gKM_dbl, nullptr, Domain::NonNegative, "mS/cm2",
   "Maximal conductance of the M-type K current, in mS/cm² (≥ 0). Double-click: 0"},
  {Ctl::gK, " gK ", "DDSpinEdit87", "gK", Group::Cells, 1, 0.1, 2, false,
   RDSIM_MEMBER(gK), store<Ctl::gK>, gAHP_dbl, nullptr, Domain::NonNegative, "mS/cm2",
   "Maximal conductance of the K delayed rectifier, in mS/cm² (≥ 0). Double-click sets gAHP to 0"},
  {Ctl::gKA, " gKA ", "DDSpinEdit85", "gKA", Group::Cells, 1, 0.1, 2, false,
   RDSIM_MEMBER(gKA), store<Ctl::gKA>, gAHP_dbl, nullptr, Domain::NonNegative, "mS/cm2",
   "Maximal conductance of the A-type K current, in mS/cm² (≥ 0). Double-click sets gAHP to 0"},
  {Ctl::C_membr, " C_membr", "DDSpinEdit96", "C_membr", Group::Cells, 1000, 0.1, 2, false,
   RDSIM_MEMBER(C_membr), store<Ctl::C_membr>, nullptr, nullptr, Domain::Positive, "uF/cm2",
   "Membrane capacitance per area, in µF/cm² (> 0)"},
  {Ctl::Nts, " Nts ", "DDSpinEdit63", "Nts", Group::RefractoryDensity, 1, 2, 0, false,
   RDSIM_MEMBER(Nts), Nts_change, Nts_dbl, nullptr, Domain::Positive, "1",
   "Index of the last phase-space cell: cells 0 to Nts, at most 500. Double-click: 1"},
  {Ctl::ts_end, " ts_end, ms ", "DDSpinEdit64", "ts_end", Group::RefractoryDensity, 1000, 2, 0, false,
   RDSIM_MEMBER(ts_end), store<Ctl::ts_end>, nullptr, nullptr, Domain::Positive, "ms",
   "Length of the t* axis (time since the last spike), in ms"},
  {Ctl::ThrCorr, " ThrCorr, mV ", "DDSpinEdit5", "ThrCorr", Group::RefractoryDensity, 1000, 1, 2, false,
   RDSIM_MEMBER(ThrCorr), store<Ctl::ThrCorr>, nullptr, nullptr, Domain::Finite, "mV",
   "Added to the spike threshold of every cell, in mV"},
  {Ctl::sgm_V, " sgm_V, mV", "DDSpinEdit55", "sgm_V", Group::RefractoryDensity, 1000, 0.1, 2, false,
   RDSIM_MEMBER(sgm_V), store<Ctl::sgm_V>, nullptr, nullptr, Domain::NonNegative, "mV",
   "Amplitude of the voltage noise, in mV (≥ 0; the density model needs it "
   "> 0 unless synaptic noise gives its hazard a spread)"},
  // No handler: the model takes the shown value (min_dVdt_shown) at the first step of a run.
  {Ctl::min_dVdt, " min dV/dt", "DDSpinEdit82", "min_dVdt", Group::RefractoryDensity, 1, 0.01, 3, false,
   RDSIM_MEMBER(min_dVdt_shown), nullptr, nullptr, nullptr, Domain::NonNegative, "V/s",
   "With \"without A\": dV/dt values between −min dV/dt and min dV/dt are "
   "raised to it, in V/s (≥ 0); read when a run starts"},
  // 0: infinitely many neurons; a network population takes its N instead ("finite_size": true).
  {Ctl::finite_size, " finite N ", "DDSpinEdit90", "finite_size", Group::RefractoryDensity, 1, 100, 0, false,
   RDSIM_MEMBER(finite_size), finite_size_change, nullptr, nullptr, Domain::NonNegative, "1",
   "Neurons of a finite population (0: infinitely many): each step's count of spikes is drawn "
   "from the direct simulation's seed, so the rate fluctuates as that of N neurons"},
}};
#undef RDSIM_MEMBER

const std::array<BoxEntry, kBoxCount> kBoxes = {{
  {Box::FixThreshold, "FixThreshold=10mV",   "CheckBox1",  nullptr,                             "fix_threshold", "--fix-threshold", false, "fix_threshold",
   "The spike threshold is a fixed 10 mV above rest (plus ThrCorr) for every type"},
  {Box::WithoutF,     "without F",           "CheckBox14", "Use nondim. sgm and F without A.", "without_F",     "--without-f",     false, "without_f",
   "The hazard of firing loses its drift term, the part driven by a rising potential"},
  {Box::WithoutA,     "without A",           "CheckBox9",  "Use nondim. sgm and F without A.", "without_A",     "--without-a",     false, "without_a",
   "The hazard of firing loses its noise term; dV/dt near 0 is raised to min dV/dt"},
  {Box::TVD,          "II-order TVD-scheme", "CheckBox2",  nullptr,                             "TVD",           "--tvd",           true,  "tvd",
   "Second-order transport along t* with limited slopes; unticked: first order"},
}};
// clang-format on

// The order in which show_parameters writes the controls.
constexpr std::array<Ctl, 20> kShowOrder = {
    Ctl::dt,    Ctl::Square, Ctl::ThrCorr, Ctl::t_end,  Ctl::I_ind, Ctl::nu_ind,
    Ctl::t_ind, Ctl::Vrest,  Ctl::tau_m,   Ctl::sgm_V,  Ctl::gAHP,  Ctl::Nts,
    Ctl::ts_end, Ctl::gKM,   Ctl::Vreset,  Ctl::gKA,    Ctl::gK,    Ctl::C_membr,
    Ctl::t_ref, Ctl::finite_size};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
std::string_view strip_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

int idx(Ctl c) { return static_cast<int>(c); }
int idx(Box b) { return static_cast<int>(b); }

}  // namespace

const std::array<ControlEntry, kControlCount>& control_table() { return kControls; }
const std::array<BoxEntry, kBoxCount>& box_table() { return kBoxes; }
const ControlEntry& control_entry(Ctl c) { return kControls[static_cast<std::size_t>(c)]; }

bool control_by_word(std::string_view word, Ctl& out) {
  for (const ControlEntry& s : kControls) {
    if (word == s.word) {
      out = s.id;
      return true;
    }
  }
  return false;
}

// Fixed point in a field of at least 2 characters, as the spin edits show it (" 0", "12").
std::string format_fixed(double v, int decimals) {
  char buf[512];  // DBL_MAX in fixed point with a few decimals fits
  const int n = std::snprintf(buf, sizeof buf, "%2.*f", decimals, v);
  if (n < 0) return "0";
  if (static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), "%2.*f", decimals, v);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

double parse_control_text(std::string_view text) {
  double v = 0;
  if (!parse_plain_real(strip_blanks(text), v)) return 0;
  return v;
}

bool parse_strict_number(std::string_view text, double& v) {
  return parse_plain_real(strip_blanks(text), v);
}

const char* domain_text(Domain d) {
  switch (d) {
    case Domain::Positive:
      return "> 0";
    case Domain::NonNegative:
      return ">= 0";
    case Domain::Finite:
      break;
  }
  return "any finite number";
}

namespace {

// The shortest text that reads back as v.
std::string shortest(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general);
  return std::string(buf, r.ptr);
}

}  // namespace

namespace {

// The refusal of a shown value outside the control's domain as it stands, "" when inside; with
// `held`, also of one that the model cannot hold.
std::string plain_domain_error(Ctl c, double v, bool held) {
  const ControlEntry& s = control_entry(c);
  bool ok = std::isfinite(v);
  if (s.domain == Domain::Positive) ok = ok && v > 0;
  if (s.domain == Domain::NonNegative) ok = ok && v >= 0;
  // The model holds v / factor: a shown value whose quotient underflows to 0, or to a subnormal
  // that is no longer the value shown, would run (and be saved) as another value.
  const double model = v / s.factor;
  if (held && ok && v != 0 && (model == 0 || (!std::isnormal(model) && model * s.factor != v)))
    return std::string(s.word) + ": " + shortest(v) +
           " is too close to 0 for the model, which holds it as " + shortest(v) + " / " +
           shortest(s.factor);
  if (ok) return {};
  if (s.domain == Domain::Finite) return std::string(s.word) + " must be a finite number";
  return std::string(s.word) + " must be " + domain_text(s.domain);
}

}  // namespace

std::string rounded_text(Ctl c, double v) {
  return std::string(strip_blanks(format_fixed(v, control_entry(c).decimals)));
}

bool same_at_decimals(double v, double rounded) {
  if (v == rounded) return true;
  if (rounded == 0) return false;  // no conversion makes a value of 0
  // the shown value of a parameter held in other units (v / factor) carries the conversion's
  // last bits: a few units in the last place are no decimals of the value
  const double ulp = std::fabs(std::nextafter(rounded, rounded + 1) - rounded);
  return std::fabs(v - rounded) <= 8 * ulp;
}

std::string rounding_note(Ctl c, std::string_view typed, double v) {
  const std::string shown = rounded_text(c, v);
  if (same_at_decimals(v, parse_control_text(shown))) return {};
  const ControlEntry& s = control_entry(c);
  return std::string(s.word) + " keeps " + std::to_string(s.decimals) +
         (s.decimals == 1 ? " decimal: " : " decimals: ") + std::string(strip_blanks(typed)) +
         " \u2192 " + shown;
}

std::string domain_error(Ctl c, double v) {
  std::string error = plain_domain_error(c, v, false);
  if (!error.empty()) return error;
  // The control keeps its decimals and the model takes the value so rounded: that value must
  // lie in the domain (and be one the model holds).
  const double rounded = parse_control_text(rounded_text(c, v));
  if (same_at_decimals(v, rounded)) return plain_domain_error(c, v, true);
  error = plain_domain_error(c, rounded, true);
  if (error.empty()) return {};
  return rounding_note(c, shortest(v), v) + ", and " + error;
}

std::string text_error(Ctl c, std::string_view text, double& value) {
  const std::string_view bare = strip_blanks(text);
  if (parse_strict_number(bare, value)) return domain_error(c, value);
  const std::string word = control_entry(c).word;
  if (bare.empty()) return word + ": an empty field is not a number";
  std::string quoted(1, '"');
  quoted.append(bare.substr(0, 64));
  quoted.push_back('"');
  // "1,5" or "0,75": a decimal comma
  std::string with_point(bare);
  for (char& ch : with_point)
    if (ch == ',') ch = '.';
  double ignored = 0;
  if (with_point != bare && parse_strict_number(with_point, ignored))
    return word + ": " + quoted + " is not a number: use a point as the decimal separator";
  return word + ": " + quoted + " is not a number";
}

std::string check_script_text(Ctl c, std::string_view text, double& shown_value) {
  double v = 0;
  if (!parse_strict_number(text, v))
    return std::string(control_entry(c).word) + ": \"" + std::string(text.substr(0, 64)) +
           "\" is not a plain decimal number";
  std::string error = domain_error(c, v);
  if (error.empty()) shown_value = v;
  return error;
}

Panel::Panel(Model& m, ControlView* view) : m_(m), view_(view) {
  text_.fill("0");
  text_[idx(Ctl::min_dVdt)] = "0.050";
  enabled_.fill(true);
  // The options that live only in the window start as the window shows them.
  m_.fix_threshold = false;
  m_.without_F = false;
  m_.without_A = false;
  m_.hazard_noise = hazard_noise_;
  m_.hazard = hazard_form_;
  m_.synaptic_noise = synaptic_noise_;
  m_.min_dVdt_shown = parse_control_text(text_[idx(Ctl::min_dVdt)]);
}

double Panel::value(Ctl c) const { return parse_control_text(text(c)); }

void Panel::set_text(Ctl c, const std::string& text) {
  std::string& shown = text_[idx(c)];
  if (text == shown) return;
  shown = text;
  if (view_ != nullptr) view_->text_changed(c, shown);
  take_text(c);
}

void Panel::enter_text(Ctl c, const std::string& text) {
  if (text != text_[idx(c)]) {
    set_text(c, text);
    return;
  }
  take_text(c);
}

void Panel::take_text(Ctl c) {
  double v = 0;
  std::string error = text_error(c, text_[idx(c)], v);
  const ControlEntry& s = control_entry(c);
  if (error.empty() && m_.run_depth > 0 && !writing_ && s.change != nullptr) {
    // typed between two steps of a run: the value must pass what a run's start checks (a
    // value written from code comes from the model or is an action that cannot fail them)
    auto trial = std::make_unique<Model>(m_);
    trial->hooks = nullptr;
    trial->direct = nullptr;
    s.change(*trial, *this, v);
    try {
      check_run_can_go_on(*trial);
    } catch (const RunRefused& refused) {
      error = std::string(s.word) + ": " + refused.what();
    }
  }
  if (error != error_[idx(c)]) {
    error_[idx(c)] = std::move(error);
    if (view_ != nullptr) view_->validity_changed(c, error_[idx(c)]);
  }
  if (!error_[idx(c)].empty()) return;  // the parameter keeps its last accepted value
  // A value with more decimals than the control keeps is rounded now, in the field too, and
  // said, rather than at the next run's start without a word.
  std::string note = rounding_note(c, text_[idx(c)], v);
  if (!note.empty()) {
    v = parse_control_text(rounded_text(c, v));
    text_[idx(c)] = format_fixed(v, s.decimals);  // as a write from code shows it
    if (view_ != nullptr) view_->text_changed(c, text_[idx(c)]);
  }
  if (c == Ctl::min_dVdt) m_.min_dVdt_shown = v;
  if (s.change != nullptr) s.change(m_, *this, v);
  if (!note.empty()) {
    rounding_notes_.push_back(note);
    if (view_ != nullptr) view_->value_rounded(c, note);
  }
}

std::vector<std::string> Panel::take_rounding_notes() {
  std::vector<std::string> notes;
  notes.swap(rounding_notes_);
  return notes;
}

void Panel::write_value(Ctl c, double model_value) {
  const ControlEntry& s = control_entry(c);
  const bool outer = !writing_;
  writing_ = true;
  set_text(c, format_fixed(model_value * s.factor, s.decimals));
  if (outer) writing_ = false;
}

void Panel::step(Ctl c, int direction) {
  const ControlEntry& s = control_entry(c);
  // from a refused text, the step starts at the value in force
  const double base = error(c).empty() ? value(c) : s.get(m_) * s.factor;
  set_text(c, format_fixed(base + direction * s.increment, s.decimals));
}

std::string Panel::double_click(Ctl c) {
  const ControlEntry& s = control_entry(c);
  if (s.dbl_click == nullptr) return {};
  const auto before = text_;
  s.dbl_click(m_, *this);
  std::string changed;
  for (const ControlEntry& row : kControls) {
    const int k = idx(row.id);
    if (text_[k] == before[k]) continue;
    auto bare = [](const std::string& t) { return std::string(strip_blanks(t)); };
    changed += (changed.empty() ? "" : ", ") + std::string(row.word) + " " + bare(before[k]) + " -> " +
               bare(text_[k]);
  }
  return changed;
}

Panel::State Panel::state() const {
  return State{text_,        error_,  checked_,      enabled_,     ticked_type_,
               direct_,      hazard_noise_, hazard_form_, synaptic_noise_, continue_runs_};
}

void Panel::set_state(const State& s) {
  for (int k = 0; k < kControlCount; ++k) {
    const Ctl c = static_cast<Ctl>(k);
    if (text_[k] != s.texts[k]) {
      text_[k] = s.texts[k];
      if (view_ != nullptr) view_->text_changed(c, text_[k]);
    }
    if (error_[k] != s.errors[k]) {
      error_[k] = s.errors[k];
      if (view_ != nullptr) view_->validity_changed(c, error_[k]);
    }
    set_enabled(c, s.enabled[k]);
  }
  for (int k = 0; k < kBoxCount; ++k) {
    if (checked_[k] == s.checked[k]) continue;
    checked_[k] = s.checked[k];
    if (view_ != nullptr) view_->check_changed(static_cast<Box>(k), checked_[k]);
  }
  if (ticked_type_ != s.ticked_type) {
    ticked_type_ = s.ticked_type;
    if (view_ != nullptr) view_->type_ticked(ticked_type_);
  }
  if (!(direct_ == s.direct)) {
    direct_ = s.direct;
    if (view_ != nullptr) view_->direct_changed(direct_);
  }
  if (hazard_noise_ != s.hazard_noise) {
    hazard_noise_ = s.hazard_noise;
    if (view_ != nullptr) view_->hazard_noise_changed(hazard_noise_);
  }
  if (hazard_form_ != s.hazard_form) {
    hazard_form_ = s.hazard_form;
    if (view_ != nullptr) view_->hazard_form_changed(hazard_form_);
  }
  if (synaptic_noise_ != s.synaptic_noise) {
    synaptic_noise_ = s.synaptic_noise;
    if (view_ != nullptr) view_->synaptic_noise_changed(synaptic_noise_);
  }
  set_continue_runs(s.continue_runs);
}

void Panel::restart() {
  const Panel fresh(m_);  // also sets the window's options in the model as at start
  set_state(fresh.state());
}

void Panel::set_checked(Box b, bool on) {
  if (checked_[idx(b)] == on) return;
  checked_[idx(b)] = on;
  if (view_ != nullptr) view_->check_changed(b, on);
  switch (b) {
    case Box::FixThreshold:  // CheckBox1: no handler; the threshold reads the state
      m_.fix_threshold = on;
      break;
    case Box::WithoutF:  // CheckBox14Click
      m_.without_F = on;
      show_parameters(m_, *this);
      break;
    case Box::WithoutA:  // CheckBox9Click
      m_.without_A = on;
      show_parameters(m_, *this);
      break;
    case Box::TVD:  // CheckBox2Click
      m_.TVD_on = on ? 1 : 0;
      break;
  }
}

void Panel::tick_type(std::string_view type) {
  std::string ticked;
  for (const char* name : kTypeNames)
    if (type == name) ticked = name;
  if (ticked == ticked_type_) return;
  ticked_type_ = ticked;
  if (view_ != nullptr) view_->type_ticked(ticked_type_);
}

void Panel::set_direct(const DirectSettings& d) {
  if (d.neurons < 0 || d.neurons > kDirectMaxNeurons)
    throw std::out_of_range("the direct simulation's N must be 0 (off) to " +
                            std::to_string(kDirectMaxNeurons));
  if (d == direct_) return;
  direct_ = d;
  if (view_ != nullptr) view_->direct_changed(direct_);
}

void Panel::set_hazard_noise(HazardNoise h) {
  m_.hazard_noise = h;
  if (h == hazard_noise_) return;
  hazard_noise_ = h;
  if (view_ != nullptr) view_->hazard_noise_changed(h);
}

void Panel::set_hazard_form(HazardForm h) {
  m_.hazard = h;
  if (h == hazard_form_) return;
  hazard_form_ = h;
  if (view_ != nullptr) view_->hazard_form_changed(h);
}

void Panel::set_synaptic_noise(SynapticNoise s) {
  m_.synaptic_noise = s;
  if (s == synaptic_noise_) return;
  synaptic_noise_ = s;
  if (view_ != nullptr) view_->synaptic_noise_changed(s);
}

void Panel::set_continue_runs(bool on) {
  if (on == continue_runs_) return;
  continue_runs_ = on;
  if (view_ != nullptr) view_->continue_runs_changed(on);
}

void Panel::set_enabled(Ctl c, bool on) {
  if (enabled_[idx(c)] == on) return;
  enabled_[idx(c)] = on;
  if (view_ != nullptr) view_->enabled_changed(c, on);
}

void start_up(Model& m, Panel& p) {
  restart(m);
  p.restart();
  load_defaults(m);
  show_parameters(m, p);
}

std::string first_refused_text(const Panel& p) {
  for (const ControlEntry& s : kControls)
    if (!p.error(s.id).empty()) return p.error(s.id);
  return {};
}

void show_parameters(Model& m, Panel& p) {
  p.tick_type(m.HH_type);
  // A finite population draws its counts from the seed of the direct simulation beside it, or
  // of the one the settings hold.
  m.finite_size_seed = m.direct != nullptr ? m.direct->seed : p.direct().seed;
  for (Ctl c : kShowOrder) p.write_value(c, control_entry(c).get(m));
  p.set_checked(Box::TVD, m.TVD_on == 1);
  const bool passive = m.HH_type == "Passive";
  for (Ctl c : {Ctl::gAHP, Ctl::gKM, Ctl::gKA, Ctl::gK}) p.set_enabled(c, !passive);
  p.set_enabled(Ctl::Vreset, passive);
}

bool select_neuron_type(Model& m, Panel& p, std::string_view type, std::string* refused) {
  bool known = false;
  for (const char* name : kTypeNames)
    if (type == name) known = true;
  if (!known) return false;
  if (m.run_depth > 0) {
    // chosen between two steps of a run: the type with its preset and the values kept from
    // the controls must pass what a run's start checks (Destexhe keeps Vrest, and a resting
    // potential that suits Passive can ask Destexhe for a negative leak)
    auto trial = std::make_unique<Model>(m);
    trial->hooks = nullptr;
    trial->direct = nullptr;
    set_HH_type(*trial, type);
    apply_preset(*trial);
    try {
      check_run_can_go_on(*trial);
    } catch (const RunRefused& e) {
      if (refused != nullptr) *refused = "type " + std::string(type) + ": " + e.what();
      return false;
    }
  }
  p.tick_type(type);
  set_HH_type(m, type);
  apply_preset(m);
  show_parameters(m, p);
  return true;
}

}  // namespace rdsim
