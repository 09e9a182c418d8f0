// rdsim-batch: the simulator without windows. It starts as the desktop program does (defaults,
// then the parameters window filled), applies the type, options and control texts given on the
// command line through the same control logic, presses "Run" the given number of times, and
// writes the time course and the final profiles as CSV.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/data/DataFiles.h"
#include "model/direct/Direct.h"
#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/RunHooks.h"
#include "ui/correspond/Correspond.h"
#include "network/Network.h"
#include "network/NetworkRun.h"
#include "files/CsvExport.h"
#include "files/NetworkCsv.h"
#include "files/NetworkFile.h"
#include "files/NumberText.h"
#include "files/ParamFile.h"
#include "files/OutputFiles.h"
#include "app/ProgressBar.h"
#ifdef RDSIM_WITH_CHARTS
#include "app/BatchCharts.h"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitRunFailed = 1;
constexpr int kExitUsage = 2;
// As a shell reports a program killed by the signal: 128 + its number.
constexpr int kExitSignalBase = 128;

// SIGINT, SIGTERM and SIGHUP ask the runs to end after the step in progress, so that every row
// written is whole; the first signal is remembered, a second one of the same kind ends the
// program at once (removing the temporary files, so the outputs keep what they held before).
volatile std::sig_atomic_t g_stop_signal = 0;
std::atomic<rdsim::Model*> g_running_model{nullptr};
static_assert(std::atomic<rdsim::Model*>::is_always_lock_free);
std::atomic<rdsim::net::NetworkRun*> g_running_network{nullptr};

extern "C" void on_stop_signal(int sig) {
  if (g_stop_signal == 0) {
    g_stop_signal = sig;
    if (rdsim::Model* m = g_running_model.load()) rdsim::request_stop(*m);
    if (rdsim::net::NetworkRun* r = g_running_network.load()) rdsim::net::request_stop(*r);
    return;
  }
  if (sig != g_stop_signal) return;
  rdsim::remove_temporary_files_from_signal();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Installed before anything else, so that a signal in the first moments is handled too. A
// closed pipe or a file-size limit makes the write fail (EPIPE, EFBIG) instead of killing the
// program, so that it can tell what was written.
void install_signal_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sa.sa_flags = SA_RESTART;  // writes carry on
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, sig);
  sigset_t stops;
  sigemptyset(&stops);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup stays ignored
    sigaction(sig, &sa, nullptr);
    sigaddset(&stops, sig);
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // A stop signal that the parent left blocked (and perhaps pending) is taken from now on.
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

bool stop_signalled() { return g_stop_signal != 0; }

const char* signal_name(int sig) {
  return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "a signal";
}

struct Options {
  std::string type;
  std::string params;       // parameter file loaded in place of --type
  std::string save_params;  // parameter file written before the runs
  bool fix_threshold = false;
  bool without_f = false;
  bool without_a = false;
  std::string tvd;  // "0", "1" or empty (not given)
  std::vector<std::string> sets;
  std::string runs = "1";  // a whole number, checked strictly
  std::string out;
  std::string profiles;
  std::string png;        // the main chart
  std::string png_phase;  // the two phase-space charts
  std::string direct;     // neurons of the direct simulation (0: none), decimal digits
  std::string seed = "1";  // decimal, 0..2^64-1
  std::string raster;     // spikes of the direct simulation's first neurons
  bool no_bridge = false;  // count only the crossings seen at the ends of the steps
  std::string hazard_noise;  // "k", "sqrt-k" or empty (not given)
  std::string direct_rule;   // "upward", "level", "repolarised", "hazard" or empty (not given)
  std::string trace;         // potentials and thresholds of the direct simulation's first neurons
  std::string network;       // network file run in place of one population
  std::string save_network;  // network file written before the run
  std::string coupling;      // "mean-field" or "sparse" (networks)
};

// One --set NAME=TEXT, checked.
struct ControlText {
  rdsim::Ctl ctl;
  std::string text;
};

// What a run shows: the parameters through the panel, each time point as a CSV row.
class BatchHooks : public rdsim::RunHooks {
 public:
  BatchHooks(rdsim::Panel& panel, rdsim::OutputFile* out, bool keep_points,
             rdsim::ProgressBar& progress)
      : panel_(panel), out_(out), keep_points_(keep_points), progress_(progress) {}

  void show_parameters(rdsim::Model& m) override {
    // A run clears an older stop request as it starts; a signal that came before must still
    // end it.
    if (stop_signalled() || failed()) rdsim::request_stop(m);
    rdsim::show_parameters(m, panel_);
  }

