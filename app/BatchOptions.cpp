/*
 * Reads the command line of the batch program into an Options structure and builds the help text.
 * parse_options declares the options with CLI11, which puts their texts into the structure, and
 * then checks and converts them itself, ending with what may stand beside --network. Refusals go
 * through usage_error, so they share one form and one exit status. The result kGoOn means that the
 * options are complete; any other value is the status to exit with. The help takes its lists from
 * tables of controls, check boxes and names, some of which the checks read too.
 */
#include "app/BatchOptions.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <utility>

#include "app/BatchSignals.h"
#include "app/CommandLine.h"
#include "model/WorkerPool.h"
#include "network/NetworkRun.h"
#include "files/NetcdfRun.h"
#include "files/CsvExport.h"
#include "files/OutputFiles.h"
#include "files/ParamFile.h"
#include "model/data/DataFiles.h"
#include "ui/correspond/Correspond.h"

namespace rdsim::batch {

namespace {

// The controls grouped by domain, for the help: "  > 0: dt, Square, ...".
std::string domain_lines() {
  // Reads the control table once per domain, which keeps the table's order within a line. Controls
  // of a domain other than these two appear by name in neither line; the closing line speaks for
  // them.
  std::string lines;
  for (rdsim::Domain d : {rdsim::Domain::Positive, rdsim::Domain::NonNegative}) {
    std::string words;
    for (const rdsim::ControlEntry& s : rdsim::control_table()) {
      if (s.domain != d) continue;
      words += words.empty() ? "" : ", ";
      words += s.word;
    }
    lines += std::string("  ") + rdsim::domain_text(d) + ": " + words + "\n";
  }
  return lines + "  any other control: any finite number\n";
}

std::string type_names() {
  std::string names;
  for (const char* n : rdsim::kTypeNames) {
    if (!names.empty()) names += ", ";
    names += n;
  }
  return names;
}

// The check boxes' options (rdsim-batch's) or words (files'), separated by `comma`, the last
// two by `last`, from the `first`-th on.
std::string box_names(bool options, const char* comma, const char* last, std::size_t first = 0) {
  // For boxes A, B and C, the separators ", " and " and " give "A, B and C"; with `first` at 1
  // they give "B and C". A `first` past the end gives an empty text.
  std::string names;
  const auto& boxes = rdsim::box_table();
  for (std::size_t i = first; i < boxes.size(); ++i) {
    if (i > first) names += i + 1 == boxes.size() ? last : comma;
    names += options ? boxes[i].option : boxes[i].word;
  }
  return names;
}

// Builds the long text shown under the options. Names of controls and boxes and the column headers
// come from tables and functions, so they follow a change there. Numbers written out in the text,
// such as 100000 steps or 1 MiB, do not and must be kept in step by hand. The line breaks are
// placed by hand too, so a longer name from a table lengthens its line.
std::string help_footer() {
  return "Start-up is that of the desktop program: the defaults (type Tarn), then every parameter\n"
         "shown in its control. The options then act in this order: --type or --params,\n" +
         box_names(true, ", ", ", ") + ", --hazard-noise, --initial-state, every --set\n"
         "in the order given, --save-params, and the runs.\n"
         "\n"
         "Runs in a row (--runs N): as the desktop program's \"" + std::string(rdsim::kContinueRuns.caption) + "\",\n"
         "ticked by default, each run after the first starts from the profiles over t* that the\n"
         "one before left, so runs with the same parameters differ and a saved file reproduces\n"
         "only the first. " + rdsim::kContinueRuns.no_option + " (or \"" + rdsim::kContinueRuns.word +
         "\": false in the parameter file) starts\n"
         "every run as a fresh process would: each run is the first run again. " + rdsim::kContinueRuns.option + "\n"
         "acts over a file's false; --save-params and --save-network write the setting.\n"
         "\n"
         "Parameter files (JSON, as the desktop program's File menu reads and writes them): the\n"
         "format version, the neuron type, each control's value in its display unit keyed by its\n"
         "name below, the check boxes " + box_names(false, ", ", " and ") + ", and, when it\n"
         "is not k, the hazard's noise scale (\"hazard_noise\": \"sqrt-k\"), and, when the\n"
         "neurons do not start at rest, \"initial_state\" ({\"state\": \"uniform\", \"low_mV\": L,\n"
         "\"high_mV\": H} or {\"state\": \"normal\", \"mean_mV\": M, \"sd_mV\": S}). Loading\n"
         "one starts from the start-up state (as the desktop's \"Reset to defaults\"), picks its\n"
         "type as from the menu, then sets the check boxes and puts the values it gives into\n"
         "their controls; what it leaves out keeps its start-up value or the type's preset.\n"
         "--save-params writes the parameters the runs take, each as the shortest text that\n"
         "loads as the same number, so the saved file gives the same runs bit for bit. A file\n"
         "with an unknown key, a value of the wrong kind or outside its domain, or that is not\n"
         "JSON, is a usage error; only a regular file of at most 1 MiB is read (not a FIFO or a\n"
         "device), without NUL bytes.\n"
         "\n"
         "Control names for --set (texts in display units: ms, mV, pA, Hz; Square in 1e-5 cm2,\n"
         "C_membr in uF/cm2, min_dVdt in V/s):\n" +
         control_words(true) +
         "\n"
         "A text is typed into the control as given. It must be a plain decimal number (blanks\n"
         "around it are ignored) within the control's domain, else it is a usage error:\n" +
         domain_lines() +
         "Nts above 500 is taken as 500; a run takes at most 100000 steps (a warning says when\n"
         "t_end/dt asks for more).\n"
         "\n"
         "--out CSV: header " + rdsim::rates_header(false) + ", one row per step of every run; with\n"
         "--runs above 1 a last column run (1, 2, ...) says which run a row belongs to. An output\n"
         "named - is the standard output (then every message goes to standard error).\n"
         "(nu_fired_Hz: the flux that fired in the step; nu_Hz follows it with a low-pass of\n"
         "one cell width).\n"
         "--hazard refined takes the refined hazard (the default: described), --synaptic-noise\n"
         "diffusion the synaptic noise of the refined hazard; parameter files hold them as\n"
         "\"hazard\" and \"synaptic_noise\" (networks: --set POP.hazard=refined). At the end of\n"
         "a run, notes in the summary say where the model is outside the accuracy its\n"
         "validation found, and what would fix it.\n"
         "--profiles CSV: the state after the last step, header\n" + rdsim::profile_header() +
         ",\n"
         "one row per cell 0..Nts, each column in the unit its name ends in (the gates have none);\n"
         "tstar_ms = i*dts*1000. A NetCDF --out holds them too (in model units: V, s, mS/cm2, 1/s).\n"
         "--profiles-every MS records the profiles every MS ms of each run instead (rounded to\n"
         "whole steps, at least one; at the steps whose number is a multiple of it, as Python's\n"
         "record_profiles_every): --profiles then has a column t_ms before i, one block of rows\n"
         "per time, and a NetCDF --out the variables <profile>_history over (t_profile,\n"
         "tstar_profile).\n"
         "--direct N (1..1000000, in decimal digits) runs a direct simulation of N neurons\n"
         "beside the density model (same type, kinetics, stimulus and threshold, each neuron\n"
         "with its own noise; the same --seed gives the same spikes on any number of cores).\n"
         "--out then has a column nu_direct_Hz (spikes in the step / (N dt)) before\n"
         "nu_fired_Hz; --raster\n"
         "CSV: header "
         "t_ms,neuron, one row per spike of neurons 0..min(N,1000)-1. The density model's\n"
         "numbers are the same with or without it; --threads N spreads its neurons over up to\n"
         "N threads (0: every core from 2048 neurons on). A parameter file's direct_simulation (N,\n"
         "seed) is taken as --direct and --seed; given, these act over it (--direct 0\n"
         "switches it off) and --save-params writes them. --direct-rule picks when a neuron\n"
         "fires: upward (it rises across its threshold within the step; one already above it\n"
         "at the start of a step does not fire; more of the re-crossings near the threshold\n"
         "are caught the smaller dt), level (also one at or above its threshold at the start\n"
         "of a step, at once), repolarised (the default: as level, but only once the neuron's\n"
         "repolarisation after its last spike has ended, its noise-free dV/dt >= 0; converged\n"
         "in dt) or hazard (each neuron follows its noise-free potential and fires with the\n"
         "density model's hazard, probability 1 - exp(-H dt) per step).\n"
         "--trace CSV: header t_ms,neuron,V_mV,VT_mV,age_ms, the potential, threshold (nan\n"
         "within t_ref) and time since the last spike of neurons 0..19 after every step.\n"
         "Without --out a summary is printed (steps run, final t, peak and last nu), unless\n"
         "another output is the standard output.\n"
         "\n"
         "Data files: erfic.dat and the threshold tables are read from the working directory\n"
         "when it has them (a note on standard error names each one so used), else from the\n"
         "shipped folder; --data-dir DIR reads them from DIR only.\n"
         "\n"
         "--network FILE runs a network of populations coupled by conductance synapses (see\n"
         "docs/user-guide.md for the file). --set then takes POP.NAME=TEXT (a population's\n"
         "control or check box, N, type or initial_state as --initial-state takes it),\n"
         "PROJECTION.KEY=TEXT (K, or p for connection by probability, g_nS, tau_ms, E_mV,\n"
         "delay_ms, receptor, autapses; an input's K, g_nS, tau_ms, E_mV, rate_Hz or rate_csv),\n"
         "dt=TEXT or t_end=TEXT.\n"
         "--save-network FILE writes the network after them. --out: t_ms, then per population\n"
         "nu_<pop>_Hz and V_Nts_<pop>_mV, per projection and input g_<name>_nS, and with\n"
         "--direct M (neurons in all, shared in proportion to the populations' N)\n"
         "nu_direct_<pop>_Hz, then nu_fired_<pop>_Hz (a name ending in .nc: NetCDF, as Python's\n"
         "NetworkResult.save writes it); --profiles and --raster get a population column\n"
         "(--profiles-every: t_ms first, then population, one block of every population's\n"
         "rows per time; a NetCDF --out the histories over (population, t_profile, ...));\n"
         "--direct-coupling " + rdsim::names_text(rdsim::net::kCouplingNames, "", "|", "|") +
         "; --threads N steps the populations (and the\n"
         "direct simulation's neurons) on N threads, over the network file's \"threads\".\n"
         "The single-run options " + rdsim::box_table()[0].option + ",\n" +
         box_names(true, ", ", ", ", 1) + ", --save-params, --runs, --png and --png-phase are\n"
         "refused with --network.\n"
         "\n"
         "On a terminal, runs expected to take more than about a second show a progress bar on\n"
         "stderr; nothing is drawn when stderr is a file or a pipe.\n"
         "\n"
         "Output files: every output is checked before any is written; two outputs may not\n"
         "name one file (through links too), nor may an output name an input (the parameter\n"
         "file, a data file). A regular file is written to a temporary file beside it\n"
         "(\".NAME.rdsim-PID.XXXXXX\") that replaces it when the program ends; such files\n"
         "left by a killed rdsim are removed by the next one. An existing file in a folder\n"
         "where no temporary file can be made is refused, as is a loop of links; a device, a\n"
         "FIFO or /dev/stdout is written as it goes.\n"
         "\n"
         "Exit status:\n"
         "  0  every run completed and every file was written;\n"
         "  1  a run ended on a floating-point fault or a data-file error, or was refused as\n"
         "     outside the model's range (a negative leak conductance, dt wider than a\n"
         "     phase-space cell, a negative firing rate); the files hold the whole rows written\n"
         "     and the profiles show the state as it is. Also: a file could not be written (a\n"
         "     full disk, a file-size limit): the runs stop, that file is left as it was before\n"
         "     (a message names it) and the others hold the whole rows written;\n"
         "  2  usage error, a refused parameter file, or an output file that cannot be written;\n"
         "     nothing runs and no file is touched;\n"
         "  129, 130, 143  interrupted by SIGHUP, SIGINT (Ctrl-C) or SIGTERM: the run in\n"
         "     progress ends after its step and no further run starts; the files hold every\n"
         "     whole row written and the profiles show the state at that step. A second signal\n"
         "     of the same kind ends the program at once, leaving every output as it was\n"
         "     before;\n"
         "  141  the reader of a pipe (--out /dev/stdout | head) closed it: the runs end quietly,\n"
         "     the other files hold the whole rows written.\n";
}

// A whole number in plain decimal digits (no sign, no hexadecimal, no exponent) that fits an int.
bool parse_count(const std::string& text, int& out) {
  // Nine digits at most: 999999999 fits a 32-bit int, so the sum below cannot overflow. The limit
  // counts characters, so a small number with many leading zeros, such as 0000000005, is refused
  // as well.
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (const char c : text) {
    // Refuses on the first character that is no digit, which covers "-5", "+5", "1e3" and "5 ".
    // `out` keeps its former value then.
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// Compares the full text, capitals included; an abbreviation does not match.
bool is_type_name(std::string_view name) {
  for (const char* n : rdsim::kTypeNames)
    if (name == n) return true;
  return false;
}

}  // namespace

// The control words separated by ", "; with `wrap`, broken into indented lines for the help.
std::string control_words(bool wrap) {
  // `words` gathers finished lines and `line` the one being filled. Without `wrap` nothing moves
  // to `words`, so `line` ends up as the whole list.
  std::string words, line;
  for (const rdsim::ControlEntry& s : rdsim::control_table()) {
    // An empty `line` is either the start of the list or the start of a new line after a break; no
    // comma goes before the word in either case.
    if (!line.empty()) {
      line += ",";
      // The comma is added before the length is tested, so a broken line ends in its comma. The
      // test comes after a word went in, so a line may run past 72 characters by that last word,
      // and the two blanks of indent are not counted.
      if (wrap && line.size() > 72) {
        words += "  " + line + "\n";
        line.clear();
      } else {
        line += " ";
      }
    }
    line += s.word;
  }
  return wrap ? words + "  " + line : line;
}

// Keeps a long argument from flooding a message: a text of 200 bytes shows its first 80 and then
// "... (200 bytes)". One of exactly 80 is shown whole.
std::string shown_arg(const std::string& arg) {
  return arg.size() <= 80 ? arg : arg.substr(0, 80) + "... (" + std::to_string(arg.size()) + " bytes)";
}

// The second value says whether the folder is the sole source of data files. It is true for
// --data-dir; an empty data_dir can be read as "not given" because parse_options refuses an empty
// text for that option.
DataFolder data_folder_of(const Options& o) {
  if (!o.data_dir.empty()) return {o.data_dir, true};
  return {default_data_dir(), false};
}

// Gives back the usage status so a check can print and leave in a single return statement. The
// message comes without program name or closing newline; both are added here.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "rdsim-batch: %s\nRun with --help for more information.\n",
               message.c_str());
  return kExitUsage;
}

namespace {

// A count option (`name`, given as `text`): whole decimal digits from 0 (`zero` means what 0
// does) to `most` `what`. kGoOn when it is one or was not given, else the usage error.
int count_option(const CLI::App& app, const char* name, const std::string& text, int most,
                 const char* what, const char* zero, bool& given, int& out) {
  // `given` is set before anything is checked, so a caller can tell an option left out from one
  // given as 0. For an option left out, `out` is not touched and keeps its default.
  given = app.count(name) > 0;
  if (!given || (parse_count(text, out) && out <= most)) return kGoOn;
  return usage_error(std::string(name) + " takes a number of " + what + " from 0 (" + zero +
                     ") to " + std::to_string(most) + " in decimal digits, not \"" + text + "\"");
}

}  // namespace

// Returns kGoOn when `o` is complete. On another result `o` may be partly filled and must not be
// used for a run: CLI11 writes into its fields while parsing, and the checks below stop at the
// first refusal. For options that take a name or a word, an empty string in `o` stands for "not
// given", a rule that the checks here and run_network_batch depend on.
int parse_options(int argc, char** argv, Options& o) {
  CLI::App app{"rdsim-batch: runs the refractory-density population simulator without windows.",
               "rdsim-batch"};
  app.footer(help_footer());
  add_version_flag(app, "rdsim-batch");
  CLI::Option* data_dir_opt = add_data_dir_option(app, o.data_dir);
  // The pointers returned by CLI11 belong to `app`. They are kept where an option excludes another
  // or where its text is checked after parsing.
  CLI::Option* type_opt =
      app.add_option("--type", o.type, "Neuron type, picked as from the menu: " + type_names())
          ->type_name("NAME");
  // excludes works in both directions, so --type and --params together are refused by the parser
  // in whichever order they come.
  CLI::Option* params_opt = app.add_option("--params", o.params,
                 "Load this parameter file (in place of --type; the options below override it)")
      ->type_name("FILE")
      ->excludes(type_opt);
  std::vector<const CLI::Option*> box_value_opts;
  for (const rdsim::BoxEntry& b : rdsim::box_table()) {
    // The box's id is its index in o.boxes, so a new box needs room in that array.
    Options::BoxOption& given = o.boxes[static_cast<std::size_t>(b.id)];
    if (b.option_value)
      box_value_opts.push_back(
          app.add_option(b.option, given.value,
                         std::string("Set \"") + b.caption + "\": 1 ticked, 0 unticked")
              ->type_name("0|1"));
    else
      app.add_flag(b.option, given.flag, std::string("Tick \"") + b.caption + "\"");
  }
  // A list option would otherwise go on taking the words that follow it. With
  // allow_extra_args(false) one --set takes one text, and take_all gathers the repeats in the
  // order given, which matters because a later --set acts on the result of the earlier ones.
  app.add_option("--set", o.sets,
                 "Type TEXT into the control NAME and run its change handler (repeatable, "
                 "applied in order)")
      ->type_name("NAME=TEXT")
      ->allow_extra_args(false)
      ->take_all();
  CLI::Option* save_params_opt = app.add_option("--save-params", o.save_params,
                 "Write the parameters, after every option above, to this parameter file before "
                 "the runs")
      ->type_name("FILE");
  // Kept as text so that parse_count can judge the digits. The check below runs whether or not the
  // option was given, so the default in Options has to be a valid count itself.
  app.add_option("--runs", o.runs, "Press \"Run\" N times in a row (default 1)")
      ->type_name("N");
  // Ticking and unticking are separate flags, so that giving neither is a third case:
  // run_network_batch then leaves the file's own setting alone. The excludes below keeps both from
  // being given.
  CLI::Option* continue_opt =
      app.add_flag(rdsim::kContinueRuns.option, o.continue_runs,
                   std::string("Tick \"") + rdsim::kContinueRuns.caption +
                       "\" (as at start-up, over a file's " + rdsim::kContinueRuns.word +
                       "): each run after the first starts from the profiles the last one left");
  app.add_flag(rdsim::kContinueRuns.no_option, o.no_continue_runs,
               std::string("Untick \"") + rdsim::kContinueRuns.caption +
                   "\": every run starts as a fresh process would (each run of --runs N the same as the first)")
      ->excludes(continue_opt);
  CLI::Option* out_opt = app.add_option("--out", o.out, "Write the time course (every step of every run) to this CSV (- for the standard output; NetCDF when the name ends in .nc, as rdsim.load_result reads it)")
      ->type_name("FILE");
  CLI::Option* profiles_opt = app.add_option("--profiles", o.profiles,
                 "Write the profiles over t* after the last step to this CSV")
      ->type_name("FILE");
  CLI::Option* profiles_every_opt = app.add_option("--profiles-every", o.profiles_every,
                 "Record the profiles every MS ms of each run (rounded to whole steps) into "
                 "--profiles (with a column t_ms) and a NetCDF --out")
      ->type_name("MS");
#ifdef RDSIM_WITH_CHARTS
  // In a build without charts these two options are unknown to the parser. The fields o.png and
  // o.png_phase are there in both builds and then stay empty, so the --network check can read them
  // without an #ifdef.
  CLI::Option* png_opt = app.add_option("--png", o.png, "Draw the main chart (nu and V0_ph[Nts] against t) as the window "
                                 "would, into this PNG file")
      ->type_name("FILE");
  CLI::Option* png_phase_opt = app.add_option("--png-phase", o.png_phase,
                 "Draw the two phase-space charts after the last step into this PNG file")
      ->type_name("FILE");
#endif

  app.add_option("--direct", o.direct,
                 "Run a direct simulation of N neurons beside the density model")
      ->type_name("N");
  app.add_option("--finite-size", o.finite_size,
                 "Run the density model as a population of N neurons, each step's count of "
                 "spikes drawn from --seed (0: infinitely many; as --set finite_size=N, after "
                 "every --set)")
      ->type_name("N");
  app.add_option("--seed", o.seed,
                 "Seed of the direct simulation's noise and of a finite population's counts "
                 "(default 1)")
      ->type_name("S");
  CLI::Option* raster_opt = app.add_option("--raster", o.raster,
                 "Write the direct simulation's spikes of its first 1000 neurons to this CSV")
      ->type_name("FILE");
  // The parser itself refuses --type and --params beside this one. The other options for single
  // runs are refused further down, where the message can point to the --set form for populations.
  CLI::Option* network_opt =
      app.add_option("--network", o.network,
                     "Run the network of this network file (in place of --type/--params; --set "
                     "then takes POP.NAME=TEXT)")
          ->type_name("FILE")
          ->excludes(type_opt)
          ->excludes(params_opt);
  CLI::Option* save_network_opt =
      app.add_option("--save-network", o.save_network,
                     "Write the network, after every --set, to this network file before the run")
          ->type_name("FILE");
  // The word is not checked in parse_options beyond its need for --network; run_network_batch
  // compares it with the coupling names.
  app.add_option("--direct-coupling", o.coupling,
                 "Coupling of a network's direct simulation: mean-field (default) or sparse")
      ->type_name("MODE");
  app.add_option("--threads", o.threads,
                 "Threads of the run: a network's populations and a direct simulation's neurons "
                 "(0, the default: every available core; the numbers are the same whatever it is)")
      ->type_name("N");
  app.add_flag("--no-bridge", o.no_bridge,
               "Direct simulation: count only threshold crossings seen at the ends of the steps "
               "(to show what the within-step crossings add)");
  // The options from here to --direct-rule hold a word or a short text that is turned into a typed
  // value after parsing. The text is kept as well, since an empty one marks the option as not
  // given.
  CLI::Option* hazard_noise_opt = app.add_option("--hazard-noise", o.hazard_noise,
                 "The voltage noise the hazard assumes: k (sgm_V/k, the default) or sqrt-k "
                 "(sgm_V/sqrt(k)); k = g_ph*tau_m/C_membr")
      ->type_name("k|sqrt-k");
  CLI::Option* initial_opt = app.add_option("--initial-state", o.initial_state,
                 "How the neurons start: rest (default), uniform:LOW:HIGH or normal:MEAN:SD "
                 "(mV); the direct simulation draws each neuron's potential from --seed, the "
                 "density starts from the matching spread over the ages of its initial trajectory")
      ->type_name("STATE");
  CLI::Option* hazard_opt = app.add_option("--hazard", o.hazard,
                 "The hazard: described (the default) or refined (noise sgm_V/sqrt(k), the "
                 "effective threshold of a neuron's own dV/dt, the oldest cell's spread growing "
                 "from zero, the A term from the repolarised cell on)")
      ->type_name("described|refined");
  CLI::Option* synaptic_noise_opt = app.add_option("--synaptic-noise", o.synaptic_noise,
                 "The voltage noise of a population's synaptic input in the refined hazard: off "
                 "(the default) or diffusion")
      ->type_name("off|diffusion");
  CLI::Option* rule_opt = app.add_option("--direct-rule", o.direct_rule,
                 "When a neuron of the direct simulation fires: repolarised (default; as level, "
                 "once its repolarisation after a spike has ended), upward (it rises across its "
                 "threshold), level (also when at or above it at the start of a step) or hazard "
                 "(noise-free neurons fired with the density model's hazard)")
      ->type_name("RULE");
  CLI::Option* trace_opt = app.add_option("--trace", o.trace,
                 "Write the potential, threshold and age of the direct simulation's first 20 "
                 "neurons at every step to this CSV")
      ->type_name("FILE");

  try {
    // A value means that the command line has been dealt with, for instance by showing the help,
    // and is the exit status; no check below runs then.
    if (const auto status = parse_answering_help(app, argc, argv)) return *status;
  } catch (const CLI::ParseError& e) {
    // CLI11's own refusals, such as an unknown option or an excluded pair, get the same form and
    // status as the checks below.
    return usage_error(e.what());
  }

  // Everything is checked before anything runs. An option given an empty text is an error,
  // not an option left out.
  std::vector<const CLI::Option*> needs_text = {type_opt};
  // The code after this reads an empty string as an option left out, so without this list
  // something like --out "" would be dropped silently. A new option that takes a file name or a
  // word belongs in it.
  needs_text.insert(needs_text.end(), box_value_opts.begin(), box_value_opts.end());
  needs_text.insert(needs_text.end(), {out_opt, profiles_opt, profiles_every_opt, params_opt, save_params_opt,
                                       raster_opt, hazard_noise_opt, rule_opt, initial_opt, trace_opt,
                                       raster_opt, hazard_noise_opt, hazard_opt,
                                       synaptic_noise_opt, rule_opt, trace_opt,
                                       network_opt, save_network_opt, data_dir_opt});
#ifdef RDSIM_WITH_CHARTS
  needs_text.push_back(png_opt);
  needs_text.push_back(png_phase_opt);
#endif
  for (const CLI::Option* opt : needs_text) {
    if (opt->count() > 0 && opt->as<std::string>().empty())
      return usage_error(opt->get_name() + " was given an empty text");
  }
  // With the error code argument is_directory does not throw: a path that is missing or cannot be
  // examined comes back false and is refused like a plain file. A link to a folder passes, since
  // links are followed.
  if (!o.data_dir.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(o.data_dir, ec))
      return usage_error("--data-dir \"" + o.data_dir + "\" is not a folder");
  }
#ifdef RDSIM_WITH_CHARTS
  for (const CLI::Option* opt : {png_opt, png_phase_opt})
    if (opt->count() > 0 && opt->as<std::string>() == OutputFile::kStandardOutput)
      return usage_error(opt->get_name() +
                         " draws into a file; it cannot write to the standard output");
#endif
  if (!o.type.empty() && !is_type_name(o.type))
    return usage_error("unknown neuron type \"" + o.type + "\" (one of " + type_names() + ")");
  // The converter does two jobs: it says whether the word is known and stores the matching value
  // in `o`. When the option is absent it is not called and the field keeps its default. The checks
  // for --hazard, --synaptic-noise and --direct-rule work the same way.
  if (!o.hazard_noise.empty() && !rdsim::hazard_noise_from_name(o.hazard_noise, o.hazard_noise_scale))
    return usage_error("--hazard-noise takes " + rdsim::names_text(rdsim::kHazardNoiseNames) +
                       ", not \"" + o.hazard_noise + "\"");
  // This converter answers the other way round: it returns the reason for a refusal, and an empty
  // text means that o.initial was filled. A text such as uniform:-70:-60 goes in whole.
  if (!o.initial_state.empty()) {
    const std::string refused = rdsim::initial_state_from_text(o.initial_state, o.initial);
    if (!refused.empty()) return usage_error("--initial-state: " + refused);
  }
  if (!o.hazard.empty() && !rdsim::hazard_form_from_name(o.hazard, o.hazard_form))
    return usage_error("--hazard takes " + rdsim::names_text(rdsim::kHazardFormNames) +
                       ", not \"" + o.hazard + "\"");
  if (!o.synaptic_noise.empty() &&
      !rdsim::synaptic_noise_from_name(o.synaptic_noise, o.synaptic_noise_kind))
    return usage_error("--synaptic-noise takes " + rdsim::names_text(rdsim::kSynapticNoiseNames) +
                       ", not \"" + o.synaptic_noise + "\"");
  if (!o.direct_rule.empty() && !rdsim::direct_rule_from_name(o.direct_rule, o.rule))
    return usage_error("--direct-rule takes " + rdsim::names_text(rdsim::kDirectRuleNames) +
                       ", not \"" + o.direct_rule + "\"");
  // Runs over the whole table, flag boxes included; those have an empty value, as the parser
  // writes to their flag instead, and so pass.
  for (const rdsim::BoxEntry& b : rdsim::box_table()) {
    const std::string& v = o.boxes[static_cast<std::size_t>(b.id)].value;
    if (!v.empty() && v != "0" && v != "1")
      return usage_error(std::string(b.option) + " takes 0 or 1, not \"" + v + "\"");
  }
  if (profiles_every_opt->count() > 0) {
    double ms = 0;
    // !(ms > 0) refuses 0 and negative times, and isfinite refuses infinity and NaN. A time
    // shorter than dt is not refused here, as dt is not known yet.
    if (!rdsim::parse_strict_number(o.profiles_every, ms) || !std::isfinite(ms) || !(ms > 0))
      return usage_error("--profiles-every takes a time in ms above 0, not \"" +
                         shown_arg(o.profiles_every) + "\"");
    // The history needs somewhere to go: CSV rows through --profiles or variables inside a NetCDF
    // --out. A CSV --out has no place for it.
    if (o.profiles.empty() && !(is_netcdf_name(o.out)))
      return usage_error("--profiles-every needs --profiles or a NetCDF --out (a name ending "
                         "in .nc) to record into");
    // A value above 0 is the sign run_network_batch looks for to record at intervals, so it is
    // stored after both checks have passed.
    o.profiles_every_ms = ms;
  }
  // Stands outside the block above because it applies to the final profiles too, with or without
  // an interval.
  if (is_netcdf_name(o.profiles))
    return usage_error("--profiles writes CSV, not \"" + shown_arg(o.profiles) +
                       "\": a NetCDF --out (a name ending in .nc) holds the profiles");
  // Kept beside run_count because --runs 1 and no --runs can give the same count, yet with
  // --network the first is refused and the second is not.
  o.runs_given = app.count("--runs") > 0;
  if (!parse_count(o.runs, o.run_count) || o.run_count < 1)
    return usage_error("--runs must be a whole number of at least 1, not \"" + o.runs + "\"");
  // direct_given carries the difference between --direct 0, which overwrites the M of a network
  // file with 0, and no --direct, which leaves the file's M.
  if (const int status = count_option(app, "--direct", o.direct, rdsim::kDirectMaxNeurons,
                                     "neurons", "none", o.direct_given, o.direct_neurons);
      status != kGoOn)
    return status;
  o.seed_given = app.count("--seed") > 0;
  {
    // from_chars skips no blanks and takes no plus sign. It stops at the first character it cannot
    // use without reporting an error, so the end is compared as well: "12x" reads 12 and stops at
    // the x. A number too large for seed_value comes back as an error code. As with --runs, the
    // default text passes through here too.
    const char* first = o.seed.data();
    const char* last = first + o.seed.size();
    const auto [end, ec] = std::from_chars(first, last, o.seed_value);
    if (o.seed.empty() || ec != std::errc() || end != last)
      return usage_error("--seed takes a whole number from 0 to 18446744073709551615, not \"" +
                         o.seed + "\"");
  }
  // Added behind the --set texts from the command line, so it wins over them: --finite-size 500
  // with --set finite_size=100 ends as 100, then 500. With --network nothing is added, as the
  // option is refused below.
  if (app.count("--finite-size") > 0 && o.network.empty())
    o.sets.push_back("finite_size=" + o.finite_size);
  // 0 is a real setting here, not the absence of one; threads_given tells them apart, so a network
  // file's own thread count stands when the option is left out.
  if (const int status = count_option(app, "--threads", o.threads, rdsim::kMaxPoolThreads,
                                     "threads", "every available core", o.threads_given,
                                     o.thread_count);
      status != kGoOn)
    return status;
  if (!o.network.empty()) {
    // Names paired with whether they were given. An option missing from the list is not refused
    // here beside --network, so a new option for single runs has to be added. --direct, --seed and
    // --threads are left out because networks use them too.
    std::vector<std::pair<const char*, bool>> single_only;
    for (const rdsim::BoxEntry& b : rdsim::box_table())
      single_only.emplace_back(b.option, o.boxes[static_cast<std::size_t>(b.id)].given());
    single_only.insert(single_only.end(), {
        {"--save-params", !o.save_params.empty()}, {"--runs", o.runs_given},
        {"--png", !o.png.empty()},            {"--png-phase", !o.png_phase.empty()},
        {"--hazard-noise", !o.hazard_noise.empty()}, {"--direct-rule", !o.direct_rule.empty()},
        {"--trace", !o.trace.empty()}, {"--finite-size", !o.finite_size.empty()},
        {"--initial-state", !o.initial_state.empty()},
        {"--hazard", !o.hazard.empty()},      {"--synaptic-noise", !o.synaptic_noise.empty()}});
    // Stops at the first entry that was given, so a command line with several of them names one
    // per attempt, check boxes first.
    for (const auto& [name, given] : single_only)
      if (given)
        return usage_error(std::string(name) +
                           " is for single runs; with --network set a population's controls "
                           "and check boxes with --set POP.NAME=TEXT (a finite population: "
                           "--set POP.finite_size=true)");
  } else if (!o.coupling.empty() || !o.save_network.empty()) {
    // The reverse case: without --network these two have nothing to act on. If both were given,
    // the message names --direct-coupling.
    return usage_error(std::string(o.coupling.empty() ? "--save-network" : "--direct-coupling") +
                       " needs --network");
  }
  return kGoOn;
}

}  // namespace rdsim::batch
