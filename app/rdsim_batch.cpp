// rdsim-batch: the simulator without windows. It starts as the desktop program does (defaults,
// then the parameters window filled), applies the type, options and control texts given on the
// command line through the same control logic, presses "Run" the given number of times, and
// writes the time course and the final profiles as CSV.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <csignal>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/DataFiles.h"
#include "model/Direct.h"
#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/RunHooks.h"
#include "ui/Correspond.h"
#include "ui/CsvExport.h"
#include "ui/ParamFile.h"
#include "app/ProgressBar.h"
#ifdef RDSIM_WITH_CHARTS
#include "app/BatchCharts.h"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitRunFailed = 1;
constexpr int kExitUsage = 2;
// As a shell reports a program killed by the signal: 128 + its number.
constexpr int kExitSigint = 130;
constexpr int kExitSigterm = 143;

// SIGINT and SIGTERM ask the runs to end after the step in progress, so that every row written
// is whole; the first signal is remembered, a second one of the same kind ends the program.
volatile std::sig_atomic_t g_stop_signal = 0;
rdsim::Model* g_running_model = nullptr;  // set before the handlers are installed

extern "C" void on_stop_signal(int sig) {
  if (g_stop_signal == 0) g_stop_signal = sig;
  if (g_running_model != nullptr) rdsim::request_stop(*g_running_model);
}

void install_stop_handlers(rdsim::Model& m) {
  g_running_model = &m;
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sa.sa_flags = SA_RESTART | SA_RESETHAND;  // writes carry on; a second signal is not caught
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool stop_signalled() { return g_stop_signal != 0; }

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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
  int direct = 0;         // neurons of the direct simulation (0: none)
  std::string seed = "1";  // decimal, 0..2^64-1
  std::string raster;     // spikes of the direct simulation's first neurons
  bool no_bridge = false;  // count only the crossings seen at the ends of the steps
};

// One --set NAME=TEXT, checked.
struct ControlText {
  rdsim::Ctl ctl;
  std::string text;
};

// What a run shows: the parameters through the panel, each time point as a CSV row.
class BatchHooks : public rdsim::RunHooks {
 public:
  BatchHooks(rdsim::Panel& panel, std::FILE* out, bool keep_points, rdsim::ProgressBar& progress)
      : panel_(panel), out_(out), keep_points_(keep_points), progress_(progress) {}

  void show_parameters(rdsim::Model& m) override {
    // A run clears an older stop request as it starts; a signal that came before must still
    // end it.
    if (stop_signalled()) rdsim::request_stop(m);
    rdsim::show_parameters(m, panel_);
  }

