// What the bindings hand to Python, shared by single runs and network runs: arrays of the
// recorded numbers, the profiles (the columns of rdsim-batch --profiles), how a run ended, and
// the watch for Ctrl-C during a run.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/ProfileHistory.h"
#include "model/Faults.h"
#include "model/Model.h"

namespace rdsim::python {

namespace py = pybind11;

[[nodiscard]] py::array_t<double> to_array(const std::vector<double>& v);
[[nodiscard]] py::array_t<long long> spike_counts(const std::vector<std::int32_t>& counts);
// The profiles over t* of cells 0..Nts, one array per column (the cell number i as whole
// numbers), as rdsim-batch --profiles writes them.
[[nodiscard]] py::dict profiles_of(const Model& m);

// The recorded profiles as profile_t_ms, profile_tstar_ms (of the widest row) and
// profile_history {column: rows} (every column but the cell's number and t*).
void put_profile_history(py::dict& d, const ProfileHistory& h);

// How a run ended when the model refused or faulted: kind "" when every run completed.
struct RunFault {
  std::string kind, message, file;
  int line = 0;

  // Calls run(); a refusal or fault of the model becomes this fault, anything else goes on.
  template <class F>
  static RunFault of(F&& run) {
    RunFault f;
    try {
      run();
    } catch (const FloatingPointFault& e) {
      f = {"FloatingPointFault", e.what(), "", 0};
    } catch (const DataFileError& e) {
      f = {"DataFileError", e.what(), e.file(), e.line()};
    } catch (const RunRefused& e) {
      f = {"RunRefused", e.what(), "", 0};
    } catch (const ModelError& e) {
      f = {"ModelError", e.what(), "", 0};
    }
    return f;
  }

  void put_into(py::dict& d) const;
};

// Every so many steps of a run (which holds no interpreter's lock), with the lock, the signal
// handlers run; one that raises (KeyboardInterrupt) is kept, and the run is to be stopped after
// the step in progress.
class InterruptWatch {
 public:
  explicit InterruptWatch(long every) : every_(every) {}
  // Whether a handler raised at this call (the caller then asks the run to stop).
  [[nodiscard]] bool raised_now();
  // What it raised, or None.
  [[nodiscard]] py::object raised() const;

 private:
  long every_;
  long calls_ = 0;
  std::optional<py::error_already_set> interrupt_;
};

}  // namespace rdsim::python