  void plot_time_point(rdsim::Model& m) override {
    const auto [t_ms, nu_Hz, V_mV] = rdsim::rate_point(m);
    const rdsim::DirectSim* d = m.direct;
    if (out_ != nullptr && out_->error() == 0) {
      const bool written = d == nullptr
                               ? rdsim::write_rate_row(out_->file(), t_ms, nu_Hz, V_mV)
                               : rdsim::write_number_row(out_->file(), {t_ms, nu_Hz, V_mV, d->nu_direct});
      if (written) ++rows_written;
      else write_failed(m, *out_);
    }
    if (d != nullptr) {
      direct_spikes += d->spikes;
      if (raster != nullptr && raster->error() == 0)
        for (int j : d->raster_fired)
          if (!rdsim::write_number_row(raster->file(), {t_ms, static_cast<double>(j)})) {
            write_failed(m, *raster);
            break;
          }
      if (trace != nullptr && trace->error() == 0)
        for (std::size_t j = 0; j < d->trace_V.size(); ++j)
          if (!rdsim::write_number_row(trace->file(), {t_ms, static_cast<double>(j), 1000 * d->trace_V[j],
                                                       1000 * d->trace_VT[j], 1000 * d->trace_age[j]})) {
            write_failed(m, *trace);
            break;
          }
    }
    if (steps == 0 || m.nu > peak_nu) peak_nu = m.nu;
    last_nu = m.nu;
    last_t_ms = t_ms;
    ++steps;
    progress_.step_done();
#ifdef RDSIM_WITH_CHARTS
    if (keep_points_) {
      // with a direct simulation, "nu direct" as the window draws it: its smoothed rate
      rdsim::TimePoint p{t_ms, m.nu, V_mV};
      if (d != nullptr) p.nu_direct_Hz = d->nu_smoothed;
      points.push_back(p);
    }
#endif
  }

#ifdef RDSIM_WITH_CHARTS
  void place_threshold_marker(double x_ms, double y) override { marker = {true, x_ms, y}; }
  std::vector<rdsim::TimePoint> points;  // the main chart's points, for --png
  rdsim::MarkerPoint marker;             // "xThr", for --png-phase
#endif

  // Whether a file stopped taking rows.
  [[nodiscard]] bool failed() const {
    return (out_ != nullptr && out_->error() != 0) || (raster != nullptr && raster->error() != 0) ||
           (trace != nullptr && trace->error() != 0);
  }

  long long steps = 0;
  long long rows_written = 0;  // rows of --out handed to the file
  long long direct_spikes = 0;
  rdsim::OutputFile* raster = nullptr;  // "t_ms,neuron" rows of the direct simulation, or none
  rdsim::OutputFile* trace = nullptr;   // "t_ms,neuron,V_mV,VT_mV,age_ms" rows, or none
  double peak_nu = 0, last_nu = 0, last_t_ms = 0;

 private:
  // A file that cannot take more rows ends the runs: what follows would be lost.
  static void write_failed(rdsim::Model& m, rdsim::OutputFile& f) {
    f.note_error(errno != 0 ? errno : rdsim::OutputFile::kUnknownError);
    rdsim::request_stop(m);
  }

  rdsim::Panel& panel_;
  rdsim::OutputFile* out_;
  [[maybe_unused]] bool keep_points_;
  rdsim::ProgressBar& progress_;
};