  void plot_time_point(rdsim::Model& m) override {
    const auto [t_ms, nu_Hz, V_mV] = rdsim::rate_point(m);
    const rdsim::DirectSim* d = m.direct;
    if (out_ != nullptr && d == nullptr) rdsim::write_rate_row(out_, t_ms, nu_Hz, V_mV);
    if (out_ != nullptr && d != nullptr)
      std::fprintf(out_, "%.17g,%.17g,%.17g,%.17g\n", t_ms, nu_Hz, V_mV, d->nu_direct);
    if (d != nullptr) {
      direct_spikes += d->spikes;
      if (raster != nullptr)
        for (int j : d->raster_fired) std::fprintf(raster, "%.17g,%d\n", t_ms, j);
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

  long long steps = 0;
  long long direct_spikes = 0;
  std::FILE* raster = nullptr;  // "t_ms,neuron" rows of the direct simulation, or none
  double peak_nu = 0, last_nu = 0, last_t_ms = 0;

 private:
  rdsim::Panel& panel_;
  std::FILE* out_;
  [[maybe_unused]] bool keep_points_;
  rdsim::ProgressBar& progress_;
};


// The control words separated by ", "; with `wrap`, broken into indented lines for the help.
std::string control_words(bool wrap = false) {
  std::string words, line;
  for (const rdsim::ControlSpec& s : rdsim::control_table()) {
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
    for (const rdsim::ControlSpec& s : rdsim::control_table()) {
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
         "--fix-threshold, --without-f, --without-a, --tvd, every --set in the order given,\n"
         "--save-params, and the runs.\n"
         "\n"
         "Parameter files (JSON, as the desktop program's File menu reads and writes them): the\n"
         "format version, the neuron type, each control's value in its display unit keyed by its\n"
         "name below, and the check boxes fix_threshold, without_F, without_A and TVD. Loading\n"
         "one starts from the start-up state (as the desktop's \"Reset to defaults\"), picks its\n"
         "type as from the menu, then sets the check boxes and types the values it gives; what it\n"
         "leaves out keeps its start-up value or the type's preset. A file with an unknown key, a value\n"
         "of the wrong kind or outside its domain, or that is not JSON, is a usage error.\n"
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
         "--direct N (1..1000000) runs a direct simulation of N neurons beside the density\n"
         "model (same type, kinetics, stimulus and threshold, each neuron with its own noise;\n"
         "the same --seed gives the same spikes on any number of cores). --out then has a\n"
         "fourth column nu_direct_Hz (spikes in the step / (N dt)); --raster CSV: header\n"
         "t_ms,neuron, one row per spike of neurons 0..min(N,1000)-1. The density model's\n"
         "numbers are the same with or without it. A parameter file's direct_simulation (N,\n"
         "seed) is taken as --direct and --seed; given, these act over it (--direct 0\n"
         "switches it off) and --save-params writes them.\n"
         "Without --out a summary is printed (steps run, final t, peak and last nu).\n"
         "\n"
         "On a terminal, runs expected to take more than about a second show a progress bar on\n"
         "stderr; nothing is drawn when stderr is a file or a pipe.\n"
         "\n"
         "Exit status:\n"
         "  0  every run completed and every file was written;\n"
         "  1  a run ended on a floating-point fault or a data-file error, or was refused as\n"
         "     outside the model's range (a negative leak conductance, dt wider than a\n"
         "     phase-space cell, a negative firing rate); the files keep what was written and\n"
         "     the profiles show the state as it is. Also: an output file could not be\n"
         "     written completely (a write error such as a full disk);\n"
         "  2  usage error, a refused parameter file, or an output file that cannot be opened;\n"
         "     nothing runs;\n"
         "  130, 143  interrupted by SIGINT (Ctrl-C) or SIGTERM: the run in progress ends after\n"
         "     its step and no further run starts; every row written is complete, the files are\n"
         "     flushed and the profiles show the state at that step. A second signal of the\n"
         "     same kind ends the program at once.\n";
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

// Two outputs naming one file would mix their contents: a message naming both, or "".
std::string same_output_file(const Options& o) {
  namespace fs = std::filesystem;
  const std::pair<const char*, const std::string*> outputs[] = {
      {"--out", &o.out}, {"--profiles", &o.profiles}, {"--png", &o.png},
      {"--png-phase", &o.png_phase}, {"--raster", &o.raster}};
  auto same = [](const std::string& a, const std::string& b) {
    std::error_code ec1, ec2;
    // A device such as /dev/null takes any number of writers.
    if (fs::exists(a, ec1) && !fs::is_regular_file(a, ec1)) return false;
    if (fs::equivalent(a, b, ec1)) return true;  // both exist and are one file
    const fs::path ca = fs::weakly_canonical(fs::absolute(a), ec1);
    const fs::path cb = fs::weakly_canonical(fs::absolute(b), ec2);
    return ec1 || ec2 ? a == b : ca == cb;
  };
  for (std::size_t i = 0; i < std::size(outputs); ++i) {
    for (std::size_t j = i + 1; j < std::size(outputs); ++j) {
      const std::string& a = *outputs[i].second;
      const std::string& b = *outputs[j].second;
      if (!a.empty() && !b.empty() && same(a, b))
        return std::string(outputs[i].first) + " and " + outputs[j].first +
               " name the same file \"" + b + "\"";
    }
  }
  return {};
}

bool is_type_name(std::string_view name) {
  for (const char* n : rdsim::kTypeNames)
    if (name == n) return true;
  return false;
}

// Opens an output file for writing; on failure reports it and leaves the File empty.
File open_output(const std::string& path) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) std::fprintf(stderr, "rdsim-batch: cannot open \"%s\" for writing\n", path.c_str());
  return f;
}

// Whether a file can be written, leaving no trace of the probe.
bool can_write(const std::string& path) {
  const bool existed = std::ifstream(path).good();
  File probe(std::fopen(path.c_str(), "ab"));
  if (!probe) {
    std::fprintf(stderr, "rdsim-batch: cannot open \"%s\" for writing\n", path.c_str());
    return false;
  }
  probe.reset();
  if (!existed) std::remove(path.c_str());
  return true;
}

int run_batch(int argc, char** argv) {
  Options o;
  CLI::App app{"rdsim-batch: runs the refractory-density population simulator without windows.",
               "rdsim-batch"};
  app.footer(help_footer());
  CLI::Option* type_opt =
      app.add_option("--type", o.type, "Neuron type, picked as from the menu: " + type_names())
          ->type_name("NAME");
  app.add_option("--params", o.params,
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
  app.add_option("--save-params", o.save_params,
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
  app.add_option("--raster", o.raster,
                 "Write the direct simulation's spikes of its first 1000 neurons to this CSV")
      ->type_name("FILE");
  app.add_flag("--no-bridge", o.no_bridge,
               "Direct simulation: count only threshold crossings seen at the ends of the steps "
               "(to show what the within-step crossings add)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }

  // Everything is checked before anything runs. An option given an empty text is an error,
  // not an option left out.
  std::vector<const CLI::Option*> needs_text = {type_opt, tvd_opt, out_opt, profiles_opt};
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
  if (!o.tvd.empty() && o.tvd != "0" && o.tvd != "1")
    return usage_error("--tvd takes 0 or 1, not \"" + o.tvd + "\"");
  int runs = 0;
  if (!parse_count(o.runs, runs) || runs < 1)
    return usage_error("--runs must be a whole number of at least 1, not \"" + o.runs + "\"");
  if (const std::string clash = same_output_file(o); !clash.empty()) return usage_error(clash);
  // 0: none (it switches off the direct simulation of a parameter file)
  if (app.count("--direct") > 0 && (o.direct < 0 || o.direct > rdsim::kDirectMaxNeurons))
    return usage_error("--direct takes a number of neurons from 0 (none) to " +
                       std::to_string(rdsim::kDirectMaxNeurons));
  std::uint64_t seed = 0;
  {
    const char* first = o.seed.data();
    const char* last = first + o.seed.size();
    const auto [end, ec] = std::from_chars(first, last, seed);
    if (o.seed.empty() || ec != std::errc() || end != last)
      return usage_error("--seed takes a whole number from 0 to 18446744073709551615, not \"" +
                         o.seed + "\"");
  }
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
  for (const ControlText& ct : texts) panel.set_text(ct.ctl, ct.text);
  // --direct and --seed act over the direct simulation of a parameter file, and are saved.
  {
    rdsim::DirectSettings d = panel.direct();
    if (app.count("--direct") > 0) d.neurons = o.direct;
    if (app.count("--seed") > 0) d.seed = seed;
    panel.set_direct(d);
    o.direct = d.neurons;
    seed = d.seed;
  }
  if (o.direct == 0 && (app.count("--seed") > 0 || !o.raster.empty() || o.no_bridge))
    return usage_error(std::string(app.count("--seed") > 0 ? "--seed"
                                   : o.no_bridge             ? "--no-bridge"
                                                             : "--raster") +
                       " needs --direct (or a parameter file with a direct simulation)");
  if (!o.save_params.empty()) {
    try {
      rdsim::save_param_file(o.save_params, m, panel);
    } catch (const rdsim::ParamFileError& e) {
      std::fprintf(stderr, "rdsim-batch: %s\n", e.what());
      return kExitUsage;
    }
  }

  // The pictures are drawn at the end; make sure now that they can be written.
  for (const std::string* png : {&o.png, &o.png_phase}) {
    if (!png->empty() && !can_write(*png)) return kExitUsage;
  }
  File out, profiles;
  if (!o.out.empty()) {
    out = open_output(o.out);
    if (!out) return kExitUsage;
  }
  if (!o.profiles.empty()) {
    profiles = open_output(o.profiles);
    if (!profiles) return kExitUsage;
  }
  File raster;
  if (!o.raster.empty()) {
    raster = open_output(o.raster);
    if (!raster) return kExitUsage;
    std::fputs("t_ms,neuron\n", raster.get());
  }
  if (out && o.direct > 0) std::fputs("t_ms,nu_Hz,V_Nts_mV,nu_direct_Hz\n", out.get());
  if (out && o.direct == 0) rdsim::write_rates_header(out.get());

  // The run itself is not changed; a user who asked for more steps is told.
  if (rdsim::step_cap_applied(m))
    std::fprintf(stderr,
                 "rdsim-batch: warning: t_end/dt asks for %.0f steps; a run takes at most %d, "
                 "so it ends at t = %.4f ms\n",
                 std::trunc(m.t_end / m.dt + 1e-6), rdsim::kMaxSteps,
                 rdsim::kMaxSteps * m.dt * 1000);

  rdsim::ProgressBar progress(stderr, ::isatty(STDERR_FILENO) == 1,
                              static_cast<long long>(runs) * (m.n_steps < 1 ? 1 : m.n_steps));
  BatchHooks hooks(panel, out.get(), !o.png.empty(), progress);
  rdsim::DirectSim direct;
  if (o.direct > 0) {
    direct.N = o.direct;
    direct.seed = seed;
    direct.bridge = !o.no_bridge;
    direct.raster_count = o.direct < 1000 ? o.direct : 1000;
    m.direct = &direct;
    hooks.raster = raster.get();
  }
  int status = kExitOk;
  install_stop_handlers(m);
  try {
    for (int r = 0; r < runs && !stop_signalled(); ++r) {
      rdsim::run_simulation(m, hooks);
      if (out) std::fflush(out.get());
    }
  } catch (const rdsim::ModelError& e) {
    progress.wipe();
    std::fprintf(stderr, "rdsim-batch: %s\n", e.what());
    status = kExitRunFailed;
  }
  progress.wipe();
  m.hooks = nullptr;
  const int stop_signal = g_stop_signal;
  if (stop_signal != 0) {
    const char* name = stop_signal == SIGINT ? "SIGINT" : "SIGTERM";
    if (out)
      std::fprintf(stderr, "rdsim-batch: interrupted by %s: %lld steps written to \"%s\"\n", name,
                   hooks.steps, o.out.c_str());
    else
      std::fprintf(stderr, "rdsim-batch: interrupted by %s after %lld steps\n", name, hooks.steps);
  }

  if (profiles) rdsim::write_profiles_csv(profiles.get(), m);
  for (auto [file, path] : {std::pair{out.get(), &o.out}, std::pair{profiles.get(), &o.profiles},
                            std::pair{raster.get(), &o.raster}}) {
    if (file == nullptr) continue;
    if (std::fflush(file) != 0 || std::ferror(file) != 0) {
      std::fprintf(stderr, "rdsim-batch: error writing \"%s\"\n", path->c_str());
      status = kExitRunFailed;
    }
  }
#ifdef RDSIM_WITH_CHARTS
  if (!o.png.empty() || !o.png_phase.empty()) {
    const rdsim::BatchChartRequest request{o.png, o.png_phase, &hooks.points, &m, hooks.marker};
    std::string error;
    const int failed = rdsim::draw_batch_charts(request, error);
    if (!error.empty()) std::fprintf(stderr, "rdsim-batch: %s\n", error.c_str());
    if ((failed & rdsim::kMainChartFailed) != 0 && !o.png.empty())
      std::fprintf(stderr, "rdsim-batch: error writing \"%s\"\n", o.png.c_str());
    if ((failed & rdsim::kPhaseChartsFailed) != 0 && !o.png_phase.empty())
      std::fprintf(stderr, "rdsim-batch: error writing \"%s\"\n", o.png_phase.c_str());
    if (failed != 0) status = kExitRunFailed;
  }
#endif
  if (!out) {
    std::printf("steps run: %lld\n", hooks.steps);
    std::printf("final t: %.17g ms\n", hooks.last_t_ms);
    std::printf("peak nu: %.17g Hz\n", hooks.peak_nu);
    std::printf("last nu: %.17g Hz\n", hooks.last_nu);
    if (o.direct > 0) std::printf("direct spikes: %lld\n", hooks.direct_spikes);
  }
  if (stop_signal != 0) return stop_signal == SIGINT ? kExitSigint : kExitSigterm;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run_batch(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rdsim-batch: %s\n", e.what());
    return kExitRunFailed;
  }
}
