// rdsim-batch's command line: its options, their checks and its help.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/Model.h"
#include "model/direct/Direct.h"
#include "ui/correspond/Correspond.h"

namespace rdsim::batch {

// The options as given.
struct Options {
  std::string type;
  std::string params;       // parameter file loaded in place of --type
  std::string save_params;  // parameter file written before the runs
  // Per check box (in the order of box_table()), its option: a flag given, or the text given
  // to an option that takes 0 or 1 ("" when not given).
  struct BoxOption {
    bool flag = false;
    std::string value;
    [[nodiscard]] bool given() const { return flag || !value.empty(); }
  };
  std::array<BoxOption, kBoxCount> boxes;
  std::vector<std::string> sets;
  std::string runs = "1";  // a whole number, checked strictly
  std::string out;
  std::string profiles;
  std::string profiles_every;  // ms between recorded profiles, a plain decimal number (empty: not given)
  std::string png;        // the main chart
  std::string png_phase;  // the two phase-space charts
  std::string direct;     // neurons of the direct simulation (0: none), decimal digits
  std::string seed = "1";  // decimal, 0..2^64-1
  std::string raster;     // spikes of the direct simulation's first neurons
  bool no_bridge = false;  // count only the crossings seen at the ends of the steps
  std::string hazard_noise;  // "k", "sqrt-k" or empty (not given)
  std::string initial_state;  // "rest", "uniform:LOW:HIGH", "normal:MEAN:SD" (mV) or empty
  std::string hazard;        // "described", "refined" or empty (not given)
  std::string synaptic_noise;  // "off", "diffusion" or empty (not given)
  std::string direct_rule;   // "upward", "level", "repolarised", "hazard" or empty (not given)
  std::string trace;         // potentials and thresholds of the direct simulation's first neurons
  std::string network;       // network file run in place of one population
  std::string save_network;  // network file written before the run
  std::string coupling;      // "mean-field" or "sparse" (networks)
  std::string finite_size;   // neurons of a finite population, as --set finite_size= (single runs)
  std::string threads;       // threads of the run, decimal digits (empty: not given)
  std::string data_dir;      // the folder of the data files, picked outright
  bool continue_runs = false;     // --continue-runs given
  bool no_continue_runs = false;  // --no-continue-runs given

  // What the checks made of them.
  int run_count = 1;
  bool runs_given = false;
  int direct_neurons = 0;  // 0: none (it switches off the direct simulation of a parameter file)
  bool direct_given = false;
  std::uint64_t seed_value = 0;
  bool seed_given = false;
  double profiles_every_ms = 0;  // 0: the profiles after the last step only
  int thread_count = 0;  // 0: every available core
  bool threads_given = false;
  HazardNoise hazard_noise_scale = HazardNoise::K;
  InitialPotentials initial;
  HazardForm hazard_form = HazardForm::Described;
  SynapticNoise synaptic_noise_kind = SynapticNoise::Off;
  DirectRule rule = DirectSim{}.rule;
};

// parse_options' word for "go on and run".
constexpr int kGoOn = -1;

// Reads and checks the command line into o: kGoOn, or the exit status (the help was printed, or
// a usage error). Everything that can be checked before the start-up is checked here.
[[nodiscard]] int parse_options(int argc, char** argv, Options& o);

// The message on standard error; the usage error's exit status.
int usage_error(const std::string& message);
// A command-line argument as a message quotes it: at most 80 bytes, "..." for the rest.
[[nodiscard]] std::string shown_arg(const std::string& arg);

// The folder the data files are read from: --data-dir alone, or the working directory and then
// the shipped folder.
[[nodiscard]] DataFolder data_folder_of(const Options& o);

// The control words separated by ", "; with `wrap`, broken into indented lines for the help.
[[nodiscard]] std::string control_words(bool wrap = false);

}  // namespace rdsim::batch
