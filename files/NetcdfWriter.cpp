/*
 * Wraps the NetCDF C calls so that one kept status decides whether work goes on: once it holds an
 * error, later definitions and puts do nothing. close() is where the caller learns the outcome,
 * and problem() then gives the text of the first error.
 */
#include "files/NetcdfWriter.h"

#include <netcdf.h>

namespace rdsim {

// NC_CLOBBER replaces a file already at path. open_ is set only when the creation succeeded, so
// nc_close never gets an id that was not given out.
NetcdfWriter::NetcdfWriter(const std::string& path) {
  call(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id_));
  open_ = ok();
}

// For a writer left without close(); an error here goes unreported.
NetcdfWriter::~NetcdfWriter() {
  if (open_) nc_close(id_);
}

void NetcdfWriter::call(int status) {
  if (status_ == NC_NOERR) status_ = status;
}

bool NetcdfWriter::ok() const { return status_ == NC_NOERR; }

int NetcdfWriter::dim(const char* name, std::size_t length) {
  // NetCDF takes the length 0 as NC_UNLIMITED, so an empty axis becomes an unlimited one without
  // entries.
  int d = -1;
  if (ok()) call(nc_def_dim(id_, name, length, &d));
  return d;
}

int NetcdfWriter::var(const char* name, Type type, std::initializer_list<int> dims,
                      const std::string& units, const std::string& long_name) {
  int v = -1;
  if (!ok()) return v;
  const nc_type t = type == Type::Double ? NC_DOUBLE : type == Type::Int64 ? NC_INT64 : NC_STRING;
  const std::vector<int> ids(dims);
  call(nc_def_var(id_, name, t, static_cast<int>(ids.size()), ids.data(), &v));
  if (!units.empty()) text_attribute(v, "units", units);
  if (!long_name.empty()) text_attribute(v, "long_name", long_name);
  return v;
}

void NetcdfWriter::text_attribute(int var, const char* name, const std::string& value) {
  if (ok()) call(nc_put_att_text(id_, var, name, value.size(), value.c_str()));
}

void NetcdfWriter::global_text(const char* name, const std::string& value) {
  text_attribute(NC_GLOBAL, name, value);
}

void NetcdfWriter::global_double(const char* name, double value) {
  if (ok()) call(nc_put_att_double(id_, NC_GLOBAL, name, NC_DOUBLE, 1, &value));
}

void NetcdfWriter::global_int(const char* name, long long value) {
  if (ok()) call(nc_put_att_longlong(id_, NC_GLOBAL, name, NC_INT64, 1, &value));
}

void NetcdfWriter::end_definitions() {
  if (ok()) call(nc_enddef(id_));
}

void NetcdfWriter::put(int var, const std::vector<double>& values) {
  // Only the pointer is passed on, so values must fill the variable's whole shape.
  if (ok() && !values.empty()) call(nc_put_var_double(id_, var, values.data()));
}

void NetcdfWriter::put(int var, const std::vector<long long>& values) {
  if (ok() && !values.empty()) call(nc_put_var_longlong(id_, var, values.data()));
}

void NetcdfWriter::put(int var, const std::vector<std::string>& values) {
  if (!ok() || values.empty()) return;
  std::vector<const char*> texts;
  texts.reserve(values.size());
  for (const std::string& s : values) texts.push_back(s.c_str());
  call(nc_put_var_string(id_, var, texts.data()));
}

bool NetcdfWriter::close() {
  // Closes even after an earlier error; clearing open_ keeps the destructor from closing twice.
  if (open_) call(nc_close(id_));
  open_ = false;
  return ok();
}

std::string NetcdfWriter::problem() const { return std::string("NetCDF: ") + nc_strerror(status_); }

}  // namespace rdsim
