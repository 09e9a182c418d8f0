// The parameters window without a toolkit: the control table, the shown texts of the controls,
// and the two directions between parameters and controls (show_parameters; change, click and
// double-click handlers). The Qt window and rdsim-batch both drive this, so they round
// parameters identically.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "model/Model.h"

namespace rdsim {

// The spin edits, in the order of the control table.
enum class Ctl {
  dt,       // DDSpinEdit43  " dt, ms "
  t_end,    // DDSpinEdit7   " t_end, ms "
  I_ind,    // DDSpinEdit46  " I_ind, pA "
  nu_ind,   // DDSpinEdit47  " nu_ind, Hz "
  t_ind,    // DDSpinEdit48  " t_ind, ms "
  Square,   // DDSpinEdit2   " Square "
  tau_m,    // DDSpinEdit51  " tau_m, ms "
  Vrest,    // DDSpinEdit49  " Vrest, mV "
  Vreset,   // DDSpinEdit83  " Vreset, mV "
  t_ref,    // DDSpinEdit84  " t_ref, ms "
  gAHP,     // DDSpinEdit56  " gAHP "
  gKM,      // DDSpinEdit74  " gKM "
  gK,       // DDSpinEdit87  " gK "
  gKA,      // DDSpinEdit85  " gKA "
  C_membr,  // DDSpinEdit96  " C_membr"
  Nts,      // DDSpinEdit63  " Nts "
  ts_end,   // DDSpinEdit64  " ts_end, ms "
  ThrCorr,  // DDSpinEdit5   " ThrCorr, mV "
  sgm_V,    // DDSpinEdit55  " sgm_V, mV"
  min_dVdt,    // DDSpinEdit82  " min dV/dt"
  finite_size  // DDSpinEdit90  " finite N "
};
inline constexpr int kControlCount = static_cast<int>(Ctl::finite_size) + 1;

// The check boxes.
enum class Box {
  FixThreshold,  // CheckBox1  "FixThreshold=10mV"
  WithoutF,      // CheckBox14 "without F"
  WithoutA,      // CheckBox9  "without A"
  TVD            // CheckBox2  "II-order TVD-scheme"
};
inline constexpr int kBoxCount = static_cast<int>(Box::TVD) + 1;

// Where a control sits in the parameters window.
enum class Group { Top, Stimulation, RefractoryDensity, Cells };

// The values a control accepts, in its display unit. Every value must also be finite.
enum class Domain {
  Finite,       // any finite number
  Positive,     // > 0
  NonNegative,  // >= 0
};

class Panel;

// A Model member as a control holds it (the model value, before the shown-as factor): read as
// a double, written back converted to the member's type.
template <auto Member>
[[nodiscard]] double member_value(const Model& m) {
  return static_cast<double>(m.*Member);
}
template <auto Member>
void set_member(Model& m, double v) {
  using Held = std::remove_cvref_t<decltype(m.*Member)>;
  m.*Member = static_cast<Held>(v);
}

// One row of the control table: everything a spin edit is, in one place. The parameters
// window, its tooltips, undo and redo, parameter and network files, rdsim-batch and Python all
// take a control from its row.
struct ControlEntry {
  Ctl id;
  const char* caption;  // the text left of the control, e.g. " t_end, ms "
  const char* name;     // control name, e.g. "DDSpinEdit7"
  const char* word;     // short name used by rdsim-batch --set, e.g. "t_end"
  Group group;
  double factor;     // shown value = model value * factor
  double increment;  // step of the up/down buttons and arrow keys
  int decimals;      // decimals of the shown text
  bool red;          // caption drawn in red
  double (*get)(const Model&);                 // model value (the Model member)
  void (*put)(Model&, double model_value);     // sets the member, nothing else (undo, redo)
  void (*change)(Model&, Panel&, double v);    // change handler; null: none
  void (*dbl_click)(Model&, Panel&);           // double-click action; null: none
  const char* hint;                            // hint text; null: none
  Domain domain;                               // shown values the control accepts
  const char* unit;                            // unit of the shown value: "ms", "mS/cm2", "1"
  const char* tip;                             // meaning and unit, the tooltip (UTF-8)
};

// One row of the check-box table: every name a check box goes by.
struct BoxEntry {
  Box id;
  const char* caption;
  const char* name;    // "CheckBox1", ...
  const char* hint;    // null: none
  const char* word;    // key in parameter and network files, e.g. "without_F"
  const char* option;  // rdsim-batch's option, e.g. "--without-f"
  bool option_value;   // the option takes 0 or 1 (else a flag that ticks the box)
  const char* script;  // name in Python, e.g. "without_f"
  const char* tip;     // what it does, the tooltip (UTF-8)
};

[[nodiscard]] const std::array<ControlEntry, kControlCount>& control_table();
[[nodiscard]] const std::array<BoxEntry, kBoxCount>& box_table();
[[nodiscard]] const ControlEntry& control_entry(Ctl c);
// The control whose word (rdsim-batch name) is `word`; false when there is none.
[[nodiscard]] bool control_by_word(std::string_view word, Ctl& out);

// The five neuron types in menu order (the model's table of their names), and their menu item
// names.
inline constexpr std::array<const char*, 5> kTypeNames = [] {
  std::array<const char*, 5> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kNeuronTypeNames[i].name;
  return names;
}();
inline constexpr std::array<const char*, 5> kTypeItems = {"Passive1", "Calmar1", "Destexhe1",
                                                          "Chow1", "Tarn1"};

// "" when the shown value v lies in the control's domain, also once rounded to the control's
// decimals, else the refusal, e.g. "C_membr must be > 0", "t_end keeps 0 decimals: 0.44 → 0,
// and t_end must be > 0".
[[nodiscard]] std::string domain_error(Ctl c, double v);
// The text a control shows for the shown value v: v at the control's decimals, without the
// padding ("4.37" for gKA 4.367).
[[nodiscard]] std::string rounded_text(Ctl c, double v);
// "" when v keeps its value at the control's decimals, else what rounding does to the text
// typed: "gKA keeps 2 decimals: 4.367 → 4.37".
[[nodiscard]] std::string rounding_note(Ctl c, std::string_view typed, double v);
// Whether the shown value v is `rounded` (v at a control's decimals) but for the last bits of a
// conversion between units (a few units in the last place): then nothing is rounded.
[[nodiscard]] bool same_at_decimals(double v, double rounded);
// The domain as a reader sees it: "> 0", ">= 0" or "any finite number".
[[nodiscard]] const char* domain_text(Domain d);

// A plain decimal number (optional sign, digits with an optional ".", optional exponent; blanks
// around it ignored) that fits a double. false, v unchanged, for anything else: "", "abc",
// "1,5", "0x10", "inf", "nan", "1e999".
[[nodiscard]] bool parse_strict_number(std::string_view text, double& v);
// A text given by a script (rdsim-batch --set, a parameter file, Python): a plain decimal number
// within the control's domain. "" when accepted (shown_value then holds it), else the refusal
// naming the control and the problem.
[[nodiscard]] std::string check_script_text(Ctl c, std::string_view text, double& shown_value);

// Why a control's text is refused, "" when it is a number within the control's domain: "1,5"
// "is not a number: use a point as the decimal separator", "abc" is not a number, an empty
// field is not a number, -1 for C_membr "must be > 0". value holds the number when there is one.
[[nodiscard]] std::string text_error(Ctl c, std::string_view text, double& value);

// printf("%2.*f") in the C locale: fixed point in a field of at least 2 characters.
[[nodiscard]] std::string format_fixed(double v, int decimals);
// Blanks stripped; a plain decimal real as a whole, else 0.
[[nodiscard]] double parse_control_text(std::string_view text);

// The direct simulation of the parameters window: N neurons stepped beside the density model
// (0: none; at most kDirectMaxNeurons) and the seed of their noise.
struct DirectSettings {
  int neurons = 0;
  std::uint64_t seed = 1;
  bool operator==(const DirectSettings&) const = default;
};

// What a window shows of the panel; the panel tells it every change.
class ControlView {
 public:
  virtual ~ControlView() = default;
  virtual void text_changed(Ctl /*c*/, const std::string& /*text*/) {}
  virtual void check_changed(Box /*b*/, bool /*on*/) {}
  virtual void enabled_changed(Ctl /*c*/, bool /*on*/) {}
  // The menu item of this type is ticked (the others unticked); empty: none.
  virtual void type_ticked(std::string_view /*type*/) {}
  // The control's text was refused (error: why, e.g. "C_membr must be > 0") or is accepted again
  // (error empty).
  virtual void validity_changed(Ctl /*c*/, const std::string& /*error*/) {}
  virtual void direct_changed(const DirectSettings& /*d*/) {}
  // A text was taken at the control's decimals (the field already shows the rounded text):
  // note says so, e.g. "gKA keeps 2 decimals: 4.367 → 4.37".
  virtual void value_rounded(Ctl /*c*/, const std::string& /*note*/) {}
  virtual void hazard_noise_changed(HazardNoise /*h*/) {}
  virtual void hazard_form_changed(HazardForm /*h*/) {}
  virtual void synaptic_noise_changed(SynapticNoise /*s*/) {}
  virtual void continue_runs_changed(bool /*on*/) {}
};

// The shown state of every control of the parameters window, bound to one Model.
// Every spin edit starts with the text "0" (" min dV/dt": "0.050"), every box unticked, no type
// ticked, every control enabled; the options that only the window holds ("FixThreshold=10mV",
// "without F", "without A", the shown min dV/dt) are written into the Model to match.
class Panel {
 public:
  explicit Panel(Model& m, ControlView* view = nullptr);
  void set_view(ControlView* view) { view_ = view; }

