/*
 * Runs a network of populations once and writes its rows, raster, profiles and summary.
 * run_network_batch edits the text of the network file with the command line's settings, loads the
 * result into a document, checks the named files against one another, and then opens the outputs
 * and starts the run. The run calls the observer back after its steps; the observer writes rows,
 * keeps counts and peaks, and asks the run to stop on a signal or a write error. What is written
 * whole, a NetCDF file or the final profiles, follows the run and must come before commit, whose
 * result gives the exit status.
 */
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/BatchOutputs.h"
#include "app/BatchRuns.h"
#include "app/BatchSignals.h"
#include "app/ProgressBar.h"
#include "files/CsvExport.h"
#include "files/NetcdfNetworkRun.h"
#include "files/NetcdfRun.h"
#include "files/NetworkCsv.h"
#include "files/NetworkFile.h"
#include "files/NetworkProfiles.h"
#include "model/Faults.h"
#include "model/Model.h"
#include "model/Run.h"
#include "model/data/DataFiles.h"
#include "model/data/DataFilesRead.h"
#include "network/Network.h"
#include "network/NetworkRun.h"
#include "network/SynapticNoise.h"

namespace rdsim::batch {

namespace {

// What a network run shows: each step as a CSV row (and the raster's rows), the progress. A
// file that stops taking rows ends the run.
class NetworkBatchObserver : public rdsim::net::NetworkObserver {
 public:
  // Null `out` or `raster` means that output was not asked for. The run is kept as a writable
  // reference because step_done sees it as const, while a request to stop has to change it.
  NetworkBatchObserver(rdsim::net::NetworkRun& run, rdsim::OutputFile* out,
                       rdsim::OutputFile* raster, rdsim::ProgressBar& progress)
      : run_(run), out_(out), raster_(raster), progress_(progress) {}
  void step_done(const rdsim::net::Network& net, const rdsim::net::NetworkRun& run) override {
    // A signal that came before the run started must still end it.
    if (stop_signalled()) rdsim::net::request_stop(run_);
    // Rows for NetCDF gather in memory and leave rows_written alone; run_network_batch sets that
    // count once the file is written.
    if (netcdf != nullptr) {
      // a NetCDF --out is written whole at the end
      rdsim::append_network_row(netcdf->rows, net, run);
    } else if (out_ != nullptr && out_->error() == 0) {
      if (rdsim::write_network_row(out_->file(), net, run))
        ++rows_written;
      else
        failed(*out_);
    }
    if (raster_ != nullptr && raster_->error() == 0 &&
        !rdsim::write_network_raster_rows(raster_->file(), net, run))
      failed(*raster_);
    // The history's step_done stands before the test of profiles_out, because it has to see the
    // step even when there are no CSV rows to write and the history goes into a NetCDF file alone.
    if (profiles_at != nullptr && profiles_at->step_done(net, run) && profiles_out != nullptr &&
        profiles_out->error() == 0 &&
        !rdsim::write_network_timed_profile_rows(profiles_out->file(), net,
                                                 rdsim::grid_time_ms(run.step_count, net.dt)))
      failed(*profiles_out);
    for (const auto& d : run.sims) direct_spikes += d->spikes;
    for (std::size_t i = 0; i < net.populations.size(); ++i) {
      const double nu = net.populations[i].model.nu;
      // The first step fills the vector, so a peak starts from a rate that occurred, not from 0:
      // rates 3, 7, 5 give 3, 7, 7. If no step ran, the vector stays empty and the summary prints
      // 0.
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
  rdsim::NetcdfNetworkRun* netcdf = nullptr;  // the run of a NetCDF --out, or none
  // The profiles at intervals (none: after the last step only), and their CSV rows, or none.
  rdsim::NetworkProfileHistory* profiles_at = nullptr;
  rdsim::OutputFile* profiles_out = nullptr;

 private:
  // Does not leave step_done: the other outputs still get their rows for this step, and the run is
  // asked to end.
  void failed(rdsim::OutputFile& f) {
    note_write_error(f);
    rdsim::net::request_stop(run_);
  }
  rdsim::net::NetworkRun& run_;
  rdsim::OutputFile* out_;
  rdsim::OutputFile* raster_;
  rdsim::ProgressBar& progress_;
};

}  // namespace

// Returns an exit status. Until the outputs are opened, a refusal returns through usage_error.
// After that, a failed run still passes through the writing and the commit below, so that rows
// already produced reach the files.
int run_network_batch(const Options& o) {
  const DataFolder folder = data_folder_of(o);
  const std::string& data_dir = folder.dir;
  rdsim::NetworkDocument doc;
  try {
    // Each --set edits the file's text; the result is checked as a whole when loaded.
    std::string text = rdsim::read_network_file(o.network);
    (void)rdsim::load_network_text(text, o.network, data_dir);  // the file as given first
    for (const std::string& s : o.sets) {
      // Splits at the first '=', so the text itself may hold more of them: "E.type=a=b" gives the
      // name "E.type" and the text "a=b".
      const std::size_t eq = s.find('=');
      if (eq == std::string::npos)
        return usage_error("--set takes POP.NAME=TEXT, not \"" + shown_arg(s) + "\"");
      try {
        text = rdsim::set_network_value(text, s.substr(0, eq), s.substr(eq + 1));
      } catch (const std::invalid_argument& e) {
        return usage_error("--set " + shown_arg(s) + ": " + e.what());
      }
    }
    // The options of their own come after every --set, so they win: --set direct.M=100 with
    // --direct 50 leaves 50.
    if (o.direct_given)
      text = rdsim::set_network_value(text, "direct.M", std::to_string(o.direct_neurons));
    if (o.seed_given)
      text = rdsim::set_network_value(text, "direct.seed", std::to_string(o.seed_value));
    if (!o.coupling.empty()) {
      if (rdsim::net::Coupling c{}; !rdsim::value_named(rdsim::net::kCouplingNames, o.coupling, c))
        return usage_error("--direct-coupling takes " + rdsim::names_text(rdsim::net::kCouplingNames) +
                           ", not \"" + o.coupling + "\"");
      text = rdsim::set_network_value(text, "direct.coupling", o.coupling);
    }
    if (o.threads_given)
      text = rdsim::set_network_value(text, "threads", std::to_string(o.thread_count));
    // a network runs once here; --save-network keeps the setting for the windows and Python
    if (o.continue_runs || o.no_continue_runs)
      text = rdsim::set_network_value(text, rdsim::kContinueRuns.word, o.continue_runs ? "true" : "false");
    // The run, --save-network and the copy inside a NetCDF file take their settings from this one
    // document, so they agree.
    doc = rdsim::load_network_text(text, o.network, data_dir);
  } catch (const rdsim::NetworkFileError& e) {
    return usage_error(e.what());
  }
  const rdsim::net::DirectNetworkSettings direct = doc.direct;
  // A finite population draws its counts from the seed too.
  bool finite = false;
  for (const rdsim::net::Population& p : doc.net.populations) finite = finite || p.finite_size;
  // With direct.M at 0, --raster and --no-bridge are refused outright, while --seed alone passes
  // if some population has finite_size.
  if (direct.M == 0 && ((o.seed_given && !finite) || !o.raster.empty() || o.no_bridge))
    return usage_error(std::string(o.seed_given ? "--seed" : o.no_bridge ? "--no-bridge" : "--raster") +
                       " needs --direct (or a network file with a direct simulation" +
                       (o.seed_given ? ", or a population with finite_size)" : ")"));

  // Every file named: no output may be another output or an input.
  const std::vector<NamedFile> outputs = given_files(
      {{"--save-network", o.save_network}, {"--out", o.out}, {"--profiles", o.profiles},
       {"--raster", o.raster}});
  // The loader was given the folder's path alone, so whether that folder is the sole source is set
  // here, before the run.
  for (rdsim::net::Population& p : doc.net.populations) p.model.data_dir_only = folder.only;
  for (const std::string& note : doc.rounding_notes)
    std::fprintf(stderr, "rdsim-batch: warning: %s\n", note.c_str());
  for (const std::string& note : rdsim::net::network_unused_setting_notes(doc.net))
    std::fprintf(stderr, "rdsim-batch: warning: %s\n", note.c_str());
  std::vector<NamedFile> inputs = data_files(folder);
  inputs.insert(inputs.begin(), NamedFile{"network file", o.network});
  for (const rdsim::net::Input& in : doc.net.inputs)
    if (!in.rate.source.empty()) inputs.push_back(NamedFile{"rate file", in.rate.source});
  // Tested before files.open, so a clash is refused while the outputs are still untouched.
  if (const std::string clash = file_clash(outputs, inputs); !clash.empty())
    return usage_error(clash);
  BatchOutputs files;
  if (const int status =
          files.open(outputs, "--save-network", [&] { return rdsim::network_to_json(doc); });
      status != kGoOn)
    return status;
  rdsim::OutputFile* out = files.file("--out");
  rdsim::OutputFile* profiles = files.file("--profiles");
  rdsim::OutputFile* raster = files.file("--raster");
  rdsim::net::Network& net = doc.net;
  if (raster != nullptr) std::fputs("t_ms,population,neuron\n", raster->file());
  // --out run.nc: NetCDF, written by name at the end; any other name: CSV rows as they come
  const bool out_netcdf = out != nullptr && rdsim::is_netcdf_name(out->path());
  rdsim::NetcdfNetworkRun netcdf;
  if (out_netcdf) {
    // The NetCDF writer takes a path, not a stream, so the stream opened for rows is closed before
    // the run.
    out->close_stream();
    netcdf.direct_columns = direct.M > 0;
    netcdf.direct_neurons = direct.M;
    // Taken before run_network, which works on this same doc.net.
    netcdf.network_file = rdsim::network_to_json(doc);  // the network as it runs
  } else if (out != nullptr) {
    rdsim::write_network_header(out->file(), net, direct.M > 0);
  }
  warn_step_cap(net.t_end, net.dt);

  // --profiles-every: the profiles at intervals, as rows with a time column and into a NetCDF --out
  rdsim::NetworkProfileHistory profiles_at(
      net, o.profiles_every_ms > 0 ? rdsim::network_profile_interval_steps(o.profiles_every_ms, net) : 0);
  // Without an interval no header is written here; write_network_profiles_csv fills the file after
  // the run instead.
  if (profiles != nullptr && profiles_at.recording())
    std::fprintf(profiles->file(), "t_ms,population,%s\n", rdsim::profile_header().c_str());

  auto run = std::make_unique<rdsim::net::NetworkRun>();
  run->direct = direct;
  run->threads = doc.threads;
  // Stands after the copy of `direct`, which would otherwise overwrite it.
  run->direct.raster_count = raster != nullptr ? rdsim::kRasterListed : 0;
  const int n_steps = rdsim::steps_for(net.t_end, net.dt);
  rdsim::ProgressBar progress(stderr, ::isatty(STDERR_FILENO) == 1, n_steps < 1 ? 1 : n_steps);
  NetworkBatchObserver observer(*run, out, raster, progress);
  if (out_netcdf) observer.netcdf = &netcdf;
  if (profiles_at.recording()) {
    observer.profiles_at = &profiles_at;
    observer.profiles_out = profiles;
  }
  const StopTarget stop_target(*run);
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
  if (out_netcdf) {
    netcdf.stopped = run->stopped;
    if (run->failed_population >= 0)
      netcdf.failed_population = net.populations[static_cast<std::size_t>(run->failed_population)].name;
    netcdf.profiles = profiles_at.populations();
    for (const auto& d : run->sims) netcdf.spike_counts.push_back(d->spike_count);
    const std::string problem = rdsim::write_netcdf_network_run(out->write_path(), net, netcdf);
    if (problem.empty()) {
      // The whole file was written at once, so the count of rows catches up with the steps.
      observer.rows_written = observer.steps;
    } else {
      std::fprintf(stderr, "rdsim-batch: cannot write \"%s\": %s\n", out->path().c_str(),
                   problem.c_str());
      out->note_error(rdsim::OutputFile::kUnknownError);
    }
  }
  {
    std::vector<const rdsim::Model*> models;
    for (const rdsim::net::Population& p : net.populations) models.push_back(&p.model);
    tell_working_folder_files(rdsim::working_folder_notice(models));
  }
  // With an interval, the rows went out during the run and the file must not get a second table.
  if (profiles != nullptr && !profiles_at.recording() &&
      !rdsim::write_network_profiles_csv(profiles->file(), net))
    note_write_error(*profiles);
  // Comes after the last write to an output; the run's status goes in so that the exit status can
  // reflect a failed run.
  const OutputsEnd end = files.commit(observer.steps, observer.rows_written, status);
  // The summary goes to the standard output, so it is left out when an output already writes
  // there.
  if (out == nullptr && !writes_standard_output(outputs)) {
    std::printf("steps run: %lld\n", observer.steps);
    // run->t is in seconds: 0.5 prints as 500 ms.
    std::printf("final t: %.17g ms\n", run->t * 1000);
    for (std::size_t i = 0; i < net.populations.size(); ++i) {
      const std::string& name = net.populations[i].name;
      std::printf("peak nu %s: %.17g Hz\n", name.c_str(),
                  i < observer.peak_nu.size() ? observer.peak_nu[i] : 0.0);
      std::printf("last nu %s: %.17g Hz\n", name.c_str(), net.populations[i].model.nu);
    }
    if (direct.M > 0) std::printf("direct spikes: %lld\n", observer.direct_spikes);
    // where the run lies outside the accuracy the validation found, and what would fix it
    if (observer.steps > 0 && exit_code(end) == kExitOk)
      for (const std::string& note : rdsim::net::network_accuracy_notes(net)) std::printf("note: %s\n", note.c_str());
  }
  return exit_code(end);
}

}  // namespace rdsim::batch
