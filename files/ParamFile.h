// Parameter files: a parameter set as human-readable JSON, one format for the window, the batch
// tool and Python. A file holds its format version, the neuron type, the value of every control
// in its display unit keyed by the control's word (as rdsim-batch --set names it) and the four
// check boxes:
//
//   {
//     "format_version": 1,
//     "type": "Tarn",
//     "controls": { "dt": 0.1, "t_end": 100, ..., "min_dVdt": 0.05 },
//     "check_boxes": { "fix_threshold": false, "without_F": false, "without_A": false,
//                      "TVD": true },
//     "direct_simulation": { "N": 10000, "seed": 1 },
//     "hazard_noise": "sqrt-k",
//     "initial_state": {"state": "uniform", "low_mV": -60, "high_mV": -50}
//     "hazard": "refined",
//     "synaptic_noise": "diffusion",
//     "continue_runs": false
//   }
//
// "direct_simulation" holds the direct simulation's settings of the parameters window (N from 0,
// off, to 1000000; the seed a whole number below 2^64). It is written only when they differ
// from N = 0, seed 1, so files without a direct simulation are as before; a file without it, or
// without one of its keys, loads N = 0 and seed 1. "hazard_noise" ("k" or "sqrt-k") is
// written only for "sqrt-k"; a file without it loads "k". "initial_state" (how the neurons start:
// "uniform" between low_mV and high_mV, or "normal" with mean_mV and sd_mV) is written only when
// they do not start at rest; a file without it starts them at rest.
// Likewise "hazard" ("described" or "refined") is written only for "refined" and
// "synaptic_noise" ("off" or "diffusion") only for "diffusion"; a file without them loads
// "described" and "off". "continue_runs" (whether runs in a row start from the last run's end,
// kContinueRuns) is written only when false; a file without it loads true.
// Loading starts from the state of a fresh process (start_up, as "Reset to defaults"), picks
// the type as its menu item does (its preset), then sets the check boxes given, then puts every
// value given into its control as the window shows a parameter: the control shows it with its
// decimals and the parameter takes it exactly (a value with more digits than the control shows
// is kept, as a preset's is). Saving writes the parameters the next run takes (a run first
// writes every parameter into its control, which rounds a text typed with more decimals than
// shown), each as the shortest text that loads as that double: a saved file reproduces that
// run bit for bit. Keys left out keep what start-up and picking the type left. A file is checked as a
// whole before anything is applied: an unknown or repeated key, a value of the wrong type or
// outside its control's domain, or malformed JSON refuses the whole file and changes nothing.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "model/Model.h"

namespace rdsim {

struct Model;
class Panel;

inline constexpr int kParamFileVersion = 1;

// The initial state as a text, as rdsim-batch --initial-state, --set POP.initial_state and
// Python give it: "rest", "uniform:LOW:HIGH" or "normal:MEAN:SD" (mV). "" when `text` is one
// (out then holds it, in V), else the refusal; initial_state_text writes the same form.
[[nodiscard]] std::string initial_state_from_text(std::string_view text, InitialPotentials& out);
[[nodiscard]] std::string initial_state_text(const InitialPotentials& p);

// A refused parameter file. what(): "Parameter file "<file>": <key>: <problem>" (no key for a
// file that cannot be read or is not JSON).
class ParamFileError : public std::runtime_error {
 public:
  ParamFileError(std::string file, std::string key, const std::string& problem);
  [[nodiscard]] const std::string& file() const { return file_; }
  [[nodiscard]] const std::string& key() const { return key_; }  // e.g. "controls.C_membr"

 private:
  std::string file_;
  std::string key_;
};

// The parameter set of m and p (p bound to m) as the text of a parameter file. Every value is
// the shortest text that, loaded, gives the model value bit for bit.
[[nodiscard]] std::string param_file_to_json(const Model& m, const Panel& p);
// Writes it to path; throws ParamFileError when the file cannot be written.
void save_param_file(const std::string& path, const Model& m, const Panel& p);

// m as a fresh process has it once it has loaded the parameter file of m and p: the same
// parameters, nothing left of earlier runs (the profiles, the tables read, runs_done 0). What
// the front end set beside the parameters stays: data_dir, data_dir_only, scalar_step, hooks,
// direct, the stop request and the runs in progress. The start of a run while
// "Start from the last run's end" is unticked. Throws RunRefused, m unchanged, for a parameter
// set that its own file would not give back.
void start_as_saved(Model& m, const Panel& p);

// Loads a parameter file into m through p (bound to m). Throws ParamFileError, with nothing
// changed, when the file is refused. Only a regular file of at most 1 MiB is read: a FIFO, a
// device or a directory is refused without waiting on it; a text holding a NUL byte is refused.
void load_param_file(Model& m, Panel& p, const std::string& path);
// The text of a parameter file: a regular file of at most 1 MiB. A FIFO, a device or a folder
// is refused without reading it (a FIFO is opened without waiting for a writer). Throws
// ParamFileError.
[[nodiscard]] std::string read_param_file(const std::string& path);
// The same for the text of a file; `file` names it in messages.
void load_param_text(Model& m, Panel& p, std::string_view text, const std::string& file);

}  // namespace rdsim
