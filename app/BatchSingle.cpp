#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/BatchOutputs.h"
#include "app/BatchRuns.h"
#include "app/BatchSignals.h"
#include "app/ProgressBar.h"
#include "files/CsvExport.h"
#include "files/NetcdfRun.h"
#include "files/NumberText.h"
#include "files/ParamFile.h"
#include "files/ProfileHistory.h"
#include "model/AccuracyNotes.h"
#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/RunHooks.h"
#include "model/data/DataFiles.h"
#include "model/data/DataFilesRead.h"
#include "model/direct/Direct.h"
#include "ui/correspond/Correspond.h"
#ifdef RDSIM_WITH_CHARTS
#include "app/BatchCharts.h"
#endif

namespace rdsim::batch {

namespace {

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
    if (netcdf != nullptr) netcdf->run_starts.push_back(static_cast<long long>(netcdf->columns[0].size()));
  }

  void plot_time_point(rdsim::Model& m) override {
    const auto [t_ms, nu_Hz, V_mV] = rdsim::rate_point(m);
    const rdsim::DirectSim* d = m.direct;
    if (netcdf != nullptr) {
      // a NetCDF --out is written whole at the end
      const rdsim::RateRow row = rdsim::rate_row(m);
      for (std::size_t j = 0; j < row.size(); ++j)
        if (d != nullptr || !rdsim::rate_columns()[j].direct) netcdf->columns[j].push_back(row[j]);
    } else if (out_ != nullptr && out_->error() == 0) {
      if (rdsim::write_rate_row(out_->file(), rdsim::rate_row(m), d != nullptr, run)) ++rows_written;
      else write_failed(m, *out_);
    }
    if (rdsim::profiles_due(m, profiles_every)) {
      if (netcdf != nullptr) netcdf->profiles.take(m, t_ms);
      if (profiles != nullptr && profiles->error() == 0 &&
          !rdsim::write_timed_profile_rows(profiles->file(), m, t_ms))
        write_failed(m, *profiles);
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
      rdsim::TimePoint p{t_ms, m.nu, V_mV, m.nu_fired};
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
           (trace != nullptr && trace->error() != 0) ||
           (profiles_every > 0 && profiles != nullptr && profiles->error() != 0);
  }

  // The run's number (1 for the first) in the last column of --out when several runs share
  // the file, as the window's rates export tells them apart; 0: one run, no such column.
  int run = 0;
  long long steps = 0;
  long long rows_written = 0;  // rows of --out handed to the file
  rdsim::NetcdfTimeCourse* netcdf = nullptr;  // the time course of a NetCDF --out, or none
  long long direct_spikes = 0;
  rdsim::OutputFile* raster = nullptr;  // "t_ms,neuron" rows of the direct simulation, or none
  rdsim::OutputFile* trace = nullptr;   // "t_ms,neuron,V_mV,VT_mV,age_ms" rows, or none
  // The profiles every so many steps of each run (0: after the last step only), as rows of
  // `profiles` and into the NetCDF time course.
  int profiles_every = 0;
  rdsim::OutputFile* profiles = nullptr;
  double peak_nu = 0, last_nu = 0, last_t_ms = 0;

 private:
  // A file that cannot take more rows ends the runs: what follows would be lost.
  static void write_failed(rdsim::Model& m, rdsim::OutputFile& f) {
    note_write_error(f);
    rdsim::request_stop(m);
  }

  rdsim::Panel& panel_;
  rdsim::OutputFile* out_;
  [[maybe_unused]] bool keep_points_;
  rdsim::ProgressBar& progress_;
};

}  // namespace

