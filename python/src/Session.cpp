// Single runs for Python: a Session is what rdsim-batch holds (a Model and the Panel bound to
// it); it starts as the desktop program does and changes only through the controls, so a run
// here is the same run, number for number, as rdsim-batch's with the same settings.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/CsvExport.h"
#include "files/ParamFile.h"
#include "model/Faults.h"
#include "model/AccuracyNotes.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/RunHooks.h"
#include "model/data/DataFilesRead.h"
#include "model/direct/Direct.h"
#include "python/src/Bindings.h"
#include "python/src/Results.h"
#include "ui/correspond/Correspond.h"

namespace rdsim::python {

namespace {

// The controls are named by their rdsim-batch --set words; the boxes by their Python names.
rdsim::Ctl control(const std::string& word) {
  rdsim::Ctl c{};
  if (!rdsim::control_by_word(word, c)) throw py::key_error("unknown control \"" + word + "\"");
  return c;
}

rdsim::Box box(const std::string& word) {
  for (const BoxEntry& b : box_table())
    if (word == b.script) return b.id;
  throw py::key_error("unknown option \"" + word + "\"");
}

// Records what rdsim-batch writes: one (t, nu, V of cell Nts) row per step of every run.
class Recorder : public rdsim::RunHooks {
 public:
  explicit Recorder(rdsim::Panel& panel) : panel_(panel) {}
  std::uint64_t seed = 1;  // of the direct simulation and of a finite population's counts

  void show_parameters(rdsim::Model& m) override {
    rdsim::show_parameters(m, panel_);
    m.finite_size_seed = seed;  // the run's, given or as the settings hold it
    run_starts.push_back(static_cast<long long>(steps()));
    const auto more = static_cast<std::size_t>(m.n_steps > 0 ? m.n_steps : 0);
    for (std::size_t j = 0; j < kRateColumnCount; ++j)
      if (m.direct != nullptr || !rate_columns()[j].direct) course[j].reserve(course[j].size() + more);
  }

  void plot_time_point(rdsim::Model& m) override {
    const RatePoint p = rate_point(m);
    const auto step = static_cast<long long>(steps());
    const RateRow row = rate_row(m);
    for (std::size_t j = 0; j < kRateColumnCount; ++j)
      if (m.direct != nullptr || !rate_columns()[j].direct) course[j].push_back(row[j]);
    if (m.direct != nullptr) {
      nu_direct_smoothed.push_back(m.direct->nu_smoothed);
      for (int j : m.direct->raster_fired) {
        if (!spikes_of[static_cast<std::size_t>(j)]) continue;
        spike_t_ms.push_back(p.t_ms);
        spike_neuron.push_back(j);
        spike_step.push_back(step);
      }
    }
    if (rdsim::profiles_due(m, profiles_every)) profiles.take(m, p.t_ms);
  }

  // Every so many steps, with the interpreter's lock, the signal handlers run; one that
  // raises (KeyboardInterrupt) asks the run to stop after the step in progress.
  void process_events(rdsim::Model& m) override {
    if (interrupt.raised_now()) rdsim::request_stop(m);
  }

  // The time course, a column of rate_columns() each (the direct ones with a direct
  // simulation only).
  std::array<std::vector<double>, kRateColumnCount> course;
  [[nodiscard]] std::size_t steps() const { return course[0].size(); }
  std::vector<double> nu_direct_smoothed;  // with a direct simulation
  std::vector<long long> run_starts;
  // per run: the runs before it whose end it started from (0: it started afresh)
  std::vector<int> continued;
  InterruptWatch interrupt{256};
  // The direct simulation's spikes of the neurons marked in spikes_of (which is as long as the
  // neurons the simulation lists, raster_count): time, neuron and index of the step.
  std::vector<std::uint8_t> spikes_of;
  std::vector<double> spike_t_ms;
  std::vector<int> spike_neuron;
  std::vector<long long> spike_step;
  // The profiles every so many steps (0: none).
  int profiles_every = 0;
  rdsim::ProfileHistory profiles;

 private:
  rdsim::Panel& panel_;
};

class Session {
 public:
  explicit Session(const std::string& data_dir, bool data_dir_only = false)
      : m_(std::make_unique<rdsim::Model>()) {
    // Start-up, as the desktop program's first show of the main window.
    m_->data_dir = data_dir;
    m_->data_dir_only = data_dir_only;
    panel_ = std::make_unique<rdsim::Panel>(*m_);
    rdsim::start_up(*m_, *panel_);
  }