  [[nodiscard]] const std::string& text(Ctl c) const { return text_[static_cast<int>(c)]; }
  [[nodiscard]] double value(Ctl c) const;  // the shown text parsed
  [[nodiscard]] bool checked(Box b) const { return checked_[static_cast<int>(b)]; }
  [[nodiscard]] bool enabled(Ctl c) const { return enabled_[static_cast<int>(c)]; }
  [[nodiscard]] const std::string& ticked_type() const { return ticked_type_; }

  // Why the shown text is refused; empty when it is accepted.
  [[nodiscard]] const std::string& error(Ctl c) const { return error_[static_cast<int>(c)]; }

  // A new text in a control, typed or written from code: when it differs from the text shown,
  // the text is shown and the control's change handler runs with the parsed value. A text that
  // is not a number, a value outside the control's domain and, during a run, a value that the
  // checks of a run's start would refuse (leak, cell width) are refused: the text stays as
  // typed, the handler does not run, the parameter keeps its last accepted value, and the view
  // is told (validity_changed). A number with more decimals than the control keeps is taken
  // rounded to them: the text is replaced by the rounded one, the handler runs with that value,
  // and the view is told (value_rounded); the note is also kept for take_rounding_notes.
  void set_text(Ctl c, const std::string& text);
  // The notes of the values rounded since the last call ("gKA keeps 2 decimals: 4.367 → 4.37"),
  // for a front end without a view (rdsim-batch, Python) to warn with.
  [[nodiscard]] std::vector<std::string> take_rounding_notes();
  // The text typed over the whole field: as set_text, but the change handler also runs when the
  // text equals the one shown (typing passes through other texts on the way).
  void enter_text(Ctl c, const std::string& text);
  // Writes value * factor, formatted with the control's decimals (a write from code).
  void write_value(Ctl c, double model_value);
  // Up (+1) or down (-1) button / arrow key: the shown value plus or minus the increment.
  void step(Ctl c, int direction);
  // The control's double-click action; returns what it changed, e.g. "gAHP 0.60 -> 0.00"
  // ("" when nothing changed).
  std::string double_click(Ctl c);
  // Changes a check box; its click handler runs when the state changes.
  void set_checked(Box b, bool on);
  // Ticks the menu item of a type (no click handler runs), or none.
  void tick_type(std::string_view type);
  void set_enabled(Ctl c, bool on);
  [[nodiscard]] const DirectSettings& direct() const { return direct_; }
  // New direct-simulation settings; the view is told when they change. Throws
  // std::out_of_range, changing nothing, for neurons outside 0..kDirectMaxNeurons.
  void set_direct(const DirectSettings& d);
  // The noise scale of the hazard (the box "hazard noise sgm_V/√k" ticked: SqrtK); written
  // into the Model, the view told when it changes.
  [[nodiscard]] HazardNoise hazard_noise() const { return hazard_noise_; }
  void set_hazard_noise(HazardNoise h);
  // The hazard's form ("hazard": described or refined) and the synaptic noise of the refined
  // hazard ("synaptic noise": off or diffusion), as the parameters window's choices show them;
  // written into the Model, the view told when they change.
  [[nodiscard]] HazardForm hazard_form() const { return hazard_form_; }
  void set_hazard_form(HazardForm h);
  [[nodiscard]] SynapticNoise synaptic_noise() const { return synaptic_noise_; }
  void set_synaptic_noise(SynapticNoise s);
  // "Start from the last run's end" (kContinueRuns): whether a run starts from the profiles the
  // last one left (true, as at start) or as a fresh process would; the view told when it changes.
  [[nodiscard]] bool continue_runs() const { return continue_runs_; }
  void set_continue_runs(bool on);

