#include "python/src/Results.h"

#include <limits>
#include <string>

#include "files/CsvExport.h"

namespace rdsim::python {

py::array_t<double> to_array(const std::vector<double>& v) {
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

void ProfileHistory::take(const Model& m, double t_ms) {
  const auto& cols = profile_columns();
  if (columns_.empty()) columns_.resize(cols.size());
  const int last = last_profile_cell(m);
  const auto width = static_cast<std::size_t>(last + 1);
  t_ms_.push_back(t_ms);
  width_.push_back(width);
  for (std::size_t j = 0; j < cols.size(); ++j)
    for (int k = 0; k <= last; ++k) columns_[j].push_back(cols[j].at(m, k));
  if (width > tstar_ms_.size()) {
    tstar_ms_.resize(width);
    for (int k = 0; k <= last; ++k) tstar_ms_[static_cast<std::size_t>(k)] = k * m.dts * 1000;
  }
}

void ProfileHistory::put_into(py::dict& d) const {
  const auto& cols = profile_columns();
  const std::size_t rows = t_ms_.size();
  const std::size_t widest = tstar_ms_.size();
  py::dict history;
  for (std::size_t j = 0; j < columns_.size(); ++j) {
    const std::string name = cols[j].name;
    if (cols[j].whole || name == "tstar_ms") continue;
    py::array_t<double> a({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(widest)});
    auto out = a.mutable_unchecked<2>();
    std::size_t at = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t k = 0; k < widest; ++k)
        out(static_cast<py::ssize_t>(r), static_cast<py::ssize_t>(k)) =
            k < width_[r] ? columns_[j][at + k] : std::numeric_limits<double>::quiet_NaN();
      at += width_[r];
    }
    history[py::str(name)] = a;
  }
  d["profile_t_ms"] = to_array(t_ms_);
  d["profile_tstar_ms"] = to_array(tstar_ms_);
  d["profile_history"] = history;
}

void RunFault::put_into(py::dict& d) const {
  d["error_kind"] = kind;
  d["error_message"] = message;
  d["error_file"] = file;
  d["error_line"] = line;
}

bool InterruptWatch::raised_now() {
  if (interrupt_ || ++calls_ % every_ != 0) return false;
  py::gil_scoped_acquire gil;
  if (PyErr_CheckSignals() == 0) return false;
  interrupt_ = py::error_already_set();
  return true;
}

py::object InterruptWatch::raised() const { return interrupt_ ? interrupt_->value() : py::none(); }

}  // namespace rdsim::python