  // An exact copy: the same parameters, options, shown texts and loaded tables.
  [[nodiscard]] std::unique_ptr<Session> clone() const {
    idle();
    auto s = std::unique_ptr<Session>(new Session());
    s->m_ = std::make_unique<rdsim::Model>(*m_);
    s->panel_ = std::make_unique<rdsim::Panel>(*s->m_);
    rdsim::Panel& p = *s->panel_;
    // The boxes first (two of them rewrite every control), then the texts, then the rest of
    // what the window shows; the handlers have changed the copy's parameters meanwhile, so
    // the parameter set is copied once more at the end.
    for (const BoxEntry& b : box_table()) p.set_checked(b.id, panel_->checked(b.id));
    for (const rdsim::ControlEntry& c : rdsim::control_table()) p.set_text(c.id, panel_->text(c.id));
    p.tick_type(panel_->ticked_type());
    p.set_direct(panel_->direct());
    p.set_hazard_noise(panel_->hazard_noise());
    p.set_hazard_form(panel_->hazard_form());
    p.set_synaptic_noise(panel_->synaptic_noise());
    p.set_continue_runs(panel_->continue_runs());
    for (const rdsim::ControlEntry& c : rdsim::control_table())
      p.set_enabled(c.id, panel_->enabled(c.id));
    *s->m_ = *m_;
    s->m_->hooks = nullptr;
    s->m_->direct = nullptr;
    return s;
  }

  bool select_type(const std::string& name) {
    idle();
    return rdsim::select_neuron_type(*m_, *panel_, name);
  }
  [[nodiscard]] std::string type() const { return m_->HH_type; }

