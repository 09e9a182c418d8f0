// Networks for Python: a network file's text checked, edited and saved as rdsim-batch --network
// does, and its run recorded step by step as rdsim-batch writes it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/CsvExport.h"
#include "files/NetworkFile.h"
#include "files/NetworkProfiles.h"
#include "model/Model.h"
#include "model/data/DataFilesRead.h"
#include "network/Network.h"
#include "network/NetworkRun.h"
#include "network/SynapticNoise.h"
#include "python/src/Bindings.h"
#include "python/src/Results.h"

namespace rdsim::python {

namespace {

// A network run: records what rdsim-batch --network writes, every step; Ctrl-C asks the run to
// stop after the step in progress.
class NetworkRecorder : public rdsim::net::NetworkObserver {
 public:
  NetworkRecorder(rdsim::net::NetworkRun& run, const rdsim::net::Network& net, int profiles_every)
      : profiles(net, profiles_every), run_(run) {
    const std::size_t P = net.populations.size();
    nu.resize(P);
    nu_fired.resize(P);
    V.resize(P);
    nu_direct.resize(P);
    spike_t_ms.resize(P);
    spike_neuron.resize(P);
    spike_step.resize(P);
    g.resize(net.projections.size() + net.inputs.size());
  }
  void step_done(const rdsim::net::Network& net, const rdsim::net::NetworkRun& run) override {
    t_ms.push_back(rdsim::grid_time_ms(run.step_count, net.dt));
    for (std::size_t i = 0; i < net.populations.size(); ++i) {
      const rdsim::Model& m = net.populations[i].model;
      nu[i].push_back(m.nu);
      nu_fired[i].push_back(m.nu_fired);
      V[i].push_back(rate_point(m).V_Nts_mV);
      if (i < run.sims.size()) {
        nu_direct[i].push_back(run.sims[i]->nu_direct);
        // the listed neurons' spikes (none listed unless asked for)
        for (int j : run.sims[i]->raster_fired) {
          spike_t_ms[i].push_back(t_ms.back());
          spike_neuron[i].push_back(j);
          spike_step[i].push_back(static_cast<long long>(t_ms.size() - 1));
        }
      }
    }
    std::size_t k = 0;
    for (double x : run.density.g_proj) g[k++].push_back(x);
    for (double x : run.density.g_in) g[k++].push_back(x);
    (void)profiles.step_done(net, run);
    if (interrupt.raised_now()) rdsim::net::request_stop(run_);
  }
  std::vector<double> t_ms;
  rdsim::NetworkProfileHistory profiles;  // the profiles at intervals, when asked for
  std::vector<std::vector<double>> nu, nu_fired, V, nu_direct, g;
  // Each population's recorded spikes: time, neuron and index of the step.
  std::vector<std::vector<double>> spike_t_ms;
  std::vector<std::vector<int>> spike_neuron;
  std::vector<std::vector<long long>> spike_step;
  InterruptWatch interrupt{64};