// The control words separated by ", "; with `wrap`, broken into indented lines for the help.
std::string control_words(bool wrap = false) {
  std::string words, line;
  for (const rdsim::ControlEntry& s : rdsim::control_table()) {
    if (!line.empty()) {
      line += ",";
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

// The controls grouped by domain, for the help: "  > 0: dt, Square, ...".
std::string domain_lines() {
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

std::string help_footer() {
  return "Start-up is that of the desktop program: the defaults (type Tarn), then every parameter\n"
         "shown in its control. The options then act in this order: --type or --params,\n"
         "--fix-threshold, --without-f, --without-a, --tvd, --hazard-noise, every --set in the\n"
         "order given, --save-params, and the runs.\n"
         "\n"
         "Parameter files (JSON, as the desktop program's File menu reads and writes them): the\n"
         "format version, the neuron type, each control's value in its display unit keyed by its\n"
         "name below, the check boxes fix_threshold, without_F, without_A and TVD, and, when it\n"
         "is not k, the hazard's noise scale (\"hazard_noise\": \"sqrt-k\"). Loading\n"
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
         "--out CSV: header t_ms,nu_Hz,V_Nts_mV, one row per step of every run.\n"
         "--profiles CSV: the state after the last step, header\n"
         "i,tstar_ms,ro,Hzrd,V,VT,g_ph,dVdt,nn,yK,nA,lA,nM,wAHP, one row per cell 0..Nts, model\n"
         "units (V, s, mS/cm2, 1/s); tstar_ms = i*dts*1000.\n"
         "--direct N (1..1000000, in decimal digits) runs a direct simulation of N neurons\n"
         "beside the density model (same type, kinetics, stimulus and threshold, each neuron\n"
         "with its own noise; the same --seed gives the same spikes on any number of cores).\n"
         "--out then has a fourth column nu_direct_Hz (spikes in the step / (N dt)); --raster\n"
         "CSV: header "
         "t_ms,neuron, one row per spike of neurons 0..min(N,1000)-1. The density model's\n"
         "numbers are the same with or without it. A parameter file's direct_simulation (N,\n"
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
         "Without --out a summary is printed (steps run, final t, peak and last nu).\n"
         "\n"
         "--network FILE runs a network of populations coupled by conductance synapses (see\n"
         "docs/user-guide.md for the file). --set then takes POP.NAME=TEXT (a population's\n"
         "control or check box, N or type), PROJECTION.KEY=TEXT (K, g_nS, tau_ms, E_mV,\n"
         "delay_ms, receptor; an input's rate_Hz or rate_csv), dt=TEXT or t_end=TEXT.\n"
         "--save-network FILE writes the network after them. --out: t_ms, then per population\n"
         "nu_<pop>_Hz and V_Nts_<pop>_mV, per projection and input g_<name>_nS, and with\n"
         "--direct M (neurons in all, shared in proportion to the populations' N)\n"
         "nu_direct_<pop>_Hz; --profiles and --raster get a population column;\n"
         "--direct-coupling mean-field|sparse. The single-run options --fix-threshold,\n"
         "--without-f, --without-a, --tvd, --save-params, --runs, --png and --png-phase are\n"
         "refused with --network.\n"
         "\n"
         "On a terminal, runs expected to take more than about a second show a progress bar on\n"
         "stderr; nothing is drawn when stderr is a file or a pipe.\n"
         "\n"
         "Exit status:\n"
         "Output files: every output is checked before any is written; two outputs may not\n"
         "name one file (through links too), nor may an output name an input (the parameter\n"
         "file, a data file). A regular file is written to a temporary file beside it\n"
         "(\".NAME.XXXXXX\") that replaces it when the program ends; a device, a FIFO or\n"
         "/dev/stdout is written as it goes.\n"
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

int usage_error(const std::string& message) {
  std::fprintf(stderr, "rdsim-batch: %s\nRun with --help for more information.\n",
               message.c_str());
  return kExitUsage;
}

// A whole number in plain decimal digits (no sign, no hexadecimal, no exponent) that fits an int.
bool parse_count(const std::string& text, int& out) {
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

bool is_type_name(std::string_view name) {
  for (const char* n : rdsim::kTypeNames)
    if (name == n) return true;
  return false;
}

// One option naming a file.
struct NamedFile {
  const char* option;
  std::string path;
};

// Two outputs naming one file would mix their contents, an output naming an input would
// replace it: a message naming both, or "". A device such as /dev/null takes any number of
// writers.
std::string file_clash(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const NamedFile& a = outputs[i];
    if (rdsim::is_special_file(a.path)) continue;
    for (std::size_t j = i + 1; j < outputs.size(); ++j)
      if (rdsim::same_file(a.path, outputs[j].path))
        return std::string(a.option) + " and " + outputs[j].option + " name the same file \"" +
               outputs[j].path + "\"";
    for (const NamedFile& in : inputs)
      if (rdsim::same_file(a.path, in.path))
        return std::string(a.option) + " \"" + a.path + "\" names the " + in.option +
               " \"" + in.path + "\", which would be overwritten";
  }
  return {};
}

// The data files a run reads, where it finds them.
std::vector<NamedFile> data_files(const std::string& data_dir) {
  std::vector<NamedFile> files;
  for (const char* name : {"erfic.dat", "set_VTh(dVdt)_Tarn.dat", "set_VTh(dVdt)_Chow.dat"}) {
    std::string path = rdsim::find_data_file(name, data_dir);
    if (!path.empty()) files.push_back({"data file", std::move(path)});
  }
  return files;
}

// What a network run shows: each step as a CSV row (and the raster's rows), the progress. A
// file that stops taking rows ends the run.
class NetworkBatchObserver : public rdsim::net::NetworkObserver {
 public:
  NetworkBatchObserver(rdsim::net::NetworkRun& run, rdsim::OutputFile* out,
                       rdsim::OutputFile* raster, rdsim::ProgressBar& progress)
      : run_(run), out_(out), raster_(raster), progress_(progress) {}
  void step_done(const rdsim::net::Network& net, const rdsim::net::NetworkRun& run) override {
    // A signal that came before the run started must still end it.
    if (stop_signalled()) rdsim::net::request_stop(run_);
    if (out_ != nullptr && out_->error() == 0) {
      if (rdsim::write_network_row(out_->file(), net, run))
        ++rows_written;
      else
        failed(*out_);
    }
    if (raster_ != nullptr && raster_->error() == 0 &&
        !rdsim::write_network_raster_rows(raster_->file(), net, run))
      failed(*raster_);
    for (const auto& d : run.sims) direct_spikes += d->spikes;
    for (std::size_t i = 0; i < net.populations.size(); ++i) {
      const double nu = net.populations[i].model.nu;
      if (peak_nu.size() <= i) peak_nu.push_back(nu);
      peak_nu[i] = nu > peak_nu[i] ? nu : peak_nu[i];
    }
    ++steps;
    progress_.step_done();
  }
  long long steps = 0;
  long long rows_written = 0;
  long long direct_spikes = 0;
  std::vector<double> peak_nu;

 private:
  void failed(rdsim::OutputFile& f) {
    f.note_error(errno != 0 ? errno : rdsim::OutputFile::kUnknownError);
    rdsim::net::request_stop(run_);
  }
  rdsim::net::NetworkRun& run_;
  rdsim::OutputFile* out_;
  rdsim::OutputFile* raster_;
  rdsim::ProgressBar& progress_;
};

// How a run's outputs ended: the exit status so far, the signal that stopped it (0 for none)
// and whether the reader of --out closed its pipe.
struct OutputsEnd {
  int status;
  int stop_signal;
  bool pipe_closed;
};

// Puts every file that holds whole rows in place (one that could not be written is left as it
// was before, and makes the run fail) and tells on standard error how an interrupted run ended.
// A reader that closed the pipe of --out wanted no more: not an error to report.
OutputsEnd commit_outputs(std::vector<std::unique_ptr<rdsim::OutputFile>>& files,
                          rdsim::OutputFile* out, const std::string& out_name, long long steps,
                          long long rows_written, int status) {
  const bool pipe_closed = out != nullptr && out->error() == EPIPE;
  bool write_error = false;
  for (auto& f : files) {
    if (pipe_closed && f.get() == out) {
      f->discard();
      continue;
    }
    if (const std::string error = f->commit(); !error.empty()) {
      std::fprintf(stderr, "rdsim-batch: %s\n", error.c_str());
      write_error = true;
    }
  }
  if (write_error) status = kExitRunFailed;
  const int stop_signal = g_stop_signal;
  if (stop_signal != 0) {
    if (out != nullptr && out->error() == 0)
      std::fprintf(stderr, "rdsim-batch: interrupted by %s: %lld steps written to \"%s\"\n",
                   signal_name(stop_signal), rows_written, out_name.c_str());
    else
      std::fprintf(stderr, "rdsim-batch: interrupted by %s after %lld steps\n",
                   signal_name(stop_signal), steps);
  }
  return {status, stop_signal, pipe_closed};
}

int exit_code(const OutputsEnd& end) {
  if (end.status != kExitOk) return end.status;
  if (end.stop_signal != 0) return kExitSignalBase + end.stop_signal;
  if (end.pipe_closed) return kExitSignalBase + SIGPIPE;
  return kExitOk;
}

// rdsim-batch --network: loads the file, applies every --set in order, saves, runs once.
int run_network_batch(Options& o, bool direct_given, int direct_neurons, bool seed_given,
                      std::uint64_t seed) {
  const std::string data_dir = rdsim::default_data_dir();
  rdsim::NetworkDocument doc;
  try {
    // Each --set edits the file's text; the result is checked as a whole when loaded.
    std::string text = rdsim::read_network_file(o.network);
    (void)rdsim::load_network_text(text, o.network, data_dir);  // the file as given first
    for (const std::string& s : o.sets) {
      const std::size_t eq = s.find('=');
      if (eq == std::string::npos)
        return usage_error("--set takes POP.NAME=TEXT, not \"" + s + "\"");
      try {
        text = rdsim::set_network_value(text, s.substr(0, eq), s.substr(eq + 1));
      } catch (const std::invalid_argument& e) {
        return usage_error("--set " + s + ": " + e.what());
      }
    }
    if (direct_given)
      text = rdsim::set_network_value(text, "direct.M", std::to_string(direct_neurons));
    if (seed_given) text = rdsim::set_network_value(text, "direct.seed", std::to_string(seed));
    if (!o.coupling.empty()) {
      if (o.coupling != "mean-field" && o.coupling != "sparse")
        return usage_error("--direct-coupling takes mean-field or sparse, not \"" + o.coupling +
                           "\"");
      text = rdsim::set_network_value(text, "direct.coupling", o.coupling);
    }
    doc = rdsim::load_network_text(text, o.network, data_dir);
  } catch (const rdsim::NetworkFileError& e) {
    return usage_error(e.what());
  }
  const rdsim::net::DirectNetworkSettings direct = doc.direct;
  if (direct.M == 0 && (seed_given || !o.raster.empty() || o.no_bridge))
    return usage_error(std::string(seed_given ? "--seed" : o.no_bridge ? "--no-bridge" : "--raster") +
                       " needs --direct (or a network file with a direct simulation)");

  // Every file named: no output may be another output or an input.
  std::vector<NamedFile> outputs;
  for (const NamedFile& f : {NamedFile{"--save-network", o.save_network}, NamedFile{"--out", o.out},
                             NamedFile{"--profiles", o.profiles}, NamedFile{"--raster", o.raster}})
    if (!f.path.empty()) outputs.push_back(f);
  std::vector<NamedFile> inputs = data_files(data_dir);
  inputs.insert(inputs.begin(), NamedFile{"network file", o.network});
  for (const rdsim::net::Input& in : doc.net.inputs)
    if (!in.rate.source.empty()) inputs.push_back(NamedFile{"rate file", in.rate.source});
  if (const std::string clash = file_clash(outputs, inputs); !clash.empty())
    return usage_error(clash);
  std::vector<std::unique_ptr<rdsim::OutputFile>> files;
  for (const NamedFile& f : outputs) {
    files.push_back(std::make_unique<rdsim::OutputFile>(f.option, f.path));
    if (const std::string error = files.back()->open(); !error.empty()) {
      std::fprintf(stderr, "rdsim-batch: %s\n", error.c_str());
      return kExitUsage;
    }
  }
  auto file_of = [&files](const char* option) -> rdsim::OutputFile* {
    for (auto& f : files)
      if (f->option() == option) return f.get();
    return nullptr;
  };
  rdsim::OutputFile* save_network = file_of("--save-network");
  rdsim::OutputFile* out = file_of("--out");
  rdsim::OutputFile* profiles = file_of("--profiles");
  rdsim::OutputFile* raster = file_of("--raster");
  if (stop_signalled()) {
    std::fprintf(stderr, "rdsim-batch: interrupted by %s before the runs; no file written\n",
                 signal_name(g_stop_signal));
    return kExitSignalBase + g_stop_signal;
  }
  if (save_network != nullptr) {
    const std::string text = rdsim::network_to_json(doc);
    if (std::fputs(text.c_str(), save_network->file()) < 0 ||
        std::fflush(save_network->file()) != 0) {
      std::fprintf(stderr, "rdsim-batch: error writing \"%s\": %s\n", o.save_network.c_str(),
                   std::strerror(errno));
      return kExitUsage;
    }
  }
  rdsim::net::Network& net = doc.net;
  if (raster != nullptr) std::fputs("t_ms,population,neuron\n", raster->file());
  if (out != nullptr) rdsim::write_network_header(out->file(), net, direct.M > 0);
  if (std::trunc(net.t_end / net.dt + 1e-6) > rdsim::kMaxSteps)
    std::fprintf(stderr,
                 "rdsim-batch: warning: t_end/dt asks for %.0f steps; a run takes at most %d, "
                 "so it ends at t = %.4f ms\n",
                 std::trunc(net.t_end / net.dt + 1e-6), rdsim::kMaxSteps,
                 rdsim::kMaxSteps * net.dt * 1000);

  auto run = std::make_unique<rdsim::net::NetworkRun>();
  run->direct = direct;
  run->direct.raster_count = raster != nullptr ? 1000 : 0;
  const int n_steps = rdsim::steps_for(net.t_end, net.dt);
  rdsim::ProgressBar progress(stderr, ::isatty(STDERR_FILENO) == 1, n_steps < 1 ? 1 : n_steps);
  NetworkBatchObserver observer(*run, out, raster, progress);
  g_running_network = run.get();
  struct Unregister {
    ~Unregister() { g_running_network = nullptr; }
  } unregister;
  int status = kExitOk;
  try {
    rdsim::net::run_network(net, *run, &observer);
  } catch (const rdsim::ModelError& e) {
    progress.wipe();
    const int failed = run->failed_population;
    const std::string who =
        failed >= 0 ? "population " + net.populations[static_cast<std::size_t>(failed)].name + ": "
                    : "";
    std::fprintf(stderr, "rdsim-batch: %s%s\n", who.c_str(), e.what());
    status = kExitRunFailed;
  }
  progress.wipe();
  if (profiles != nullptr && !rdsim::write_network_profiles_csv(profiles->file(), net))
    profiles->note_error(errno != 0 ? errno : rdsim::OutputFile::kUnknownError);
  const OutputsEnd end =
      commit_outputs(files, out, o.out, observer.steps, observer.rows_written, status);
  if (out == nullptr) {
    std::printf("steps run: %lld\n", observer.steps);
    std::printf("final t: %.17g ms\n", run->t * 1000);
    for (std::size_t i = 0; i < net.populations.size(); ++i) {
      const std::string& name = net.populations[i].name;
      std::printf("peak nu %s: %.17g Hz\n", name.c_str(),
                  i < observer.peak_nu.size() ? observer.peak_nu[i] : 0.0);
      std::printf("last nu %s: %.17g Hz\n", name.c_str(), net.populations[i].model.nu);
    }
    if (direct.M > 0) std::printf("direct spikes: %lld\n", observer.direct_spikes);
  }
  return exit_code(end);
}

int run_batch(int argc, char** argv) {
  Options o;
  CLI::App app{"rdsim-batch: runs the refractory-density population simulator without windows.",
               "rdsim-batch"};
  app.footer(help_footer());
  CLI::Option* type_opt =
      app.add_option("--type", o.type, "Neuron type, picked as from the menu: " + type_names())
          ->type_name("NAME");
  CLI::Option* params_opt = app.add_option("--params", o.params,
                 "Load this parameter file (in place of --type; the options below override it)")
      ->type_name("FILE")
      ->excludes(type_opt);
  app.add_flag("--fix-threshold", o.fix_threshold, "Tick \"FixThreshold=10mV\"");
  app.add_flag("--without-f", o.without_f, "Tick \"without F\"");
  app.add_flag("--without-a", o.without_a, "Tick \"without A\"");
  CLI::Option* tvd_opt = app.add_option("--tvd", o.tvd, "Set \"II-order TVD-scheme\": 1 ticked, 0 unticked")
      ->type_name("0|1");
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
  app.add_option("--runs", o.runs, "Press \"Run\" N times in a row (default 1)")
      ->type_name("N");
  CLI::Option* out_opt = app.add_option("--out", o.out, "Write the time course (every step of every run) to this CSV")
      ->type_name("FILE");
  CLI::Option* profiles_opt = app.add_option("--profiles", o.profiles,
                 "Write the profiles over t* after the last step to this CSV")
      ->type_name("FILE");
#ifdef RDSIM_WITH_CHARTS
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
  app.add_option("--seed", o.seed, "Seed of the direct simulation's noise (default 1)")
      ->type_name("S");
  CLI::Option* raster_opt = app.add_option("--raster", o.raster,
                 "Write the direct simulation's spikes of its first 1000 neurons to this CSV")
      ->type_name("FILE");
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
  app.add_option("--direct-coupling", o.coupling,
                 "Coupling of a network's direct simulation: mean-field (default) or sparse")
      ->type_name("MODE");
  app.add_flag("--no-bridge", o.no_bridge,
               "Direct simulation: count only threshold crossings seen at the ends of the steps "
               "(to show what the within-step crossings add)");
  CLI::Option* hazard_noise_opt = app.add_option("--hazard-noise", o.hazard_noise,
                 "The voltage noise the hazard assumes: k (sgm_V/k, the default) or sqrt-k "
                 "(sgm_V/sqrt(k)); k = g_ph*tau_m/C_membr")
      ->type_name("k|sqrt-k");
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
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }

  // Everything is checked before anything runs. An option given an empty text is an error,
  // not an option left out.
  std::vector<const CLI::Option*> needs_text = {type_opt,     tvd_opt,         out_opt,
                                                profiles_opt, params_opt,      save_params_opt,
                                                raster_opt,   hazard_noise_opt, rule_opt,
                                                trace_opt,    network_opt,     save_network_opt};
#ifdef RDSIM_WITH_CHARTS
  needs_text.push_back(png_opt);
  needs_text.push_back(png_phase_opt);
#endif
  for (const CLI::Option* opt : needs_text) {
    if (opt->count() > 0 && opt->as<std::string>().empty())
      return usage_error(opt->get_name() + " was given an empty text");
  }
  if (!o.type.empty() && !is_type_name(o.type))
    return usage_error("unknown neuron type \"" + o.type + "\" (one of " + type_names() + ")");
  rdsim::HazardNoise hazard_noise = rdsim::HazardNoise::K;
  if (!o.hazard_noise.empty() && !rdsim::hazard_noise_from_name(o.hazard_noise, hazard_noise))
    return usage_error("--hazard-noise takes k or sqrt-k, not \"" + o.hazard_noise + "\"");
  rdsim::DirectRule rule = rdsim::DirectSim{}.rule;
  if (!o.direct_rule.empty() && !rdsim::direct_rule_from_name(o.direct_rule, rule))
    return usage_error("--direct-rule takes upward, level, repolarised or hazard, not \"" +
                       o.direct_rule + "\"");
  if (!o.tvd.empty() && o.tvd != "0" && o.tvd != "1")
    return usage_error("--tvd takes 0 or 1, not \"" + o.tvd + "\"");
  int runs = 0;
  if (!parse_count(o.runs, runs) || runs < 1)
    return usage_error("--runs must be a whole number of at least 1, not \"" + o.runs + "\"");
  // 0: none (it switches off the direct simulation of a parameter file)
  int direct_neurons = 0;
  if (app.count("--direct") > 0 &&
      (!parse_count(o.direct, direct_neurons) || direct_neurons > rdsim::kDirectMaxNeurons))
    return usage_error("--direct takes a number of neurons from 0 (none) to " +
                       std::to_string(rdsim::kDirectMaxNeurons) + " in decimal digits, not \"" +
                       o.direct + "\"");
  std::uint64_t seed = 0;
  {
    const char* first = o.seed.data();
    const char* last = first + o.seed.size();
    const auto [end, ec] = std::from_chars(first, last, seed);
    if (o.seed.empty() || ec != std::errc() || end != last)
      return usage_error("--seed takes a whole number from 0 to 18446744073709551615, not \"" +
                         o.seed + "\"");
  }
  if (network_opt->count() > 0) {
    const std::pair<const char*, bool> single_only[] = {
        {"--fix-threshold", o.fix_threshold}, {"--without-f", o.without_f},
        {"--without-a", o.without_a},         {"--tvd", !o.tvd.empty()},
        {"--save-params", !o.save_params.empty()}, {"--runs", app.count("--runs") > 0},
        {"--png", !o.png.empty()},            {"--png-phase", !o.png_phase.empty()},
        {"--hazard-noise", !o.hazard_noise.empty()}, {"--direct-rule", !o.direct_rule.empty()},
        {"--trace", !o.trace.empty()}};
    for (const auto& [name, given] : single_only)
      if (given)
        return usage_error(std::string(name) +
                           " is for single runs; with --network set a population's controls "
                           "and check boxes with --set POP.NAME=TEXT");
    return run_network_batch(o, app.count("--direct") > 0, direct_neurons,
                             app.count("--seed") > 0, seed);
  }
  if (!o.coupling.empty() || !o.save_network.empty())
    return usage_error(std::string(o.coupling.empty() ? "--save-network" : "--direct-coupling") +
                       " needs --network");

  std::vector<ControlText> texts;
  for (const std::string& s : o.sets) {
    const std::size_t eq = s.find('=');
    if (eq == std::string::npos)
      return usage_error("--set takes NAME=TEXT, not \"" + s + "\"");
    ControlText ct{};
    if (!rdsim::control_by_word(std::string_view(s).substr(0, eq), ct.ctl))
      return usage_error("unknown control \"" + s.substr(0, eq) + "\" in --set (one of " +
                         control_words() + ")");
    ct.text = s.substr(eq + 1);
    double shown = 0;
    const std::string refused = rdsim::check_script_text(ct.ctl, ct.text, shown);
    if (!refused.empty()) return usage_error("--set " + s + ": " + refused);
    texts.push_back(ct);
  }

  // Start-up, as the desktop program's first show of the main window; then the options.
  auto model = std::make_unique<rdsim::Model>();  // profiles and tables are large
  rdsim::Model& m = *model;
  m.data_dir = rdsim::default_data_dir();

  // Every file named: no output may be another output or an input.
  std::vector<NamedFile> outputs;
  for (const NamedFile& f : {NamedFile{"--save-params", o.save_params}, NamedFile{"--out", o.out},
                             NamedFile{"--profiles", o.profiles}, NamedFile{"--raster", o.raster},
                             NamedFile{"--png", o.png}, NamedFile{"--png-phase", o.png_phase},
                             NamedFile{"--trace", o.trace}})
    if (!f.path.empty()) outputs.push_back(f);
  std::vector<NamedFile> inputs = data_files(m.data_dir);
  if (!o.params.empty()) inputs.insert(inputs.begin(), NamedFile{"parameter file", o.params});
  if (const std::string clash = file_clash(outputs, inputs); !clash.empty())
    return usage_error(clash);

  // A signal asks this model to stop from now on, until it is gone.
  g_running_model = &m;
  struct Unregister {
    ~Unregister() { g_running_model = nullptr; }
  } unregister;
  rdsim::Panel panel(m);
  rdsim::start_up(m, panel);

  if (!o.type.empty()) rdsim::select_neuron_type(m, panel, o.type);
  if (!o.params.empty()) {
    try {
      rdsim::load_param_file(m, panel, o.params);
    } catch (const rdsim::ParamFileError& e) {
      return usage_error(e.what());
    }
  }
  if (o.fix_threshold) panel.set_checked(rdsim::Box::FixThreshold, true);
  if (o.without_f) panel.set_checked(rdsim::Box::WithoutF, true);
  if (o.without_a) panel.set_checked(rdsim::Box::WithoutA, true);
  if (!o.tvd.empty()) panel.set_checked(rdsim::Box::TVD, o.tvd == "1");
  if (!o.hazard_noise.empty()) panel.set_hazard_noise(hazard_noise);
  for (const ControlText& ct : texts) panel.set_text(ct.ctl, ct.text);
  // --direct and --seed act over the direct simulation of a parameter file, and are saved.
  {
    rdsim::DirectSettings d = panel.direct();
    if (app.count("--direct") > 0) d.neurons = direct_neurons;
    if (app.count("--seed") > 0) d.seed = seed;
    panel.set_direct(d);
    direct_neurons = d.neurons;
    seed = d.seed;
  }
  if (direct_neurons == 0 && (app.count("--seed") > 0 || !o.raster.empty() || o.no_bridge ||
                              !o.direct_rule.empty() || !o.trace.empty()))
    return usage_error(std::string(app.count("--seed") > 0 ? "--seed"
                                   : o.no_bridge             ? "--no-bridge"
                                   : !o.direct_rule.empty()  ? "--direct-rule"
                                   : !o.trace.empty()        ? "--trace"
                                                             : "--raster") +
                       " needs --direct (or a parameter file with a direct simulation)");
  // Every output is created (as a temporary file beside it) before any is written; one that
  // cannot be leaves every file as it was.
  std::vector<std::unique_ptr<rdsim::OutputFile>> files;
  for (const NamedFile& f : outputs) {
    files.push_back(std::make_unique<rdsim::OutputFile>(f.option, f.path));
    if (const std::string error = files.back()->open(); !error.empty()) {
      std::fprintf(stderr, "rdsim-batch: %s\n", error.c_str());
      return kExitUsage;  // the files created so far are removed
    }
  }
  // One file per option (no two options name one file, devices aside).
  auto file_of = [&files](const char* option) -> rdsim::OutputFile* {
    for (auto& f : files)
      if (f->option() == option) return f.get();
    return nullptr;
  };
  rdsim::OutputFile* save_params = file_of("--save-params");
  rdsim::OutputFile* out = file_of("--out");
  rdsim::OutputFile* profiles = file_of("--profiles");
  rdsim::OutputFile* raster = file_of("--raster");
  rdsim::OutputFile* trace = file_of("--trace");
  rdsim::OutputFile* png = file_of("--png");
  rdsim::OutputFile* png_phase = file_of("--png-phase");
  // A signal before the runs: no file is touched.
  if (stop_signalled()) {
    std::fprintf(stderr, "rdsim-batch: interrupted by %s before the runs; no file written\n",
                 signal_name(g_stop_signal));
    return kExitSignalBase + g_stop_signal;
  }
  if (save_params != nullptr) {
    const std::string text = rdsim::param_file_to_json(m, panel);
    if (std::fputs(text.c_str(), save_params->file()) < 0 || std::fflush(save_params->file()) != 0) {
      std::fprintf(stderr, "rdsim-batch: error writing \"%s\": %s\n", o.save_params.c_str(),
                   std::strerror(errno));
      return kExitUsage;  // nothing runs
    }
  }
  for (rdsim::OutputFile* f : {png, png_phase})
    if (f != nullptr) f->close_stream();  // drawn by name at the end
  if (raster != nullptr) std::fputs("t_ms,neuron\n", raster->file());
  if (trace != nullptr) std::fputs("t_ms,neuron,V_mV,VT_mV,age_ms\n", trace->file());
  if (out != nullptr && direct_neurons > 0) std::fputs("t_ms,nu_Hz,V_Nts_mV,nu_direct_Hz\n", out->file());
  if (out != nullptr && direct_neurons == 0) rdsim::write_rates_header(out->file());

  // The run itself is not changed; a user who asked for more steps is told.
  if (rdsim::step_cap_applied(m))
    std::fprintf(stderr,
                 "rdsim-batch: warning: t_end/dt asks for %.0f steps; a run takes at most %d, "
                 "so it ends at t = %.4f ms\n",
                 std::trunc(m.t_end / m.dt + 1e-6), rdsim::kMaxSteps,
                 rdsim::kMaxSteps * m.dt * 1000);

  rdsim::ProgressBar progress(stderr, ::isatty(STDERR_FILENO) == 1,
                              static_cast<long long>(runs) * (m.n_steps < 1 ? 1 : m.n_steps));
  BatchHooks hooks(panel, out, png != nullptr, progress);
  rdsim::DirectSim direct;
  if (direct_neurons > 0) {
    direct.N = direct_neurons;
    direct.seed = seed;
    direct.bridge = !o.no_bridge;
    direct.rule = rule;
    direct.trace = trace != nullptr;
    hooks.trace = trace;
    direct.raster_count = direct_neurons < 1000 ? direct_neurons : 1000;
    m.direct = &direct;
    hooks.raster = raster;
  }
  int status = kExitOk;
  try {
    for (int r = 0; r < runs && !stop_signalled() && !hooks.failed(); ++r) {
      rdsim::run_simulation(m, hooks);
      if (out != nullptr && out->error() == 0 && std::fflush(out->file()) != 0)
        out->note_error(errno);
    }
  } catch (const rdsim::ModelError& e) {
    progress.wipe();
    std::fprintf(stderr, "rdsim-batch: %s\n", e.what());
    status = kExitRunFailed;
  }
  progress.wipe();
  m.hooks = nullptr;

  if (profiles != nullptr && !rdsim::write_profiles_csv(profiles->file(), m))
    profiles->note_error(errno != 0 ? errno : rdsim::OutputFile::kUnknownError);
#ifdef RDSIM_WITH_CHARTS
  if (png != nullptr || png_phase != nullptr) {
    const rdsim::BatchChartRequest request{png != nullptr ? png->write_path() : std::string(),
                                           png_phase != nullptr ? png_phase->write_path() : std::string(),
                                           &hooks.points, &m, hooks.marker};
    std::string error;
    const int failed = rdsim::draw_batch_charts(request, error);
    if (!error.empty()) std::fprintf(stderr, "rdsim-batch: %s\n", error.c_str());
    if ((failed & rdsim::kMainChartFailed) != 0 && png != nullptr)
      png->note_error(rdsim::OutputFile::kUnknownError);
    if ((failed & rdsim::kPhaseChartsFailed) != 0 && png_phase != nullptr)
      png_phase->note_error(rdsim::OutputFile::kUnknownError);
  }
#endif
  const OutputsEnd end =
      commit_outputs(files, out, o.out, hooks.steps, hooks.rows_written, status);
  if (out == nullptr) {
    std::printf("steps run: %lld\n", hooks.steps);
    std::printf("final t: %.17g ms\n", hooks.last_t_ms);
    std::printf("peak nu: %.17g Hz\n", hooks.peak_nu);
    std::printf("last nu: %.17g Hz\n", hooks.last_nu);
    if (direct_neurons > 0) std::printf("direct spikes: %lld\n", hooks.direct_spikes);
  }
  return exit_code(end);
}

}  // namespace

int main(int argc, char** argv) {
  install_signal_handlers();
  try {
    return run_batch(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rdsim-batch: %s\n", e.what());
    return kExitRunFailed;
  }
}
