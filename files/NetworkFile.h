// Network files: a network of populations as human-readable JSON, one format for the batch tool,
// Python and (later) the windows.
//
//   {"format": "rdsim-network", "format_version": 1, "dt": 0.1, "t_end": 300,
//    "populations": {
//      "E": {"type": "Passive", "N": 20000, "controls": {"I_ind": 400, "sgm_V": 2}},
//      "I": {"type": "Chow", "N": 5000, "check_boxes": {"TVD": true}}},
//    "projections": {
//      "E->I": {"pre": "E", "post": "I", "receptor": "AMPA", "K": 100, "g_nS": 0.5,
//               "tau_ms": 5, "E_mV": 0, "delay_ms": 1}},
//    "inputs": {
//      "bg": {"post": "E", "receptor": "AMPA", "K": 400, "g_nS": 1, "rate_Hz": 10}},
//    "direct_simulation": {"M": 25000, "seed": 1, "coupling": "mean-field"}}
//
// dt and t_end (ms) are the network's. A population holds what a parameter file holds (its
// content can be pasted in; its own format_version and direct_simulation are checked and
// otherwise ignored) and N (neurons it stands for, 1..1000000, default 10000); controls and check
// boxes left out keep the type's preset; dt and t_end may not appear among its controls.
// Loading a population starts from the start-up state, picks its type, sets its check boxes,
// types the network's dt and t_end, then its controls, as a parameter file is loaded.
// A projection: pre, post, receptor (AMPA, GABA_A, NMDA), K >= 0, g_nS >= 0, tau_ms > 0 and
// E_mV (defaults by receptor: AMPA 5 ms, 0 mV; GABA_A 10 ms, -80 mV; NMDA 100 ms, 0 mV),
// delay_ms >= 0 (default 0: one step). "connectivity": "in-degree" (the default: exactly K
// partners per neuron) or "probability" (each presynaptic neuron with probability p, 0..1, given
// as "p" instead of K: a binomial in-degree whose mean p * N_pre the density model takes);
// "autapses" (default true) whether a population projecting onto itself may connect a neuron
// with itself (written for every such projection). An input: post, receptor, K, g_nS, tau_ms, E_mV as a
// projection, and one rate: rate_Hz (constant), rate_steps ([[t_ms, rate_Hz], ...], each held
// until the next, 0 before the first), rate_table (the same points, linear between them) or
// rate_csv (a file of t_ms,rate_Hz rows read as rate_table; relative to the network file).
// direct_simulation: M (0..1000000 neurons in all, shared in proportion to N), seed, coupling
// ("mean-field" or "sparse").
// threads (optional, 0..64; 0, the default, every available core): the threads that step the
// populations and the direct simulation's neurons; the numbers are the same whatever it is.
// continue_runs (optional, true or false; written only when false, a file without it is true):
// whether a run after another starts every population from the profiles over t* the last run
// left ("Start from the last run's end"), or as the file alone gives it.
// Names of populations, projections and inputs are unique across all three, non-empty, of at
// most 64 characters, hold no '.', ',', quote or blank and are not "direct" (the key of the
// direct simulation's settings), so that "POP.NAME" keys and CSV columns stay unambiguous.
// A file is checked as a whole before anything is built; every refusal names the file, the key
// and the reason.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "files/RefusalKind.h"
#include "network/Network.h"
#include "network/NetworkRun.h"

namespace rdsim {

inline constexpr int kNetworkFileVersion = 1;

// what(): "Network file "<file>": <key>: <problem>" (no key for a file that cannot be read);
// kind(): whether a value or an unknown name is at fault.
class NetworkFileError : public std::runtime_error {
 public:
  NetworkFileError(std::string file, std::string key, const std::string& problem,
                   RefusalKind kind = RefusalKind::Value);
  [[nodiscard]] const std::string& file() const { return file_; }
  [[nodiscard]] const std::string& key() const { return key_; }
  [[nodiscard]] RefusalKind kind() const { return kind_; }

 private:
  std::string file_;
  std::string key_;
  RefusalKind kind_;
};

// A network with the run settings that sit beside it.
struct NetworkDocument {
  net::Network net;
  net::DirectNetworkSettings direct;
  int threads = 0;  // as NetworkRun::threads
  // "Start from the last run's end" (kContinueRuns): a run of the windows or of Python starts
  // each population from the profiles the network's last run left.
  bool continue_runs = true;
  // The values the file gave with more decimals than their fields keep, each as the population's
  // field took it: "population E: gKA keeps 2 decimals: 4.367 → 4.37", then the delays a run
  // takes on the step grid: "projection EE: delay keeps whole steps of dt (0.1 ms): 1.03 → 1 ms"
  // (net::delay_rounding_notes; the file keeps the delay as written, a smaller dt may take it).
  std::vector<std::string> rounding_notes;
};

// Reads and checks a network file and builds its network; data files are looked for in data_dir
// after the working directory. Throws NetworkFileError, building nothing, when refused.
[[nodiscard]] NetworkDocument load_network_file(const std::string& path,
                                                const std::string& data_dir);
// The text of a network file (size cap, NUL bytes refused); throws NetworkFileError.
[[nodiscard]] std::string read_network_file(const std::string& path);
// The same for the text of a file; `file` names it in messages and places relative rate_csv
// paths.
[[nodiscard]] NetworkDocument load_network_text(std::string_view text, const std::string& file,
                                                const std::string& data_dir);

// The text of a network file for a network (tables of rates written inline).
[[nodiscard]] std::string network_to_json(const NetworkDocument& doc);
// Writes it; throws NetworkFileError when the file cannot be written.
void save_network_file(const std::string& path, const NetworkDocument& doc);

// Sets one value in the text of a network file, as --set POP.NAME=TEXT does: "E.I_ind" (a
// population's control, typed as TEXT), "E.TVD" (a check box: true/false/1/0), "E.N", "E.type",
// "E->I.g_nS" (a projection's or input's key; receptor and rate_csv take TEXT as is;
// "E->I.p" makes the projection one by probability, "E->I.K" one by in-degree; "E->E.autapses"
// takes true/false/1/0), "dt",
// "t_end", "continue_runs" (true/false/1/0), "direct.M", "direct.seed", "direct.coupling".
// Returns the new text; throws UnknownName when the key names nothing, std::invalid_argument
// with the reason when the text is refused. The result is
// checked when it is loaded.
[[nodiscard]] std::string set_network_value(std::string_view text, std::string_view key,
                                            std::string_view value);

}  // namespace rdsim
