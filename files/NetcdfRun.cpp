#include "files/NetcdfRun.h"

#include <netcdf.h>

#include <cctype>
#include <cstddef>
#include <string>

#include "files/ParamFile.h"
#include "model/Model.h"
#include "ui/correspond/Correspond.h"

namespace rdsim {

namespace {

// The first NetCDF call that fails: its status kept, every later call skipped.
class Writer {
 public:
  explicit Writer(const std::string& path) {
    call(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id_));
    open_ = status_ == NC_NOERR;
  }
  ~Writer() {
    if (open_) nc_close(id_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void call(int status) {
    if (status_ == NC_NOERR) status_ = status;
  }
  [[nodiscard]] bool ok() const { return status_ == NC_NOERR; }

  int dim(const char* name, std::size_t length) {
    int d = -1;
    if (ok()) call(nc_def_dim(id_, name, length, &d));
    return d;
  }
  int var(const char* name, nc_type type, int dim, const char* units, const char* long_name) {
    int v = -1;
    if (!ok()) return v;
    call(nc_def_var(id_, name, type, 1, &dim, &v));
    text_attribute(v, "units", units);
    text_attribute(v, "long_name", long_name);
    return v;
  }
  void text_attribute(int var, const char* name, const std::string& value) {
    if (ok()) call(nc_put_att_text(id_, var, name, value.size(), value.c_str()));
  }
  void double_attribute(const char* name, double value) {
    if (ok()) call(nc_put_att_double(id_, NC_GLOBAL, name, NC_DOUBLE, 1, &value));
  }
  void int_attribute(const char* name, long long value) {
    if (ok()) call(nc_put_att_longlong(id_, NC_GLOBAL, name, NC_INT64, 1, &value));
  }
  void end_definitions() {
    if (ok()) call(nc_enddef(id_));
  }
  void put(int var, const std::vector<double>& v) {
    if (ok() && !v.empty()) call(nc_put_var_double(id_, var, v.data()));
  }
  void put(int var, const std::vector<long long>& v) {
    if (ok() && !v.empty()) call(nc_put_var_longlong(id_, var, v.data()));
  }
  // Closes the file; false when it could not be written whole.
  bool close() {
    if (open_) call(nc_close(id_));
    open_ = false;
    return ok();
  }
  [[nodiscard]] std::string problem() const { return std::string("NetCDF: ") + nc_strerror(status_); }

 private:
  int id_ = -1;
  int status_ = NC_NOERR;
  bool open_ = false;
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool is_netcdf_name(const std::string& path) {
  return path.size() > 3 && path.compare(path.size() - 3, 3, ".nc") == 0;
}

std::string write_netcdf_time_course(const std::string& path, const NetcdfTimeCourse& tc,
                                     const Model& m, const Panel& p, const NetcdfRunNotes& notes) {
  Writer w(path);
  const int t = w.dim("t", tc.t_ms.size());
  const int run = w.dim("run", tc.run_starts.size());
  const int t_var = w.var("t", NC_DOUBLE, t, "ms", "time");
  const int nu = w.var("nu", NC_DOUBLE, t, "Hz", "population rate nu");
  const int V = w.var("V_Nts", NC_DOUBLE, t, "mV", "potential of cell Nts");
  const int starts = w.var("run_start", NC_INT64, run, "1", "index of the first step of each run");
  const bool direct = !tc.nu_direct_Hz.empty();
  const int nu_direct = direct ? w.var("nu_direct", NC_DOUBLE, t, "Hz", "direct simulation's rate") : -1;

  // The attributes: how the runs went, then the parameter set.
  w.text_attribute(NC_GLOBAL, "kind", "rdsim-single-run");
  w.text_attribute(NC_GLOBAL, "type", m.HH_type);
  w.text_attribute(NC_GLOBAL, "error", notes.error);
  w.int_attribute("stopped", notes.stopped ? 1 : 0);
  w.text_attribute(NC_GLOBAL, "hazard_noise", hazard_noise_name(p.hazard_noise()));
  w.text_attribute(NC_GLOBAL, "direct_rule", notes.direct_rule);
  w.text_attribute(NC_GLOBAL, "parameter_file", param_file_to_json(m, p));
  std::string units = "{";
  for (const ControlEntry& c : control_table()) {
    w.double_attribute(c.word, c.get(m) * c.factor);
    units += std::string(units.size() > 1 ? ", " : "") + "\"" + c.word + "\": \"" + c.unit + "\"";
  }
  w.text_attribute(NC_GLOBAL, "parameter_units", units + "}");
  // the check boxes by the names the Python package gives them (fix_threshold, ..., tvd)
  for (const BoxEntry& b : box_table()) w.int_attribute(lower(b.word).c_str(), p.checked(b.id) ? 1 : 0);
  w.end_definitions();

  w.put(t_var, tc.t_ms);
  w.put(nu, tc.nu_Hz);
  w.put(V, tc.V_Nts_mV);
  w.put(starts, tc.run_starts);
  if (direct) w.put(nu_direct, tc.nu_direct_Hz);
  if (!w.close()) return w.problem();
  return {};
}

}  // namespace rdsim