  [[nodiscard]] Model& model() { return m_; }

  // Everything the panel shows, to be given back by set_state (undo, redo).
  struct State {
    std::array<std::string, kControlCount> texts;
    std::array<std::string, kControlCount> errors;
    std::array<bool, kBoxCount> checked{};
    std::array<bool, kControlCount> enabled{};
    std::string ticked_type;
    DirectSettings direct;
    HazardNoise hazard_noise = HazardNoise::K;
    HazardForm hazard_form = HazardForm::Described;
    SynapticNoise synaptic_noise = SynapticNoise::Off;
    bool continue_runs = true;
    bool operator==(const State&) const = default;
  };
  [[nodiscard]] State state() const;
  // Shows a state again without running any handler (the model's values are set apart); the
  // view is told of every change.
  void set_state(const State& s);
  // The panel as at process start (see the class comment), the view told of every change.
  void restart();

 private:
  // Checks the shown text against the domain and, when it is accepted, runs the handler.
  void take_text(Ctl c);

  Model& m_;
  ControlView* view_;
  std::array<std::string, kControlCount> text_;
  std::array<std::string, kControlCount> error_;
  std::array<bool, kBoxCount> checked_{};
  std::array<bool, kControlCount> enabled_;
  std::string ticked_type_;
  DirectSettings direct_;
  HazardNoise hazard_noise_ = HazardNoise::K;
  HazardForm hazard_form_ = HazardForm::Described;
  SynapticNoise synaptic_noise_ = SynapticNoise::Off;
  bool continue_runs_ = true;
  bool writing_ = false;  // a write from code is in progress
  std::vector<std::string> rounding_notes_;
};

// The state of a fresh process: the model restarted (restart, Model.h), the panel as at start,
// the defaults loaded and shown. The desktop program's first show, "Reset to defaults", and the
// start of every parameter file's load, in the window, rdsim-batch and Python alike.
void start_up(Model& m, Panel& p);

// The caption of the hazard's noise-scale box in the parameters window.
inline constexpr const char* kHazardNoiseCaption = "hazard noise sgm_V/√k";
// The captions of the hazard's form and of the synaptic noise (choices of the noise group).
inline constexpr const char* kHazardFormCaption = "hazard";
inline constexpr const char* kSynapticNoiseCaption = "synaptic noise";

// Runs in a row: ticked (the default), a run starts from the profiles over t* that the last run
// left, so two runs with the same parameters differ; unticked, every run starts as a fresh
// process that loaded the parameter (or network) file would. Its names: the check box of the
// main window's run controls, the key of parameter and network files (written only when
// unticked; a file without it runs ticked), rdsim-batch's options and the Python name.
struct ContinueRunsNames {
  const char* caption;
  const char* word;
  const char* option;
  const char* no_option;
  const char* script;
};
inline constexpr ContinueRunsNames kContinueRuns = {"Start from the last run's end", "continue_runs",
                                                    "--continue-runs", "--no-continue-runs",
                                                    "continue_runs"};

// The refusal of the first control (in table order) whose shown text is refused, e.g.
// 'I_ind: "1,5" is not a number: use a point as the decimal separator'; "" when every field
// shows the value in force. A run is not started while one is: it would run another value.
[[nodiscard]] std::string first_refused_text(const Panel& p);

// Writes every parameter into its control (p must be bound to m), ticks the type's menu item, sets the TVD box and
// enables the controls that depend on the type.
void show_parameters(Model& m, Panel& p);

// What a click on a type's menu item does: tick it, set HH_type, apply its preset,
// show_parameters. false (nothing changes) for a name that is not one of the five types, and,
// between two steps of a run, for a type whose preset the run could not go on with (a negative
// leak at the resting potential kept): `refused`, when given, then says why.
bool select_neuron_type(Model& m, Panel& p, std::string_view type,
                        std::string* refused = nullptr);

}  // namespace rdsim