  // "" when the text was typed into the control, else the reason it was refused (nothing
  // changes then).
  std::string set_text(const std::string& word, const std::string& text) {
    idle();
    const rdsim::Ctl c = control(word);
    double shown = 0;
    std::string error = rdsim::check_script_text(c, text, shown);
    if (!error.empty()) return error;
    panel_->set_text(c, text);
    return {};
  }
  [[nodiscard]] std::string text(const std::string& word) const {
    return panel_->text(control(word));
  }
  // What the controls rounded since the last call: "gKA keeps 2 decimals: 4.367 → 4.37".
  [[nodiscard]] std::vector<std::string> take_rounding_notes() { return panel_->take_rounding_notes(); }
  // The parameter's value in the control's display unit.
  [[nodiscard]] double value(const std::string& word) const {
    const rdsim::ControlEntry& s = rdsim::control_entry(control(word));
    return s.get(*m_) * s.factor;
  }
  void double_click(const std::string& word) {
    idle();
    panel_->double_click(control(word));
  }
  void set_checked(const std::string& word, bool on) {
    idle();
    panel_->set_checked(box(word), on);
  }
  [[nodiscard]] bool checked(const std::string& word) const { return panel_->checked(box(word)); }
  [[nodiscard]] bool enabled(const std::string& word) const {
    return panel_->enabled(control(word));
  }
  // Parameter files. The loaders return "" when the file was taken, else the refusal (and
  // nothing changed): (message, file, key).
  py::tuple load_params_text(const std::string& text, const std::string& file) {
    idle();
    try {
      rdsim::load_param_text(*m_, *panel_, text, file);
    } catch (const rdsim::ParamFileError& e) {
      return py::make_tuple(std::string(e.what()), e.file(), e.key());
    }
    return py::make_tuple("", "", "");
  }
  py::tuple save_params(const std::string& path) const {
    try {
      rdsim::save_param_file(path, *m_, *panel_);
    } catch (const rdsim::ParamFileError& e) {
      return py::make_tuple(std::string(e.what()), e.file(), e.key());
    }
    return py::make_tuple("", "", "");
  }
  [[nodiscard]] std::string params_json() const { return rdsim::param_file_to_json(*m_, *panel_); }
  // The direct simulation's settings kept with the parameters (those of parameter files).
  [[nodiscard]] py::tuple direct_settings() const {
    return py::make_tuple(panel_->direct().neurons, panel_->direct().seed);
  }
  void set_direct_settings(int neurons, std::uint64_t seed) {
    idle();
    if (neurons < 0 || neurons > rdsim::kDirectMaxNeurons)
      throw py::value_error("neurons must be 0 (none) or a number of neurons up to " +
                            std::to_string(rdsim::kDirectMaxNeurons));
    panel_->set_direct({neurons, seed});
  }
  // The hazard's noise scale: "k" or "sqrt-k".
  [[nodiscard]] std::string hazard_noise() const {
    return rdsim::hazard_noise_name(panel_->hazard_noise());
  }
  // false, nothing changed, for another name.
  bool set_hazard_noise(const std::string& name) {
    idle();
    rdsim::HazardNoise h{};
    if (!rdsim::hazard_noise_from_name(name, h)) return false;
    panel_->set_hazard_noise(h);
    return true;
  }
  // How the neurons start: "rest", "uniform:LOW:HIGH" or "normal:MEAN:SD" (mV).
  [[nodiscard]] std::string initial_state() const { return rdsim::initial_state_text(m_->initial); }
  // "" when taken, else the refusal (nothing changed).
  std::string set_initial_state(const std::string& text) {
    idle();
    rdsim::InitialPotentials p;
    std::string refused = rdsim::initial_state_from_text(text, p);
    if (refused.empty()) m_->initial = p;
    return refused;
  }
  // The hazard: "described" or "refined".
  [[nodiscard]] std::string hazard() const { return rdsim::hazard_form_name(panel_->hazard_form()); }
  // false, nothing changed, for another name.
  bool set_hazard(const std::string& name) {
    idle();
    rdsim::HazardForm h{};
    if (!rdsim::hazard_form_from_name(name, h)) return false;
    panel_->set_hazard_form(h);
    return true;
  }
  // The synaptic noise of the refined hazard: "off" or "diffusion".
  [[nodiscard]] std::string synaptic_noise() const {
    return rdsim::synaptic_noise_name(panel_->synaptic_noise());
  }
  bool set_synaptic_noise(const std::string& name) {
    idle();
    rdsim::SynapticNoise sn{};
    if (!rdsim::synaptic_noise_from_name(name, sn)) return false;
    panel_->set_synaptic_noise(sn);
    return true;
  }
  // "Start from the last run's end".
  [[nodiscard]] bool continue_runs() const { return panel_->continue_runs(); }
  void set_continue_runs(bool on) {
    idle();
    panel_->set_continue_runs(on);
  }
  // Runs since the model started afresh: the next run, ticked, continues from the last one's end.
  [[nodiscard]] int runs_done() const { return m_->runs_done; }
  [[nodiscard]] std::string error(const std::string& word) const {
    return panel_->error(control(word));
  }

  // What pickling keeps: the parameter set as a parameter file (every parameter exactly) and
  // what the window shows beside it (texts, refusals, boxes, enabled controls, ticked type).
  [[nodiscard]] py::dict snapshot() const {
    idle();
    const rdsim::Panel::State st = panel_->state();
    py::dict d;
    d["parameter_file"] = rdsim::param_file_to_json(*m_, *panel_);
    d["texts"] = std::vector<std::string>(st.texts.begin(), st.texts.end());
    d["errors"] = std::vector<std::string>(st.errors.begin(), st.errors.end());
    d["checked"] = std::vector<bool>(st.checked.begin(), st.checked.end());
    d["enabled"] = std::vector<bool>(st.enabled.begin(), st.enabled.end());
    d["ticked_type"] = st.ticked_type;
    return d;
  }
  // The state of a snapshot: its parameter file loaded, then what the window showed put back
  // without running a handler. ValueError, nothing changed, for a snapshot that does not fit.
  void restore(const py::dict& d) {
    idle();
    rdsim::Panel::State st = panel_->state();
    const auto texts = d["texts"].cast<std::vector<std::string>>();
    const auto errors = d["errors"].cast<std::vector<std::string>>();
    const auto checked = d["checked"].cast<std::vector<bool>>();
    const auto enabled = d["enabled"].cast<std::vector<bool>>();
    if (texts.size() != st.texts.size() || errors.size() != st.errors.size() ||
        checked.size() != st.checked.size() || enabled.size() != st.enabled.size())
      throw py::value_error("a saved simulation of another control table");
    const std::string params = d["parameter_file"].cast<std::string>();
    try {
      rdsim::load_param_text(*m_, *panel_, params, "<saved simulation>");
    } catch (const rdsim::ParamFileError& e) {
      throw py::value_error(e.what());
    }
    st = panel_->state();
    std::copy(texts.begin(), texts.end(), st.texts.begin());
    std::copy(errors.begin(), errors.end(), st.errors.begin());
    std::copy(checked.begin(), checked.end(), st.checked.begin());
    std::copy(enabled.begin(), enabled.end(), st.enabled.begin());
    st.ticked_type = d["ticked_type"].cast<std::string>();
    panel_->set_state(st);
  }

