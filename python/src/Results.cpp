/*
 * Copies recorded numbers into new NumPy arrays and dicts, and polls for Python signals while a
 * run goes on. The builders create Python objects, so their caller must hold the interpreter's
 * lock; raised_now takes it itself, as runs release it.
 */
#include "python/src/Results.h"

#include <algorithm>
#include <string>

#include "files/CsvExport.h"

namespace rdsim::python {

py::array_t<double> to_array(const std::vector<double>& v) {
  // Given no base object, the array copies the data and so outlives the vector.
  return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
}

py::array_t<long long> spike_counts(const std::vector<std::int32_t>& counts) {
  py::array_t<long long> a(static_cast<py::ssize_t>(counts.size()));
  for (std::size_t k = 0; k < counts.size(); ++k)
    a.mutable_at(static_cast<py::ssize_t>(k)) = counts[k];
  return a;
}

py::dict profiles_of(const Model& m) {
  const int last = last_profile_cell(m);
  const auto n = static_cast<py::ssize_t>(last + 1);
  py::dict d;
  for (const ProfileColumn& c : profile_columns()) {
    if (c.whole) {
      py::array_t<long long> i(n);
      for (int k = 0; k <= last; ++k) i.mutable_at(k) = k;
      d[c.name] = i;
      continue;
    }
    py::array_t<double> a(n);
    for (int k = 0; k <= last; ++k) a.mutable_at(k) = c.at(m, k);
    d[c.name] = a;
  }
  return d;
}

void put_profile_history(py::dict& d, const ProfileHistory& h) {
  const auto& cols = profile_columns();
  const auto rows = static_cast<py::ssize_t>(h.t_ms().size());
  const auto widest = static_cast<py::ssize_t>(h.tstar_ms().size());
  py::dict history;
  for (std::size_t j = 0; j < cols.size(); ++j) {
    const std::string name = cols[j].name;
    // t* is one axis for all rows, stored once below as profile_tstar_ms.
    if (cols[j].whole || name == "tstar_ms") continue;
    const std::vector<double> values = h.padded(j);
    // Row-major, a row per recorded time: padded(j) must not exceed rows * widest values, since
    // the copy checks no bounds.
    py::array_t<double> a({rows, widest});
    std::copy(values.begin(), values.end(), a.mutable_data());
    history[py::str(name)] = a;
  }
  d["profile_t_ms"] = to_array(h.t_ms());
  d["profile_tstar_ms"] = to_array(h.tstar_ms());
  d["profile_history"] = history;
}

void RunFault::put_into(py::dict& d) const {
  d["error_kind"] = kind;
  d["error_message"] = message;
  d["error_file"] = file;
  d["error_line"] = line;
}

bool InterruptWatch::raised_now() {
  // With every_ = 64, calls 1 to 63 return without touching the lock. Once an exception is kept,
  // counting ends, so true is returned at most once.
  if (interrupt_ || ++calls_ % every_ != 0) return false;
  py::gil_scoped_acquire gil;
  if (PyErr_CheckSignals() == 0) return false;
  // Moves the pending exception out of the interpreter, which needs the lock still held.
  interrupt_ = py::error_already_set();
  return true;
}

py::object InterruptWatch::raised() const { return interrupt_ ? interrupt_->value() : py::none(); }

}  // namespace rdsim::python