int run_single_batch(const Options& o) {
  std::vector<ControlText> texts;
  for (const std::string& s : o.sets) {
    const std::size_t eq = s.find('=');
    if (eq == std::string::npos)
      return usage_error("--set takes NAME=TEXT, not \"" + shown_arg(s) + "\"");
    ControlText ct{};
    if (!rdsim::control_by_word(std::string_view(s).substr(0, eq), ct.ctl))
      return usage_error("unknown control \"" + shown_arg(s.substr(0, eq)) + "\" in --set (one of " +
                         control_words() + ")");
    ct.text = s.substr(eq + 1);
    double shown = 0;
    const std::string refused = rdsim::check_script_text(ct.ctl, ct.text, shown);
    if (!refused.empty()) return usage_error("--set " + shown_arg(s) + ": " + refused);
    texts.push_back(ct);
  }

  // Start-up, as the desktop program's first show of the main window; then the options.
  auto model = std::make_unique<rdsim::Model>();  // profiles and tables are large
  rdsim::Model& m = *model;
  {
    const DataFolder folder = data_folder_of(o);
    m.data_dir = folder.dir;
    m.data_dir_only = folder.only;
  }

  // Every file named: no output may be another output or an input.
  const std::vector<NamedFile> outputs =
      given_files({{"--save-params", o.save_params}, {"--out", o.out}, {"--profiles", o.profiles},
                   {"--raster", o.raster}, {"--png", o.png}, {"--png-phase", o.png_phase},
                   {"--trace", o.trace}});
  std::vector<NamedFile> inputs = data_files(rdsim::data_folder(m));
  if (!o.params.empty()) inputs.insert(inputs.begin(), NamedFile{"parameter file", o.params});
  if (const std::string clash = file_clash(outputs, inputs); !clash.empty())
    return usage_error(clash);

  // A signal asks this model to stop from now on, until it is gone.
  const StopTarget stop_target(m);
  rdsim::Panel panel(m);
  rdsim::start_up(m, panel);
  (void)panel.take_rounding_notes();  // none: the start-up writes shown values

  if (!o.type.empty()) rdsim::select_neuron_type(m, panel, o.type);
  if (!o.params.empty()) {
    try {
      rdsim::load_param_file(m, panel, o.params);
    } catch (const rdsim::ParamFileError& e) {
      return usage_error(e.what());
    }
  }
  for (const rdsim::BoxEntry& b : rdsim::box_table()) {
    const Options::BoxOption& given = o.boxes[static_cast<std::size_t>(b.id)];
    if (given.given()) panel.set_checked(b.id, given.flag || given.value == "1");
  }
  if (o.continue_runs || o.no_continue_runs) panel.set_continue_runs(o.continue_runs);
  if (!o.hazard_noise.empty()) panel.set_hazard_noise(o.hazard_noise_scale);
  if (!o.initial_state.empty()) m.initial = o.initial;
  if (!o.hazard.empty()) panel.set_hazard_form(o.hazard_form);
  if (!o.synaptic_noise.empty()) panel.set_synaptic_noise(o.synaptic_noise_kind);
  for (const ControlText& ct : texts) panel.set_text(ct.ctl, ct.text);
  // what a parameter file or a --set gave with more decimals than its field keeps
  for (const std::string& note : panel.take_rounding_notes())
    std::fprintf(stderr, "rdsim-batch: warning: %s\n", note.c_str());
  for (const std::string& note : rdsim::unused_setting_notes(m, rdsim::RunOf::Single))
    std::fprintf(stderr, "rdsim-batch: warning: %s\n", note.c_str());
  // --direct and --seed act over the direct simulation of a parameter file, and are saved.
  int direct_neurons = 0;
  std::uint64_t seed = 0;
  {
    rdsim::DirectSettings d = panel.direct();
    if (o.direct_given) d.neurons = o.direct_neurons;
    if (o.seed_given) d.seed = o.seed_value;
    panel.set_direct(d);
    direct_neurons = d.neurons;
    seed = d.seed;
  }
  // A finite population draws its counts from the seed too.
  if (direct_neurons == 0 && ((o.seed_given && m.finite_size == 0) || !o.raster.empty() || o.no_bridge ||
                              !o.direct_rule.empty() || !o.trace.empty()))
    return usage_error(std::string(o.seed_given             ? "--seed"
                                   : o.no_bridge             ? "--no-bridge"
                                   : !o.direct_rule.empty()  ? "--direct-rule"
                                   : !o.trace.empty()        ? "--trace"
                                                             : "--raster") +
                       " needs --direct (or a parameter file with a direct simulation)");
  // Every output is created (as a temporary file beside it) before any is written; one that
  // cannot be leaves every file as it was.
  BatchOutputs files;
  if (const int status =
          files.open(outputs, "--save-params", [&] { return rdsim::param_file_to_json(m, panel); });
      status != kGoOn)
    return status;
  rdsim::OutputFile* out = files.file("--out");
  rdsim::OutputFile* profiles = files.file("--profiles");
  rdsim::OutputFile* raster = files.file("--raster");
  rdsim::OutputFile* trace = files.file("--trace");
  rdsim::OutputFile* png = files.file("--png");
  rdsim::OutputFile* png_phase = files.file("--png-phase");
  for (rdsim::OutputFile* f : {png, png_phase})
    if (f != nullptr) f->close_stream();  // drawn by name at the end
  if (raster != nullptr) std::fputs("t_ms,neuron\n", raster->file());
  // profiles at intervals: a time column before the profiles' own, rows as they come
  const int profiles_every =
      o.profiles_every_ms > 0
          ? rdsim::profile_interval_steps(o.profiles_every_ms,
                                          rdsim::control_entry(rdsim::Ctl::dt).get(m) *
                                              rdsim::control_entry(rdsim::Ctl::dt).factor)
          : 0;
  if (profiles != nullptr && profiles_every > 0)
    std::fprintf(profiles->file(), "t_ms,%s\n", rdsim::profile_header().c_str());
  if (trace != nullptr) std::fputs("t_ms,neuron,V_mV,VT_mV,age_ms\n", trace->file());
  // --out run.nc: NetCDF, written by name at the end; any other name: CSV rows as they come
  const bool out_netcdf = out != nullptr && rdsim::is_netcdf_name(out->path());
  rdsim::NetcdfTimeCourse time_course;
  time_course.direct = direct_neurons > 0;
  if (out_netcdf) out->close_stream();
  if (out != nullptr && !out_netcdf)
    (void)rdsim::write_rates_header(out->file(), direct_neurons > 0, o.run_count > 1);

  warn_step_cap(m.t_end, m.dt);

  rdsim::ProgressBar progress(stderr, ::isatty(STDERR_FILENO) == 1,
                              static_cast<long long>(o.run_count) * (m.n_steps < 1 ? 1 : m.n_steps));
  BatchHooks hooks(panel, out, png != nullptr, progress);
  if (out_netcdf) hooks.netcdf = &time_course;
  hooks.profiles_every = profiles_every;
  if (profiles_every > 0) hooks.profiles = profiles;
  rdsim::DirectSim direct;
  if (direct_neurons > 0) {
    direct.N = direct_neurons;
    direct.seed = seed;
    direct.bridge = !o.no_bridge;
    direct.rule = o.rule;
    direct.trace = trace != nullptr;
    hooks.trace = trace;
    direct.raster_count = direct_neurons < rdsim::kRasterListed ? direct_neurons : rdsim::kRasterListed;
    direct.threads = o.thread_count;
    m.direct = &direct;
    hooks.raster = raster;
  }
  int status = kExitOk;
  rdsim::NetcdfRunNotes notes;
  try {
    for (int r = 0; r < o.run_count && !stop_signalled() && !hooks.failed(); ++r) {
      // unticked, a run starts as this program started the first
      if (r > 0 && !panel.continue_runs()) rdsim::start_as_saved(m, panel);
      if (o.run_count > 1) hooks.run = r + 1;
      // the run whose end this one starts from (0: afresh), as Python's Result keeps it
      if (out_netcdf) time_course.continued_from.push_back(m.runs_done);
      rdsim::run_simulation(m, hooks);
      if (out != nullptr && !out_netcdf && out->error() == 0 && std::fflush(out->file()) != 0)
        out->note_error(errno);
    }
  } catch (const rdsim::ModelError& e) {
    progress.wipe();
    std::fprintf(stderr, "rdsim-batch: %s\n", e.what());
    status = kExitRunFailed;
    if (out_netcdf) notes.error = e.what();
  }
  if (out_netcdf) {
    notes.stopped = m.run_stopped;
    if (direct_neurons > 0) notes.direct_rule = rdsim::direct_rule_name(o.rule);
    const std::string problem =
        rdsim::write_netcdf_time_course(out->write_path(), time_course, m, panel, notes);
    if (problem.empty()) {
      hooks.rows_written = hooks.steps;
    } else {
      std::fprintf(stderr, "rdsim-batch: cannot write \"%s\": %s\n", out->path().c_str(),
                   problem.c_str());
      out->note_error(rdsim::OutputFile::kUnknownError);
    }
  }
  progress.wipe();
  m.hooks = nullptr;
  tell_working_folder_files(rdsim::working_folder_notice(m));

  if (profiles != nullptr && profiles_every == 0 && !rdsim::write_profiles_csv(profiles->file(), m))
    note_write_error(*profiles);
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
  const OutputsEnd end = files.commit(hooks.steps, hooks.rows_written, status);
  if (out == nullptr && !writes_standard_output(outputs)) {
    std::printf("steps run: %lld\n", hooks.steps);
    std::printf("final t: %.17g ms\n", hooks.last_t_ms);
    std::printf("peak nu: %.17g Hz\n", hooks.peak_nu);
    std::printf("last nu: %.17g Hz\n", hooks.last_nu);
    if (direct_neurons > 0) std::printf("direct spikes: %lld\n", hooks.direct_spikes);
    // where the run lies outside the accuracy the validation found, and what would fix it
    if (hooks.steps > 0 && exit_code(end) == kExitOk)
      for (const std::string& note : rdsim::accuracy_notes(m)) std::printf("note: %s\n", note.c_str());
  }
  return exit_code(end);
}

}  // namespace rdsim::batch