  [[nodiscard]] int n_steps() const { return m_->n_steps; }
  [[nodiscard]] std::string data_dir() const { return m_->data_dir; }
  [[nodiscard]] bool data_dir_only() const { return m_->data_dir_only; }
  [[nodiscard]] std::vector<std::string> data_files() const { return rdsim::data_files_in_use(*m_); }

  // Presses "Run" `runs` times, without the interpreter's lock. The result holds the time
  // course of every step of every run, the profiles after the last step, and how the runs
  // ended: error_kind is "" when every run completed.
  //
  // With a direct simulation: `rule` is its firing rule ("" the window's, repolarised), and
  // the spikes of the neurons in `spikes` (every neuron when all_spikes) are recorded. The
  // profiles are recorded every `profiles_every` steps (0: only after the last step).
  py::dict run(int runs, int direct, std::uint64_t seed, int threads, const std::string& rule,
               const std::vector<int>& spikes, bool all_spikes, long profiles_every) {
    idle();
    if (runs < 1) throw py::value_error("runs must be at least 1");
    if (direct < 0 || direct > rdsim::kDirectMaxNeurons)
      throw py::value_error("direct must be 0 (none) or a number of neurons up to " +
                            std::to_string(rdsim::kDirectMaxNeurons));
    if (threads < 0) throw py::value_error("threads must be 0 (automatic) or more");
    if (profiles_every < 0) throw py::value_error("profiles_every must be 0 (none) or more steps");
    rdsim::DirectRule direct_rule = rdsim::DirectRule::Repolarised;
    if (!rule.empty() && !rdsim::direct_rule_from_name(rule, direct_rule))
      throw py::value_error("direct_rule must be upward, level, repolarised or hazard, not \"" +
                            rule + "\"");
    Recorder rec(*panel_);
    rec.seed = seed;
    // an interval past the longest run records nothing
    rec.profiles_every = static_cast<int>(std::min<long>(profiles_every, rdsim::kMaxSteps + 1L));
    std::unique_ptr<rdsim::DirectSim> sim;
    if (direct > 0) {
      sim = std::make_unique<rdsim::DirectSim>();
      sim->N = direct;
      sim->seed = seed;
      sim->threads = threads;
      sim->rule = direct_rule;
      int listed = all_spikes ? direct : 0;
      for (int j : spikes) {
        if (j < 0 || j >= direct)
          throw py::value_error("neuron " + std::to_string(j) + " of record_spikes is not one of "
                                "the " + std::to_string(direct) + " neurons (0 to " +
                                std::to_string(direct - 1) + ")");
        listed = std::max(listed, j + 1);
      }
      rec.spikes_of.assign(static_cast<std::size_t>(listed), all_spikes ? 1 : 0);
      for (int j : spikes) rec.spikes_of[static_cast<std::size_t>(j)] = 1;
      sim->raster_count = listed;
    } else if (all_spikes || !spikes.empty()) {
      throw py::value_error("record_spikes needs a direct simulation (direct=N)");
    }
    RunFault fault;
    running_ = true;
    {
      py::gil_scoped_release nogil;
      m_->direct = sim.get();
      try {
        fault = RunFault::of([&] {
          for (int r = 0; r < runs; ++r) {
            // unticked, every run starts as a fresh process with the saved file would
            if (!panel_->continue_runs() && m_->runs_done > 0) rdsim::start_as_saved(*m_, *panel_);
            rec.continued.push_back(m_->runs_done);
            rdsim::run_simulation(*m_, rec);
            if (m_->run_stopped) break;  // the later presses of "Run" are not made
          }
        });
      } catch (...) {
        m_->hooks = nullptr;
        m_->direct = nullptr;
        running_ = false;
        throw;
      }
      m_->hooks = nullptr;
      m_->direct = nullptr;
    }
    running_ = false;
    py::dict d;
    for (std::size_t j = 0; j < kRateColumnCount; ++j)
      if (sim || !rate_columns()[j].direct) d[rate_columns()[j].name] = to_array(rec.course[j]);
    d["run_starts"] = py::array_t<long long>(py::cast(rec.run_starts));
    d["continued_from"] = py::cast(rec.continued);
    d["profiles"] = profiles_of(*m_);
    d["data_notice"] = rdsim::working_folder_notice(*m_);
    fault.put_into(d);
    d["interrupt"] = rec.interrupt.raised();
    d["type"] = m_->HH_type;
    d["stopped"] = m_->run_stopped;
    // a setting the run left without effect first, then where it lies outside the accuracy
    std::vector<std::string> notes;
    if (rec.steps() > 0) {
      notes = rdsim::unused_setting_notes(*m_, rdsim::RunOf::Single);
      for (std::string& n : rdsim::accuracy_notes(*m_)) notes.push_back(std::move(n));
    }
    d["accuracy_notes"] = py::cast(notes);
    if (sim) {
      d["nu_direct_smoothed_Hz"] = to_array(rec.nu_direct_smoothed);
      d["direct_spike_counts"] = spike_counts(sim->spike_count);
      d["direct_rule"] = rdsim::direct_rule_name(direct_rule);
      if (!rec.spikes_of.empty()) {
        d["spike_t_ms"] = to_array(rec.spike_t_ms);
        d["spike_neuron"] = py::array_t<long long>(py::cast(rec.spike_neuron));
        d["spike_step"] = py::array_t<long long>(py::cast(rec.spike_step));
      }
    }
    if (profiles_every > 0) put_profile_history(d, rec.profiles);
    return d;
  }

