// rdsim._core: the population model and the parameters window's logic, without a toolkit, for
// Python: single runs (Session.cpp), networks (Network.cpp), the results both hand over
// (Results.cpp), and here the tables they share.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <string>
#include <vector>

#include "files/CsvExport.h"
#include "files/InputFiles.h"
#include "files/NetworkFile.h"
#include "files/OutputFiles.h"
#include "files/ParamFile.h"
#include "files/ProfileHistory.h"
#include "model/Model.h"
#include "model/data/DataFiles.h"
#include "model/direct/Direct.h"
#include "network/Network.h"
#include "network/NetworkRun.h"
#include "python/src/Bindings.h"
#include "rdsim/Version.h"
#include "ui/correspond/Correspond.h"

namespace py = pybind11;

namespace {

// The names of an enumeration's table, in its order.
template <class Entry, std::size_t N>
std::vector<std::string> names(const std::array<Entry, N>& table) {
  // Entries need only a `name` that a std::string can be built from. The strings are copies in the
  // table's order, and pybind11/stl.h turns the vector into a Python list; without that header the
  // call would still compile but raise TypeError when Python makes it.
  std::vector<std::string> v;
  for (const auto& e : table) v.emplace_back(e.name);
  return v;
}

}  // namespace

// The body runs when Python first imports the module, and the name `_core` must match the
// extension's file name, or the import finds no init function. A C++ exception that leaves the
// body makes the import fail.
PYBIND11_MODULE(_core, mod) {
  mod.attr("__version__") = rdsim::kVersion;
  mod.doc() =
      "The compiled core of rdsim: one Session is one simulator (a population model and the "
      "parameters window bound to it). Use rdsim.Simulation rather than this module.";

  // Both calls add to the module object that the defs below extend. A def that repeats the name of
  // a function already there is chained to it as an overload and does not replace it, so names
  // have to stay distinct across the three sources.
  rdsim::python::bind_session(mod);
  rdsim::python::bind_network(mod);

  mod.def(
      "controls",
      [] {
        py::list out;
        for (const rdsim::ControlEntry& s : rdsim::control_table()) {
          // A new dict for every entry: append stores a reference, so a dict declared outside the
          // loop would leave the list holding one object many times, with the last control's
          // values.
          py::dict d;
          d["word"] = s.word;
          d["caption"] = s.caption;
          d["name"] = s.name;
          d["factor"] = s.factor;
          d["increment"] = s.increment;
          d["decimals"] = s.decimals;
          d["unit"] = s.unit;
          // The domain crosses as text, so Python needs no binding for its C++ type.
          d["domain"] = rdsim::domain_text(s.domain);
          out.append(d);
        }
        return out;
      },
      "The control table: word, caption, control name, factor (shown value = model value * "
      "factor), increment, decimals, unit of the shown value and domain (\"> 0\", \">= 0\" or "
      "\"any finite number\") of every spin edit, in the window's order.");
  mod.def(
      "read_params_file",
      [](const std::string& path) {
        try {
          // py::bytes hands the content over undecoded. A plain std::string would become a str,
          // and a file that is not valid UTF-8 would raise UnicodeDecodeError here instead of
          // reaching the caller.
          return py::make_tuple(py::bytes(rdsim::read_param_file(path)), "", "", "");
        } catch (const rdsim::ParamFileError& e) {
          // Failure has the same four items as success, so callers can unpack before they look at
          // the message. Exceptions of other types are not caught and reach Python through
          // pybind11's own translation.
          return py::make_tuple(py::bytes(), std::string(e.what()), e.file(), e.key());
        }
      },
      py::arg("path"),
      "The bytes of a parameter file, read as rdsim-batch reads it (a regular file of at most "
      "1 MiB): (bytes, \"\", \"\", \"\"), or (b\"\", message, file, key) when it cannot be.");
  mod.def(
      "read_network_file",
      [](const std::string& path) {
        try {
          return py::make_tuple(py::bytes(rdsim::read_network_file(path)), "", "", "");
        } catch (const rdsim::NetworkFileError& e) {
          return py::make_tuple(py::bytes(), std::string(e.what()), e.file(), e.key());
        }
      },
      py::arg("path"),
      "The bytes of a network file, read as rdsim-batch reads it (a regular file of at most "
      "4 MiB, opened without blocking): (bytes, \"\", \"\", \"\"), or (b\"\", message, file, key).");
  mod.def(
      "read_input_file",
      [](const std::string& path, std::size_t max_bytes, const std::string& kind) {
        // max_bytes is unsigned: a negative Python int fails the argument conversion with
        // TypeError before this body runs.
        try {
          return py::make_tuple(py::bytes(rdsim::read_input_file(path, max_bytes, kind)), "");
        } catch (const rdsim::InputFileError& e) {
          return py::make_tuple(py::bytes(), std::string(e.what()));
        }
      },
      py::arg("path"), py::arg("max_bytes"), py::arg("kind"),
      "The bytes of a regular file of at most max_bytes, opened without blocking (a FIFO is "
      "refused at once): (bytes, \"\"), or (b\"\", the problem) naming `kind` (\"a sweep file\").");
  mod.def(
      "types", [] { return names(rdsim::kNeuronTypeNames); },
      "The five neuron types in menu order.");
  mod.def(
      "write_whole_file",
      [](const std::string& path, const std::string& text) {
        const int err = rdsim::write_whole_file(path, text);
        if (err == 0) return;
        // PyErr_SetFromErrnoWithFilename reads errno, so it is set immediately before that call.
        // kUnknownError is no system error number, hence EIO in its place. The number also picks
        // the OSError subclass: ENOENT, for instance, arrives as FileNotFoundError.
        errno = err != rdsim::OutputFile::kUnknownError ? err : EIO;
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
        // The Python error is already set; this throw takes it through the C++ frames, and
        // pybind11 restores it for the caller.
        throw py::error_already_set();
      },
      py::arg("path"), py::arg("text"),
      "Writes the text to the file as a whole: to a temporary file beside it that replaces it "
      "once written, so that a failed write leaves the file as it was (OSError).");
  mod.def(
      "profile_columns",
      [] {
        // This local hides the helper names() inside the lambda.
        std::vector<std::string> names;
        for (const rdsim::ProfileColumn& c : rdsim::profile_columns()) names.emplace_back(c.name);
        return names;
      },
      "The columns of the profiles over t*, in model units.");
  mod.def(
      "profile_file_columns",
      [] {
        py::dict columns;
        for (const rdsim::ProfileColumn& c : rdsim::profile_columns())
          columns[c.file_name] = py::make_tuple(c.name, c.file_scale);
        return columns;
      },
      "The columns of the profiles' CSV files (rdsim-batch --profiles, the window's export): "
      "each file column's name (with its unit) -> (the profile column, the factor from its model "
      "unit to the file's).");
  mod.def(
      "hazard_noises", [] { return names(rdsim::kHazardNoiseNames); },
      "The voltage noise scales the hazard may assume, by name.");
  mod.def(
      "hazards", [] { return names(rdsim::kHazardFormNames); }, "The hazards, by name.");
  mod.def(
      "synaptic_noises", [] { return names(rdsim::kSynapticNoiseNames); },
      "The synaptic noises of the refined hazard, by name.");
  mod.def(
      "direct_rules", [] { return names(rdsim::kDirectRuleNames); },
      "When a neuron of the direct simulation fires, by name.");
  mod.def(
      "receptors", [] { return names(rdsim::net::kReceptors); },
      "The receptors of projections and inputs, by name.");
  // The list follows the table, so moving in-degree from the front of kConnectivityNames would
  // make the text below untrue.
  mod.def(
      "connectivities", [] { return names(rdsim::net::kConnectivityNames); },
      "How a projection picks its partners, by name (in-degree first, the default).");
  mod.def(
      "couplings", [] { return names(rdsim::net::kCouplingNames); },
      "The couplings of a network's direct simulation, by name.");
  mod.def(
      "profile_units",
      [] {
        py::dict units;
        // Keyed by the model name, as profile_columns gives it, not by the file's column name that
        // profile_file_columns uses.
        for (const rdsim::ProfileColumn& c : rdsim::profile_columns()) units[c.name] = c.unit;
        return units;
      },
      "The unit of every column of the profiles (model units: V, 1/s, mS/cm2; \"1\": none).");
  // With dt_ms = 1, an interval of 2.5 gives 2 steps, 3.5 gives 4, and 0.2 rounds to 0 and is
  // raised to 1.
  mod.def("profile_interval_steps", &rdsim::profile_interval_steps, py::arg("every_ms"),
          py::arg("dt_ms"),
          "An interval of recorded profiles in whole steps, as rdsim-batch --profiles-every "
          "takes it: every_ms / dt_ms to the nearest whole number (halves to even), at least 1.");
  mod.def(
      "rate_columns",
      [] {
        // Python receives plain tuples without field names, so the order here is the interface: a
        // new field placed anywhere but last shifts the ones after it for callers that index.
        std::vector<std::tuple<std::string, std::string, bool, std::string, std::string>> columns;
        for (const rdsim::RateColumn& c : rdsim::rate_columns())
          columns.emplace_back(c.name, c.unit, c.direct, c.variable, c.long_name);
        return columns;
      },
      "The columns of a single run's time course as rdsim-batch --out writes them: name, unit, "
      "whether only a direct simulation has it, and the NetCDF variable and description that "
      "hold it in a saved file.");
  mod.def("default_data_dir", &rdsim::default_data_dir,
          "The data directory rdsim-batch would use from this process.");
}