 private:
  rdsim::net::NetworkRun& run_;
};

// The end of a network run: its populations as they ended, for a run that continues from it.
struct NetworkEnd {
  rdsim::net::Network net;
};

// Loads a network file's text, as rdsim-batch --network does; the refusal as (message, file,
// key) raised by the Python side.
rdsim::NetworkDocument load_network(const std::string& text, const std::string& file,
                                    const std::string& data_dir) {
  try {
    return rdsim::load_network_text(text, file, data_dir);
  } catch (const rdsim::NetworkFileError& e) {
    throw py::value_error(e.what());
  }
}

// (message, file, key, unknown_name): unknown_name tells a name that is not known (KeyError in
// Python) from a refused value.
py::tuple check_network(const std::string& text, const std::string& file,
                        const std::string& data_dir) {
  try {
    (void)rdsim::load_network_text(text, file, data_dir);
  } catch (const rdsim::NetworkFileError& e) {
    return py::make_tuple(std::string(e.what()), e.file(), e.key(),
                          e.kind() == rdsim::RefusalKind::UnknownName);
  }
  return py::make_tuple("", "", "", false);
}

// Runs the network of a network file's text; direct < 0 keeps the file's direct settings. With
// profiles_every_ms > 0, every population's profiles are recorded at that interval too; with
// spikes_of > 0, the direct simulation's spikes of every population's first spikes_of neurons.
py::dict run_network(const std::string& text, const std::string& file, const std::string& data_dir,
                     int direct, std::optional<std::uint64_t> seed,
                     const std::string& coupling, int threads, bool data_dir_only,
                     const NetworkEnd* previous, double profiles_every_ms, int spikes_of) {
  rdsim::NetworkDocument doc = load_network(text, file, data_dir);
  // "Start from the last run's end": every population of the last run from where it ended
  const bool continued = previous != nullptr && doc.continue_runs;
  if (continued) rdsim::net::take_run_end(doc.net, previous->net);
  for (rdsim::net::Population& p : doc.net.populations) p.model.data_dir_only = data_dir_only;
  if (direct >= 0) doc.direct.M = direct;
  if (seed) doc.direct.seed = *seed;
  if (!coupling.empty() && !value_named(net::kCouplingNames, coupling, doc.direct.coupling))
    throw py::value_error("coupling must be " + names_text(net::kCouplingNames, "\""));
  if (doc.direct.M > rdsim::kDirectMaxNeurons)
    throw py::value_error("direct must be 0 (none) or a number of neurons up to " +
                          std::to_string(rdsim::kDirectMaxNeurons));
  if (threads < 0) throw py::value_error("threads must be 0 (automatic) or more");
  if (!(profiles_every_ms >= 0) || !std::isfinite(profiles_every_ms))
    throw py::value_error("record_profiles_every must be a time in ms above 0");
  if (spikes_of < 0) throw py::value_error("record_spikes must be a number of neurons of at least 1");
  if (spikes_of > 0 && doc.direct.M == 0)
    throw py::value_error("record_spikes needs a direct simulation (direct=M)");
  rdsim::net::Network& net = doc.net;
  auto run = std::make_unique<rdsim::net::NetworkRun>();
  run->direct = doc.direct;
  run->direct.raster_count = spikes_of;  // each population lists at most its own neurons
  run->threads = threads > 0 ? threads : doc.threads;
  NetworkRecorder rec(*run, net,
                      profiles_every_ms > 0
                          ? rdsim::network_profile_interval_steps(profiles_every_ms, net)
                          : 0);
  RunFault fault;
  {
    py::gil_scoped_release nogil;
    fault = RunFault::of([&] { rdsim::net::run_network(net, *run, &rec); });
  }
  py::dict d;
  d["t_ms"] = to_array(rec.t_ms);
  py::dict pops;
  for (std::size_t i = 0; i < net.populations.size(); ++i) {
    py::dict p;
    p["nu_Hz"] = to_array(rec.nu[i]);
    p["nu_fired_Hz"] = to_array(rec.nu_fired[i]);
    p["V_Nts_mV"] = to_array(rec.V[i]);
    p["profiles"] = profiles_of(net.populations[i].model);
    p["type"] = net.populations[i].model.HH_type;
    p["N"] = net.populations[i].N;
    if (rec.profiles.recording()) put_profile_history(p, rec.profiles.populations()[i]);
    if (i < run->sims.size()) {
      p["nu_direct_Hz"] = to_array(rec.nu_direct[i]);
      p["direct_spike_counts"] = spike_counts(run->sims[i]->spike_count);
      if (spikes_of > 0) {
        p["spike_t_ms"] = to_array(rec.spike_t_ms[i]);
        p["spike_neuron"] = py::array_t<long long>(py::cast(rec.spike_neuron[i]));
        p["spike_step"] = py::array_t<long long>(py::cast(rec.spike_step[i]));
      }
    }
    pops[py::str(net.populations[i].name)] = p;
  }
  d["populations"] = pops;
  // a setting the run left without effect first, then where it lies outside the accuracy
  std::vector<std::string> notes;
  if (!rec.t_ms.empty()) {
    notes = rdsim::net::network_unused_setting_notes(net);
    for (std::string& n : rdsim::net::network_accuracy_notes(net)) notes.push_back(std::move(n));
  }
  d["accuracy_notes"] = py::cast(notes);
  py::dict g;
  std::size_t k = 0;
  for (const auto& p : net.projections) g[py::str(p.name)] = to_array(rec.g[k++]);
  for (const auto& in : net.inputs) g[py::str(in.name)] = to_array(rec.g[k++]);
  d["g_nS"] = g;
  fault.put_into(d);
  d["failed_population"] =
      run->failed_population >= 0
          ? py::object(py::str(net.populations[static_cast<std::size_t>(run->failed_population)].name))
          : py::object(py::none());
  d["interrupt"] = rec.interrupt.raised();
  d["stopped"] = run->stopped;
  d["direct"] = doc.direct.M;
  d["rounding_notes"] = doc.rounding_notes;
  d["continued"] = continued;
  std::vector<const rdsim::Model*> models;
  for (const rdsim::net::Population& p : net.populations) models.push_back(&p.model);
  d["data_notice"] = rdsim::working_folder_notice(models);
  auto end = std::make_unique<NetworkEnd>();
  end->net = std::move(net);
  for (rdsim::net::Population& p : end->net.populations) {
    p.model.hooks = nullptr;
    p.model.direct = nullptr;
  }
  d["end"] = py::cast(std::move(end));
  return d;
}

}  // namespace

void bind_network(py::module_& mod) {
  mod.def("check_network", &check_network, py::arg("text"), py::arg("file"), py::arg("data_dir"),
          "Checks a network file's text as rdsim-batch --network does; (\"\", \"\", \"\", False) "
          "when taken, else (message, file, key, whether a name is unknown).");
  mod.def(
      "network_json",
      [](const std::string& text, const std::string& file, const std::string& data_dir) {
        return rdsim::network_to_json(load_network(text, file, data_dir));
      },
      py::arg("text"), py::arg("file"), py::arg("data_dir"),
      "The network file rdsim-batch --save-network writes for a network file's text.");
  mod.def(
      "network_set",
      [](const std::string& text, const std::string& key, const std::string& value) {
        try {
          return rdsim::set_network_value(text, key, value);
        } catch (const rdsim::UnknownName& e) {
          throw py::key_error(e.what());
        } catch (const std::invalid_argument& e) {
          throw py::value_error(e.what());
        }
      },
      py::arg("text"), py::arg("key"), py::arg("value"),
      "Sets one key of a network file's text as rdsim-batch --set POP.NAME=TEXT does; "
      "KeyError for a key that names nothing, ValueError for a refused text.");
  py::class_<NetworkEnd>(mod, "NetworkEnd",
                         "The populations of a network run as they ended, for a run that continues from it.");
  mod.def("run_network", &run_network, py::arg("text"), py::arg("file"), py::arg("data_dir"),
          py::arg("direct") = -1, py::arg("seed") = py::none(), py::arg("coupling") = "",
          py::arg("threads") = 0, py::arg("data_dir_only") = false, py::arg("previous") = nullptr,
          py::arg("profiles_every_ms") = 0.0, py::arg("spikes_of") = 0,
          "Runs the network of a network file's text; returns every step's rates, potentials "
          "and conductances, the populations' profiles and how the run ended.");
}

}  // namespace rdsim::python