 private:
  Session() = default;
  void idle() const {
    if (running_) throw std::runtime_error("this simulation is running");
  }

  std::unique_ptr<rdsim::Model> m_;
  std::unique_ptr<rdsim::Panel> panel_;
  bool running_ = false;
};

}  // namespace

void bind_session(py::module_& mod) {
  py::class_<Session>(mod, "Session", "A population model and its parameters window.")
      .def(py::init<const std::string&, bool>(), py::arg("data_dir"), py::arg("data_dir_only") = false,
           "Starts as the desktop program does: the defaults (type Tarn), then every parameter "
           "shown in its control. data_dir is searched for data files after the working "
           "directory, or alone with data_dir_only.")
      .def("clone", &Session::clone, "An exact copy of this session.")
      .def("select_type", &Session::select_type, py::arg("name"),
           "Picks a neuron type as from the menu (its preset, then every control rewritten); "
           "False for a name that is not a type.")
      .def_property_readonly("type", &Session::type, "The neuron type (HH_type).")
      .def("take_rounding_notes", &Session::take_rounding_notes,
           "The notes of the values the controls rounded to their decimals since the last call.")
      .def("set_text", &Session::set_text, py::arg("word"), py::arg("text"),
           "Types a text into a control; returns \"\" when taken, else why it was refused.")
      .def("text", &Session::text, py::arg("word"), "The text a control shows.")
      .def("value", &Session::value, py::arg("word"),
           "A control's parameter in the control's display unit.")
      .def("double_click", &Session::double_click, py::arg("word"),
           "Double-clicks a control.")
      .def("set_checked", &Session::set_checked, py::arg("word"), py::arg("on"),
           "Ticks or unticks a check box (fix_threshold, without_f, without_a, tvd).")
      .def("checked", &Session::checked, py::arg("word"), "Whether a check box is ticked.")
      .def("enabled", &Session::enabled, py::arg("word"), "Whether a control is enabled.")
      .def("load_params_text", &Session::load_params_text, py::arg("text"), py::arg("file"),
           "Loads the text of a parameter file; (\"\", \"\", \"\") when taken, else "
           "(message, file, key) and nothing changed.")
      .def("save_params", &Session::save_params, py::arg("path"),
           "Writes a parameter file; (\"\", \"\", \"\") or (message, file, key).")
      .def("params_json", &Session::params_json, "The parameter set as a parameter file's text.")
      .def("direct_settings", &Session::direct_settings,
           "(neurons, seed) of the direct simulation kept with the parameters.")
      .def("set_direct_settings", &Session::set_direct_settings, py::arg("neurons"),
           py::arg("seed"), "Sets the direct simulation kept with the parameters.")
      .def("hazard_noise", &Session::hazard_noise,
           "The voltage noise the hazard assumes: \"k\" (sgm_V/k) or \"sqrt-k\" "
           "(sgm_V/sqrt(k)).")
      .def("set_hazard_noise", &Session::set_hazard_noise, py::arg("name"),
           "Sets the hazard's noise scale; False (nothing changed) for another name.")
      .def("initial_state", &Session::initial_state,
           "How the neurons start: \"rest\", \"uniform:LOW:HIGH\" or \"normal:MEAN:SD\" (mV).")
      .def("set_initial_state", &Session::set_initial_state, py::arg("text"),
           "Sets how the neurons start; the refusal (\"\": taken, else nothing changed).")
      .def("hazard", &Session::hazard, "The hazard: \"described\" or \"refined\".")
      .def("set_hazard", &Session::set_hazard, py::arg("name"),
           "Sets the hazard; False (nothing changed) for another name.")
      .def("synaptic_noise", &Session::synaptic_noise,
           "The synaptic noise of the refined hazard: \"off\" or \"diffusion\".")
      .def("set_synaptic_noise", &Session::set_synaptic_noise, py::arg("name"),
           "Sets the synaptic noise; False (nothing changed) for another name.")
      .def("continue_runs", &Session::continue_runs,
           "Whether a run starts from the profiles the last run left (\"Start from the last "
           "run's end\").")
      .def("set_continue_runs", &Session::set_continue_runs, py::arg("on"),
           "Ticks or unticks \"Start from the last run's end\".")
      .def_property_readonly("runs_done", &Session::runs_done,
                             "Runs since the model started afresh (loaded, reset, or a run unticked).")
      .def("error", &Session::error, py::arg("word"),
           "The refusal a control shows (\"\": none).")
      .def("snapshot", &Session::snapshot,
           "The state to pickle: the parameter file's text and what the window shows.")
      .def("restore", &Session::restore, py::arg("snapshot"),
           "Takes the state of a snapshot (ValueError for one that does not fit).")
      .def_property_readonly("n_steps", &Session::n_steps, "Steps of the next run.")
      .def_property_readonly("data_dir", &Session::data_dir, "Where data files are looked for.")
      .def_property_readonly("data_dir_only", &Session::data_dir_only,
                             "Whether data_dir is the only folder searched.")
      .def_property_readonly("data_files", &Session::data_files,
                             "The full paths of the data files read so far.")
      .def("run", &Session::run, py::arg("runs") = 1, py::arg("direct") = 0,
           py::arg("seed") = 1, py::arg("threads") = 0, py::arg("rule") = "",
           py::arg("spikes") = std::vector<int>{}, py::arg("all_spikes") = false,
           py::arg("profiles_every") = 0,
           "Presses \"Run\" runs times, with a direct simulation of `direct` neurons beside "
           "the density model when direct > 0 (firing by `rule`, the spikes of the neurons in "
           "`spikes`, or of all, recorded); returns the recorded time course, the profiles "
           "(also every `profiles_every` steps) and how the runs ended.");

  mod.def("options", [] {
    std::vector<std::string> v;
    for (const BoxEntry& b : box_table()) v.emplace_back(b.script);
    return v;
  }, "The check boxes' names.");
  mod.def(
      "_bare_run_seconds",
      [](const std::string& type, int repeats, const std::string& data_dir) {
        // What rdsim-batch does for one run without output, timed in C++ alone: start-up,
        // the type, one run whose hooks only fill the controls.
        struct Bare : rdsim::RunHooks {
          rdsim::Panel* p = nullptr;
          void show_parameters(rdsim::Model& m) override { rdsim::show_parameters(m, *p); }
        };
        py::gil_scoped_release nogil;
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < repeats; ++r) {
          auto m = std::make_unique<rdsim::Model>();
          m->data_dir = data_dir;
          rdsim::Panel panel(*m);
          rdsim::start_up(*m, panel);
          if (!type.empty()) rdsim::select_neuron_type(*m, panel, type);
          Bare hooks;
          hooks.p = &panel;
          rdsim::run_simulation(*m, hooks);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      },
      py::arg("type"), py::arg("repeats"), py::arg("data_dir"),
      "Seconds taken by `repeats` bare C++ runs (start-up, type, one run), for the overhead "
      "benchmark.");
}

}  // namespace rdsim::python
